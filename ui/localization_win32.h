// The Win32 half of the localization: the hook every dialog procedure calls, the dialog
// translation and scaling, and bitmap stretching for high dots-per-inch screens.
//
// Use in a dialog procedure, first thing, with the dialog's own resource name:
//
//   INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
//     DialogHook(dialog, message, wParam, lParam, L"STARTDLG");
//     switch (message) { ... }
//   }
//
// The hook never claims a message: the procedure always goes on with its own handling. On
// WM_SETFONT it switches the dialog to right-to-left layout when localization.rtl is set; on
// WM_INITDIALOG it runs LocalizeDialog, so the procedure's own WM_INITDIALOG code sees the
// translated and scaled controls; on WM_DESTROY it drops what LocalizeDialog kept on the window.
// Texts a procedure sets later come from GetMsg (translated).
#pragma once

#include <windows.h>

#include "ui/localization.h"

void DialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const wchar_t* dialogName);

// Translates the dialog's title and the texts of its child windows (kind "$", context
// dialogName) and applies the dialog's scale line, if any, to the dialog and its children.
void LocalizeDialog(HWND dialog, const wchar_t* dialogName);

// The width and height percentages LocalizeDialog scaled the dialog by: its scale line's,
// lowered when the dialog would not fit the monitor's work area (at most 65535). False when
// LocalizeDialog did not run on the dialog (or applied 0*0).
bool AppliedDialogScale(HWND dialog, int* widthPercent, int* heightPercent);

// The height of one line of the control's font (0 when it cannot be measured).
int LineHeight(HWND control);

// A new bitmap of width x height, the whole of bitmap stretched into it, where height keeps the
// aspect ratio but is at most maxHeight. The old bitmap is left to the caller. Gives null when
// the bitmap cannot be read or the new one cannot be made; the caller then keeps the old one.
HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int maxHeight);

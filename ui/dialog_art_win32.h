// What the dialogs share beside the start dialog's own work: the folder browser, the bitmap
// scaling, the module's icon and bitmap, and the window controls.
#pragma once

#include <windows.h>

// The folder browser, opened at the folder in path (or the nearest existing parent of it);
// true when a folder was chosen into path (2048 units).
bool ChooseFolder(HWND owner, const wchar_t* title, wchar_t* path);

// Stretches the window's bitmap statics to the scale of their dialog: the screen scale when it
// is 125 percent or more, times the scale LocalizeDialog applied to the window (without it, the
// scale of dialogName's translation).
void ScaleDialogBitmaps(HWND window, const wchar_t* dialogName);

// What every dialog needs, made ready once, on the first need: OLE, the module's icon and
// bitmap, the window controls. ReleaseDialogs at shutdown releases what was made.
void PrepareDialogs();
void ReleaseDialogs();

// Icon group IDI_MODULE and bitmap IDB_SIDE, loaded by PrepareDialogs (LoadModuleArt) and
// released by ReleaseDialogs (ReleaseModuleArt); null when missing.
// Not in process/ (both): only the dialogs use them.
extern HICON moduleIcon;
extern HBITMAP moduleBitmap;
void LoadModuleArt(HINSTANCE instance);
void ReleaseModuleArt();

// The rich-edit libraries (from the system folder only) and the common controls; PrepareDialogs
// calls PrepareWindowControls and ReleaseDialogs ReleaseWindowControls.
void PrepareWindowControls();
void ReleaseWindowControls();

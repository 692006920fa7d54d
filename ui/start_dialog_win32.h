// The start dialog STARTDLG, the module's only main window, in which the whole run happens:
// its set-up (script phases, start text, license), the start button (access check, elevated
// relaunch, the extraction sequence, the closing message), Cancel and Browse; and the pieces
// that start-up prepares for it. Start-up shows it with
//
//   DialogBoxParamW(instance, L"STARTDLG", nullptr, StartDialogProc, 0);
#pragma once

#include <windows.h>

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The folder browser, opened at the folder in path (or the nearest existing parent of it);
// true when a folder was chosen into path (2048 units).
bool ChooseFolder(HWND owner, const wchar_t* title, wchar_t* path);

// Stretches the window's bitmap statics to the scale of their dialog: the screen scale when it
// is 125 percent or more, times the scale of dialogName's translation (Localization).
void ScaleDialogBitmaps(HWND window, const wchar_t* dialogName);

// The start dialog's set-up before any window: the archive check, the script and its load
// phase. In silent mode 1 (from the switch or the script) also the rest of the set-up and the
// start button, all without a window, which is made only when the run leaves the dialog open
// (errors, an aborted set-up); prompts and message boxes during that run have no owner. True
// when the dialog must now be shown (DialogBoxParamW as above, after PrepareDialogs); it then
// goes on with the set-up, or shows the state the windowless run left.
bool StartWindowless();

// What every dialog needs, made ready once, on the first need: OLE, the module's icon and
// bitmap, the window controls. ReleaseDialogs at shutdown releases what was made.
void PrepareDialogs();
void ReleaseDialogs();

// Icon group IDI_MODULE and bitmap IDB_SIDE, loaded by PrepareDialogs (LoadModuleArt) and
// released by ReleaseDialogs (ReleaseModuleArt); null when missing.
extern HICON moduleIcon;
extern HBITMAP moduleBitmap;
void LoadModuleArt(HINSTANCE instance);
void ReleaseModuleArt();

// The rich-edit libraries (from the system folder only) and the common controls; PrepareDialogs
// calls PrepareWindowControls and ReleaseDialogs ReleaseWindowControls.
void PrepareWindowControls();
void ReleaseWindowControls();

// Starts the elevated copy for destination; true when it was started (the dialog then ends).
// Installed by start-up; without it no relaunch is tried.
using RelaunchFunction = bool (*)(const wchar_t* destination);
extern RelaunchFunction relaunchHandler;

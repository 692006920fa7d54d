// The start dialog STARTDLG, the module's only main window, in which the whole run happens:
// its set-up (script phases, start text, license), the start button (access check, elevated
// relaunch, the extraction sequence, the closing message), Cancel and Browse; and the pieces
// that start-up prepares for it. Start-up shows it with
//
//   DialogBoxParamW(instance, L"STARTDLG", nullptr, StartDialogProc, 0);
#pragma once

#include <windows.h>

#include "ui/dialog_art_win32.h"

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The start dialog's set-up before any window: the archive check, the script and its load
// phase. In silent mode 1 (from the switch or the script) also the rest of the set-up and the
// start button, all without a window, which is made only when the run leaves the dialog open
// (errors, an aborted set-up); prompts and message boxes during that run have no owner. True
// when the dialog must now be shown (DialogBoxParamW as above, after PrepareDialogs); it then
// goes on with the set-up, or shows the state the windowless run left.
bool StartWindowless();

// Starts the elevated copy for destination; true when it was started (the dialog then ends).
// Installed by start-up; without it no relaunch is tried.
// Not in process/: a hook that run/ installs so that ui/ need not include run/.
using RelaunchFunction = bool (*)(const wchar_t* destination);
extern RelaunchFunction relaunchHandler;

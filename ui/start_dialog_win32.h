// The start dialog STARTDLG, the module's only main window, in which the whole run happens:
// its procedure and its window's set-up (the start text or the help text, the license), the
// start button and Cancel over the window, Browse; and the dialog made after a start without a
// window (ui/start_windowless_win32.h), which shows the state that run left. Start-up shows it
// with
//
//   DialogBoxParamW(instance, L"STARTDLG", nullptr, StartDialogProc, 0);
#pragma once

#include <windows.h>

#include "ui/dialog_art_win32.h"
#include "ui/start_host_win32.h"
#include "ui/start_windowless_win32.h"

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

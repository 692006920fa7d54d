// The start without a window: silent mode 1 (from the switch or the script) runs the set-up
// and the start button before any window is made, and the start dialog is made at the end only
// when the run leaves it open (errors, an aborted set-up, no archive). Prompts and message
// boxes during that run have no owner.
#pragma once

#include <windows.h>

// The start's set-up before any window: the archive check, the script and its load phase; in
// silent mode 1 also the rest of the set-up and the start button. True when the dialog must
// now be shown (after PrepareDialogs) with
//
//   DialogBoxParamW(instance, L"STARTDLG", nullptr, StartDialogProc, 0);
//
// it then goes on with the set-up, or shows the state the windowless run left.
bool StartWindowless();

// Into the dialog made after a run without a window: the state the start button left it in
// (layout, buttons, focus, the held lines and progress, a warning still to show).
void ShowWindowlessRunIn(HWND dialog);

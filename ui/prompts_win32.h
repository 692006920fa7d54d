// The prompts the engine raises during an extraction: the overwrite question (REPLACEFILEDLG,
// with RENAMEDLG behind its Rename button) and the password question (GETPASSWORD1), with the
// typed password kept protected. All are owned by the start dialog window, or by none while it
// has not been made (silent mode 1).
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/extract_ui.h"
#include "platform/secpassword.h"

// Dialog results of REPLACEFILEDLG are ReplaceChoice (ui/dialog_model.h).

// The answer for the existing file at path; overwriteAll and skipAll are
// the process-wide settings of the script and the "all" buttons. path (2048 units) holds the
// path to use on return.
OverwriteAnswer AskOverwrite(wchar_t* path, uint64_t newSize, uint32_t newDosTime,
                             bool& overwriteAll, bool& skipAll);

// The new file's size and DOS date and time that REPLACEFILEDLG shows; AskOverwrite sets them.
void SetPromptNewFile(uint64_t newSize, uint32_t newDosTime);

// value in the user's number format, without decimals, into out (outSize units, terminated).
void FormatNumber(uint64_t value, wchar_t* out, size_t outSize);

// A password for the entry name into out; true when out holds one. commandLinePassword answers
// at once when set, and receives every password the prompt obtains.
bool AskPassword(const wchar_t* name, SecPassword& out, SecPassword& commandLinePassword);

// After a typed password that did not fit: message 201, then the prompt once more; false when
// it gives none. A password of -p is never asked again: the caller does not ask.
bool AskPasswordAgain(const wchar_t* name, SecPassword& out, SecPassword& commandLinePassword);

// The text typed into GETPASSWORD1; wiped at shutdown.
// Not in process/: the prompt fills it; only run/'s shutdown, above ui/, wipes it.
extern SecPassword typedPassword;

INT_PTR CALLBACK ReplaceFileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The overwrite, rename and password prompts.
#include "ui/prompts_win32.h"

#include <shellapi.h>

#include "platform/error.h"
#include "platform/strutil.h"
#include "platform/win32/system_functions.h"
#include "res/resource.h"
#include "ui/localization_win32.h"
#include "ui/message_log_win32.h"
#include "ui/dialog_model.h"

SecPassword typedPassword;

namespace {

constexpr size_t FIELD_UNITS = 50;
constexpr size_t DATE_LINE_UNITS = 512;

// The new file's size and DOS date and time while REPLACEFILEDLG is open.
uint64_t promptNewSize = 0;
uint32_t promptNewDosTime = 0;

HINSTANCE ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

void ShowDate(HWND dialog, int id, const SYSTEMTIME& time) {
  wchar_t date[FIELD_UNITS] = {}, clock[FIELD_UNITS] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, int(FIELD_UNITS));
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, int(FIELD_UNITS));
  wchar_t line[DATE_LINE_UNITS];
  FormatString(line, DATE_LINE_UNITS, L"%s %s %s", GetMsg(MSG_MODIFIED_ON), date, clock);
  SetDlgItemTextW(dialog, id, line);
}

void ShowSize(HWND dialog, int id, uint64_t size) {
  wchar_t number[FIELD_UNITS];
  FormatNumber(size, number, FIELD_UNITS);
  wchar_t line[DATE_LINE_UNITS];
  FormatString(line, DATE_LINE_UNITS, L"%s %s", number, GetMsg(MSG_BYTES));
  SetDlgItemTextW(dialog, id, line);
}

// path in the multi-line field edit, its folder shortened in the middle until the text fits in
// the lines the field shows, so that a long path keeps its name in view at every scale. The
// field's own line count decides: it breaks lines as it draws them.
void ShowPathWithName(HWND edit, const wchar_t* path) {
  SetWindowTextW(edit, path);
  RECT area = {};
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  LONG lineHeight = LineHeight(edit);
  if (lineHeight < 1) lineHeight = 1;
  LRESULT lines = (area.bottom - area.top) / lineHeight;
  if (lines < 1) lines = 1;
  size_t folder = size_t(PointToName(path) - path);
  wchar_t shorter[PATH_UNITS];
  for (size_t cut = 1; cut <= folder && SendMessageW(edit, EM_GETLINECOUNT, 0, 0) > lines; ++cut) {
    ShortenFolderMiddle(path, cut, shorter, PATH_UNITS);
    SetWindowTextW(edit, shorter);
  }
}

void InitReplaceDialog(HWND dialog, const wchar_t* path) {
  SetFocus(GetDlgItem(dialog, ID_REPLACE_YES));
  // The engine's path is relative to the destination (the current folder): the user is shown
  // where the file is on disk.
  wchar_t shown[PATH_UNITS];
  DWORD length = GetFullPathNameW(path, DWORD(PATH_UNITS), shown, nullptr);
  if (length == 0 || length >= PATH_UNITS) CopyString(shown, path, PATH_UNITS);
  for (wchar_t* p = shown; *p != 0; ++p)
    if (*p == '/') *p = '\\';
  ShowPathWithName(GetDlgItem(dialog, ID_REPLACE_PATH), shown);

  SHFILEINFOW info = {};
  os::SHGetFileInfoW(path, 0, &info, sizeof(info), SHGFI_ICON);
  SendDlgItemMessageW(dialog, ID_REPLACE_OLD_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(path, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  ShowDate(dialog, ID_REPLACE_OLD_DATE, time);
  FindClose(find);
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder)
    ShowSize(dialog, ID_REPLACE_OLD_SIZE,
             (uint64_t(found.nFileSizeHigh) << 32) + found.nFileSizeLow);

  SendDlgItemMessageW(dialog, ID_REPLACE_NEW_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(info.hIcon), 0);

  FILETIME newTime;
  DosDateTimeToFileTime(WORD(promptNewDosTime >> 16), WORD(promptNewDosTime & 0xFFFF), &newTime);
  FileTimeToSystemTime(&newTime, &time);
  ShowDate(dialog, ID_REPLACE_NEW_DATE, time);
  if (!isFolder || promptNewSize != 0) ShowSize(dialog, ID_REPLACE_NEW_SIZE, promptNewSize);
}

// The dialogs behind the portable answer logic.
class WindowPrompts : public OverwritePrompts {
 public:
  int AskReplace(const WChar* path) override {
    return int(DialogBoxParamW(ModuleInstance(), L"REPLACEFILEDLG", messageLog.PromptOwner(),
                               ReplaceFileDialogProc, reinterpret_cast<LPARAM>(path)));
  }
  bool AskRename(WChar* path) override {
    return DialogBoxParamW(ModuleInstance(), L"RENAMEDLG", messageLog.PromptOwner(),
                           RenameDialogProc, reinterpret_cast<LPARAM>(path)) == 1;
  }
  void ClearAttributes(const WChar* path) override { SetFileAttributesW(path, 0); }
};

}  // namespace

INT_PTR CALLBACK ReplaceFileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    InitReplaceDialog(dialog, reinterpret_cast<const wchar_t*>(lParam));
    return FALSE;  // the focus is set
  }
  if (message != WM_COMMAND) return FALSE;
  int result;
  switch (LOWORD(wParam)) {
    case ID_REPLACE_YES:
      result = REPLACE_YES;
      break;
    case ID_REPLACE_NO:
      result = REPLACE_NO;
      break;
    case ID_REPLACE_RENAME:
      result = REPLACE_RENAME;
      break;
    case ID_REPLACE_YES_TO_ALL:
      result = REPLACE_YES_TO_ALL;
      break;
    case ID_REPLACE_NO_TO_ALL:
      result = REPLACE_NO_TO_ALL;
      break;
    case ID_REPLACE_CANCEL:
    case IDCANCEL:
      result = REPLACE_CANCEL;
      break;
    default:
      return FALSE;
  }
  HICON icon =
      reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, ID_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, result);
  return TRUE;
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"RENAMEDLG");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    const wchar_t* path = reinterpret_cast<const wchar_t*>(lParam);
    SetDlgItemTextW(dialog, ID_RENAME_FROM, path);
    // Only the name is offered: the file stays in its folder.
    SetDlgItemTextW(dialog, ID_RENAME_TO, PointToName(path));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    wchar_t* path = reinterpret_cast<wchar_t*>(GetWindowLongPtrW(dialog, DWLP_USER));
    wchar_t name[PATH_UNITS] = {};
    GetDlgItemTextW(dialog, ID_RENAME_TO, name, int(PATH_UNITS));
    // An empty name renames nothing: the replace question comes again.
    EndDialog(dialog, RenamedPath(path, name, path, PATH_UNITS) ? 1 : 0);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

void SetPromptNewFile(uint64_t newSize, uint32_t newDosTime) {
  promptNewSize = newSize;
  promptNewDosTime = newDosTime;
}

OverwriteAnswer AskOverwrite(wchar_t* path, uint64_t newSize, uint32_t newDosTime,
                             bool& overwriteAll, bool& skipAll) {
  SetPromptNewFile(newSize, newDosTime);
  WindowPrompts prompts;
  return DecideOverwrite(path, overwriteAll, skipAll, prompts);
}

void FormatNumber(uint64_t value, wchar_t* out, size_t outSize) {
  static wchar_t separator[2] = {};
  static bool separatorRead = false;
  if (outSize == 0) return;
  if (!separatorRead) {
    wchar_t text[100] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, 100);
    separator[0] = text[0];
    separatorRead = true;
  }
  wchar_t digits[24];
  DecimalDigits(value, digits, 24);
  NUMBERFMTW format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<wchar_t*>(L".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  // Without a leading zero some systems format 0 as nothing; a size is then shown as "0". A
  // buffer too small for the grouped form gets the digits, cut.
  if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, &format, out, int(outSize)) == 0 ||
      out[0] == 0)
    CopyString(out, digits, outSize);
  out[outSize - 1] = 0;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    SetDlgItemTextW(dialog, ID_PASSWORD_NAME, reinterpret_cast<const wchar_t*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    wchar_t typed[PASSWORD_UNITS];
    GetDlgItemTextW(dialog, ID_PASSWORD, typed, int(PASSWORD_UNITS));
    typedPassword.Set(typed);
    WipeMemory(typed, sizeof(typed));
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

namespace {

// GETPASSWORD1 for name; false after Cancel (cancelRequested is raised) or an empty field.
bool ShowPasswordPrompt(const wchar_t* name, SecPassword& out, SecPassword& commandLinePassword) {
  wchar_t shown[PATH_UNITS];
  CopyString(shown, name, PATH_UNITS);
  // OK on an empty field asks once more: a password never typed is not a wrong one yet.
  for (int round = 0; round < 2; ++round) {
    INT_PTR result = DialogBoxParamW(ModuleInstance(), L"GETPASSWORD1", messageLog.PromptOwner(),
                                     PasswordDialogProc, reinterpret_cast<LPARAM>(shown));
    if (result != 1) {  // Cancel, or the dialog could not be shown
      out.Set(L"");
      cancelRequested = true;
      return false;
    }
    out = typedPassword;
    if (out.IsSet()) {
      commandLinePassword = out;
      return true;
    }
  }
  return false;
}

}  // namespace

bool AskPassword(const wchar_t* name, SecPassword& out, SecPassword& commandLinePassword) {
  if (commandLinePassword.IsSet()) {
    out = commandLinePassword;
    return true;
  }
  return ShowPasswordPrompt(name, out, commandLinePassword);
}

bool AskPasswordAgain(const wchar_t* name, SecPassword& out, SecPassword& commandLinePassword) {
  MessageBoxW(messageLog.PromptOwner(), GetMsg(MSG_INCORRECT_PASSWORD), GetMsg(MSG_ERROR),
              MB_ICONWARNING);
  return ShowPasswordPrompt(name, out, commandLinePassword);
}

// wintext: prints the controls of a top-level window for the end-to-end tests, one line each:
// id, class, "visible"/"hidden", "enabled"/"disabled" and the text (UTF-8, CR and LF written
// as \r and \n, a backslash doubled), each separated by a tab. The first line describes the window
// itself. Usage: wintext "window title"; wintext "window title" --selection ID prints the start
// and end of control ID's selection; wintext "window title" --items ID prints the entries of
// combo box ID's list, one a line. Exit code 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == '\\') {
      out += "\\\\";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    char bytes[8];
    int n = WideCharToMultiByte(CP_UTF8, 0, &c, 1, bytes, sizeof(bytes), nullptr, nullptr);
    out.append(bytes, n > 0 ? size_t(n) : 0);
  }
  return out;
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return L"";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

void Describe(HWND window, bool isTop) {
  wchar_t className[128] = {};
  GetClassNameW(window, className, 128);
  std::printf("%d\t%s\t%s\t%s\t%s\n", isTop ? 0 : GetDlgCtrlID(window), Utf8(className).c_str(),
              IsWindowVisible(window) ? "visible" : "hidden",
              IsWindowEnabled(window) ? "enabled" : "disabled", Utf8(TextOf(window)).c_str());
}

BOOL CALLBACK EachChild(HWND child, LPARAM) {
  Describe(child, false);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (window == nullptr) return 1;
  if (argc == 4 && std::wcscmp(argv[2], L"--selection") == 0) {
    // The selection of an edit control: its start and end (the packed result of EM_GETSEL
    // needs no buffer in this process).
    HWND control = GetDlgItem(window, _wtoi(argv[3]));
    if (control == nullptr) return 1;
    DWORD_PTR packed = 0;
    SendMessageTimeoutW(control, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &packed);
    std::printf("%u %u\n", unsigned(LOWORD(packed)), unsigned(HIWORD(packed)));
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[2], L"--items") == 0) {
    HWND control = GetDlgItem(window, _wtoi(argv[3]));
    if (control == nullptr) return 1;
    DWORD_PTR count = 0;
    SendMessageTimeoutW(control, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    for (DWORD_PTR i = 0; i < count && LONG_PTR(count) != CB_ERR; ++i) {
      DWORD_PTR length = 0;
      SendMessageTimeoutW(control, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &length);
      std::wstring item(length + 1, L'\0');
      DWORD_PTR copied = 0;
      SendMessageTimeoutW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()),
                          SMTO_ABORTIFHUNG, 5000, &copied);
      item.resize(LONG_PTR(copied) > 0 ? copied : 0);
      std::printf("%s\n", Utf8(item).c_str());
    }
    return 0;
  }
  Describe(window, true);
  EnumChildWindows(window, EachChild, 0);
  return 0;
}

// Setup programs through ShellExecuteExW, and the waits for them.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <initializer_list>

#include "platform/ole.h"
#include "platform/strutil.h"
#include "platform/win32/system_functions.h"
#include "script/setup_launch.h"
#include "script/wait_process.h"

#ifndef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 60, "the 32-bit layout of SHELLEXECUTEINFOW");
#endif

namespace {

bool HasExe(const WChar* file) {
  const WChar* ext = GetExt(file);
  return ext != nullptr && CompareNoCase(ext, L".exe") == 0;
}

class ShellLaunchHost : public LaunchHost {
 public:
  bool Start(const WChar* file, const WChar* parameters, const WChar* verb,
             void** process) override {
    os::StartOle();  // the shell may hand the program to its extensions
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // No message box of the shell's own: a failure is reported in the information list,
    // and a box would stop a silent run.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
                 SEE_MASK_FLAG_NO_UI;
    info.nShow = SW_SHOWNORMAL;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters[0] != 0 ? parameters : nullptr;
    if (!os::ShellExecuteExW(&info)) return false;
    *process = info.hProcess;
    return true;
  }
  bool FindSystemProgram(const WChar* name, WChar* path, size_t size) override {
    auto isFile = [](const wchar_t* candidate) {
      DWORD attributes = ::GetFileAttributesW(candidate);
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    wchar_t folder[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length != 0 && length < MAX_PATH) {
      for (const wchar_t* extension : {L"", L".exe"}) {
        if (FormatString(path, size, L"%s\\%s%s", folder, name, extension) + 1 >= size) break;
        if (isFile(path)) return true;
      }
    }
    // Programs registered under "App Paths", which the shell finds by their name alone: the
    // key's default value is the program's full path.
    wchar_t key[MAX_PATH + 64];
    FormatString(key, MAX_PATH + 64,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%s%s", name,
                 HasExe(name) ? L"" : L".exe");
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      HKEY opened;
      if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) continue;
      wchar_t value[MAX_PATH + 2] = {};
      DWORD type = 0, bytes = sizeof(value) - sizeof(wchar_t);
      LONG read = ::RegQueryValueExW(opened, nullptr, nullptr, &type,
                                     reinterpret_cast<BYTE*>(value), &bytes);
      ::RegCloseKey(opened);
      if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
      const wchar_t* start = value[0] == '"' ? value + 1 : value;
      if (wchar_t* quote = std::wcschr(value + 1, '"')) *quote = 0;
      if (::ExpandEnvironmentStringsW(start, path, DWORD(size)) - 1 < size && isFile(path))
        return true;
    }
    return false;
  }
  bool HideWindow(WindowHandle window) override {
    HWND hwnd = static_cast<HWND>(window);
    if (hwnd == nullptr || !::IsWindowVisible(hwnd)) return false;
    ::ShowWindow(hwnd, SW_HIDE);
    return true;
  }
  void ShowWindow(WindowHandle window) override {
    ::ShowWindow(static_cast<HWND>(window), SW_SHOWNORMAL);
  }
  void WaitForEnd(void* process) override {
    if (process == nullptr) return;
    ::WaitForInputIdle(static_cast<HANDLE>(process), 2000);
    WaitForProcess(process);
  }
  bool ExitCode(void* process, uint32_t* code) override {
    DWORD value;
    if (process == nullptr || !::GetExitCodeProcess(static_cast<HANDLE>(process), &value))
      return false;
    *code = value;
    return true;
  }
  void Close(void* process) override {
    if (process != nullptr) ::CloseHandle(static_cast<HANDLE>(process));
  }
};

}  // namespace

LaunchHost& SystemLaunchHost() {
  static ShellLaunchHost host;
  return host;
}

// A small program for the installer tests, started by the module as a Setup or Presetup
// program. It appends what it was given to a record file and ends with a chosen exit code:
//   the record file is named by the environment variable KESTOV_RECORD, else "<exe>.record";
//   the exit code is the number at the end of the program's name ("pre3.exe" ends with 3), or
//   the value of an argument --exit=N;
//   with --hold=PATH it waits until PATH exists (at most a minute), keeping its own file in use.
// One record: "begin", "exe=", "cmdline=", "cwd=", one "env=NAME=VALUE" per variable,
// "exit=N", "end"; UTF-8 lines.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text, size_t length) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size > 0 ? size : 0), '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), size, nullptr, nullptr);
  return out;
}
std::string Utf8(const std::wstring& text) {
  return Utf8(text.c_str(), text.size());
}

// The number at the end of the name part of path, before its extension; 0 without one.
unsigned NumberInName(const std::wstring& path) {
  size_t start = path.find_last_of(L"\\/");
  std::wstring name = path.substr(start == std::wstring::npos ? 0 : start + 1);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  size_t digits = name.size();
  while (digits > 0 && iswdigit(name[digits - 1])) --digits;
  return digits < name.size() ? unsigned(std::wcstoul(name.c_str() + digits, nullptr, 10)) : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  wchar_t exe[4096];
  DWORD exeLength = ::GetModuleFileNameW(nullptr, exe, 4096);
  std::wstring exePath(exe, exeLength);
  unsigned exitCode = NumberInName(exePath);
  std::wstring hold;

  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"--exit=", 7) == 0)
      exitCode = unsigned(std::wcstoul(argv[i] + 7, nullptr, 10));
    if (std::wcsncmp(argv[i], L"--hold=", 7) == 0) hold = argv[i] + 7;
  }
  if (argv != nullptr) ::LocalFree(argv);

  std::string record = "begin\r\nexe=" + Utf8(exePath) + "\r\ncmdline=";
  const wchar_t* commandLine = ::GetCommandLineW();
  record += Utf8(commandLine, std::wcslen(commandLine)) + "\r\ncwd=";
  wchar_t cwd[4096];
  DWORD cwdLength = ::GetCurrentDirectoryW(4096, cwd);
  record += Utf8(cwd, cwdLength) + "\r\n";
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != 0; p += std::wcslen(p) + 1)
      record += "env=" + Utf8(p, std::wcslen(p)) + "\r\n";
    ::FreeEnvironmentStringsW(block);
  }
  record += "exit=" + std::to_string(exitCode) + "\r\nend\r\n";

  wchar_t target[4096];
  DWORD targetLength = ::GetEnvironmentVariableW(L"KESTOV_RECORD", target, 4096);
  std::wstring recordPath = targetLength > 0 && targetLength < 4096
                                ? std::wstring(target, targetLength)
                                : exePath + L".record";
  HANDLE file =
      ::CreateFileW(recordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    ::WriteFile(file, record.data(), DWORD(record.size()), &written, nullptr);
    ::CloseHandle(file);
  }

  for (int i = 0;
       !hold.empty() && i < 600 && ::GetFileAttributesW(hold.c_str()) == INVALID_FILE_ATTRIBUTES;
       ++i)
    ::Sleep(100);
  return int(exitCode);
}

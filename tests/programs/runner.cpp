// Runs the program named by the rest of its command line, waits for it and prints its exit
// code as "exit=N" (Wine hands a shell only the low 8 bits of a code).
#include <windows.h>

#include <cstdio>

int wmain() {
  // The rest of the command line behind this program's own name.
  wchar_t* rest = ::GetCommandLineW();
  bool quoted = false;
  for (; *rest != 0 && (quoted || (*rest != ' ' && *rest != '\t')); ++rest)
    if (*rest == '"') quoted = !quoted;
  while (*rest == ' ' || *rest == '\t') ++rest;

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, rest, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    std::printf("start failed %lu\n", ::GetLastError());
    return 1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit=%lu\n", code);
  std::fflush(stdout);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return 0;
}

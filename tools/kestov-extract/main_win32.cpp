// The Windows side of kestov-extract: the wide entry point, the output's buffering, and a
// console whose echo stays on.
#include <windows.h>

#include <cstdio>

#include "tools/kestov-extract/main.h"

bool Interactive() {
  return true;
}

bool BeginHiddenInput() {
  return false;
}

void EndHiddenInput() {}

int wmain(int argc, wchar_t** argv) {
  // The C library counts every character device (NUL included) as a terminal and then writes
  // its output one character at a time, each a console request. A real console gets each line
  // in one write; anything else gets the output in large blocks.
  DWORD mode;
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    setvbuf(stdout, nullptr, _IONBF, 0);
  else
    setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  return RunExtractTool(argc, argv);
}

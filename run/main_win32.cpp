// Process entry of the module.
#include <windows.h>

#include "platform/error.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Libraries are never looked up in the current folder, where a download may sit beside us.
  SetDllDirectoryW(L"");
  return errorHandler.GetExitCode();
}

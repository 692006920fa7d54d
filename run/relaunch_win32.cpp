// Reading the relaunch block in the elevated copy.
#include "run/relaunch_win32.h"

#include <windows.h>

#include <cstring>
#include <iterator>

#include "script/process_state.h"

bool ReadRelaunchBlock() {
  HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, L"kestovsfxmappingfile.tmp");
  if (mapping == nullptr) return false;
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(RelaunchBlock));
  if (view != nullptr) {
    std::memcpy(&relaunchBlock, view, sizeof(RelaunchBlock));
    ::UnmapViewOfFile(view);
    // Any process of the session can make a mapping of that name: every text is terminated
    // inside its own field whatever the block holds.
    relaunchBlock.commandLine[std::size(relaunchBlock.commandLine) - 1] = 0;
    relaunchBlock.startupFolder[PATH_UNITS - 1] = 0;
    relaunchBlock.programsFolder[PATH_UNITS - 1] = 0;
    relaunchBlock.desktopFolder[PATH_UNITS - 1] = 0;
  }
  ::CloseHandle(mapping);
  return view != nullptr;
}

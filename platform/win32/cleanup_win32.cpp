// Temporary folder, tree deletion by the shell's file operation, and deletion at restart.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/cleanup.h"
#include "platform/strutil.h"

namespace os {

size_t GetTempFolder(WChar* buffer, size_t size) {
  DWORD length = ::GetTempPathW(DWORD(size), buffer);
  if (length == 0 || length >= size) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return length;
}

bool DeleteTree(const WChar* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A junction or a link: remove the link, never the folder it leads to.
    ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return ::RemoveDirectoryW(path) != FALSE || ::DeleteFileW(path) != FALSE;
  }
  // The source list of the file operation ends with two terminators.
  WChar source[PATH_UNITS + 1];
  size_t length = StrLen(path);
  if (length >= PATH_UNITS) return false;
  std::memcpy(source, path, length * sizeof(WChar));
  source[length] = 0;
  source[length + 1] = 0;
  SHFILEOPSTRUCTW operation = {};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = source;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  ::SHFileOperationW(&operation);
  return ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

bool DeleteAtRestart(const WChar* path) {
  return ::MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

}  // namespace os

// Temporary folder, tree deletion by a walk that never follows a link, and deletion at restart.
#include <windows.h>

#include <cwchar>
#include <new>

#include "platform/cleanup.h"
#include "platform/filesys.h"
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

namespace {

// The longest name Windows accepts in the long form, with its terminating zero.
constexpr size_t kTreePathUnits = 32768;

bool IsLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The walk's current path: one buffer that grows by a name on the way down and is cut back on
// the way up.
struct TreePath {
  WChar* units;
  size_t length;

  // Appends "\name"; false when the result would be longer than any name Windows accepts.
  bool Descend(const WChar* name) {
    size_t nameLength = wcslen(name);
    if (length + 1 + nameLength >= kTreePathUnits) return false;
    units[length] = '\\';
    wmemcpy(units + length + 1, name, nameLength + 1);
    length += 1 + nameLength;
    return true;
  }
  void Ascend(size_t previousLength) {
    length = previousLength;
    units[length] = 0;
  }
};

// Removes a junction or symbolic link itself. RemoveDirectoryW and DeleteFileW act on the link,
// never on what it leads to; its attributes are left alone, since changing them could reach
// the target.
bool RemoveLink(const WChar* path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(path) != FALSE;
  return ::DeleteFileW(path) != FALSE;
}

bool RemoveItem(TreePath& path, DWORD attributes);

// Removes every entry of the folder path, by the attributes its listing reports (which mark a
// link as a reparse point even where opening it would not).
void RemoveEntries(TreePath& path) {
  size_t folderLength = path.length;
  if (!path.Descend(L"*")) return;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(path.units, &found);
  path.Ascend(folderLength);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const wchar_t* name = found.cFileName;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (!path.Descend(name)) continue;
    RemoveItem(path, found.dwFileAttributes);
    path.Ascend(folderLength);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

bool RemoveItem(TreePath& path, DWORD attributes) {
  if (IsLink(attributes)) return RemoveLink(path.units, attributes);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
      ::SetFileAttributesW(path.units, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return ::DeleteFileW(path.units) != FALSE;
  }
  // The folder stays open, without delete sharing, while its entries go: it cannot be renamed
  // away and replaced by a link in the meantime. Opened as itself, it must not be a link
  // either.
  HANDLE folder = ::CreateFileW(path.units, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(folder, &info)) {
    ::CloseHandle(folder);
    return false;
  }
  if (IsLink(info.dwFileAttributes) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(folder);
    return IsLink(info.dwFileAttributes) && RemoveLink(path.units, attributes);
  }
  RemoveEntries(path);
  ::CloseHandle(folder);
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.units, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  return ::RemoveDirectoryW(path.units) != FALSE;
}

}  // namespace

bool DeleteTree(const WChar* path) {
  // The walk builds its paths below the long form, so deep trees are removed too.
  WChar longPath[PATH_UNITS];
  const WChar* rootName = MakeLongPath(path, longPath, PATH_UNITS) ? longPath : path;
  size_t rootLength = wcslen(rootName);
  if (rootLength >= kTreePathUnits) return false;
  TreePath tree{new (std::nothrow) WChar[kTreePathUnits], rootLength};
  if (tree.units == nullptr) return false;
  wmemcpy(tree.units, rootName, rootLength + 1);
  while (tree.length > 1 &&
         (tree.units[tree.length - 1] == '\\' || tree.units[tree.length - 1] == '/'))
    tree.Ascend(tree.length - 1);
  DWORD attributes = ::GetFileAttributesW(tree.units);
  bool removed = true;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    RemoveItem(tree, attributes);
    removed = ::GetFileAttributesW(tree.units) == INVALID_FILE_ATTRIBUTES;
  }
  delete[] tree.units;
  return removed;
}

bool DeleteAtRestart(const WChar* path) {
  return ::MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

}  // namespace os

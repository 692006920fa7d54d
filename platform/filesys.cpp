// Portable half of the file-system operations: the long-path rule and FindFile over the
// backend's search primitives.
#include "platform/filesys.h"

#include <cstring>

#include "platform/strutil.h"

bool BuildLongPath(const WChar* path, const WChar* currentFolder, WChar* buffer, size_t size) {
  if (path == nullptr || path[0] == 0) return false;
  size_t n = StrLen(path);
  bool network = path[0] == '\\' && path[1] == '\\';
  if (IsDriveLetter(path) && IsPathSeparator(path[2])) {
    if (n + 4 >= size) return false;
    CopyString(buffer, W("\\\\?\\"), size);
    AppendString(buffer, path, size);
    return true;
  }
  if (network) {
    if (n + 6 >= size) return false;
    CopyString(buffer, W("\\\\?\\UNC"), size);
    AppendString(buffer, path + 1, size);
    return true;
  }
  if (currentFolder == nullptr || currentFolder[0] == 0) return false;
  size_t folderLength = StrLen(currentFolder);
  if (IsPathSeparator(path[0])) {  // relative to the root of the current drive
    if (n + 6 >= size || folderLength < 2) return false;
    CopyString(buffer, W("\\\\?\\"), size);
    size_t length = StrLen(buffer);
    buffer[length] = currentFolder[0];
    buffer[length + 1] = currentFolder[1];
    buffer[length + 2] = 0;
    AppendString(buffer, path, size);
    return true;
  }
  bool needsSlash = currentFolder[folderLength - 1] != '\\';
  if (folderLength + (needsSlash ? 1 : 0) + n + 4 >= size) return false;
  CopyString(buffer, W("\\\\?\\"), size);
  AppendString(buffer, currentFolder, size);
  if (needsSlash) AppendString(buffer, W("\\"), size);
  AppendString(buffer, path, size);
  return true;
}

namespace {

void FillFindData(const WChar* mask, const os::FoundItem& item, FindData& data) {
  WChar* namePart = PointToName(mask);
  size_t prefix = size_t(namePart - mask);
  if (prefix > PATH_UNITS - 1) prefix = PATH_UNITS - 1;
  std::memcpy(data.name, mask, prefix * sizeof(WChar));
  data.name[prefix] = 0;
  AppendString(data.name, item.name, PATH_UNITS);
  data.size = item.size;
  data.attributes = item.attributes;
  data.isDirectory = IsDirectory(item.attributes);
  data.lastWriteTime = item.lastWriteTime;
  data.creationTime = item.creationTime;
  data.lastAccessTime = item.lastAccessTime;
}

bool IsDotName(const WChar* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void* StartSearch(const WChar* mask, os::FoundItem& item) {
  void* search = os::FindFirst(mask, item);
  if (search == nullptr) {
    WChar longMask[PATH_UNITS];
    if (MakeLongPath(mask, longMask, PATH_UNITS)) search = os::FindFirst(longMask, item);
  }
  return search;
}

}  // namespace

FindFile::~FindFile() {
  CloseSearch();
}

void FindFile::CloseSearch() {
  if (handle != nullptr) os::FindClose(handle);
  handle = nullptr;
}

void FindFile::SetMask(const WChar* searchMask) {
  CloseSearch();
  CopyString(mask, searchMask, PATH_UNITS);
  first = true;
}

bool FindFile::Next(FindData& data) {
  if (mask[0] == 0) return false;
  static os::FoundItem item;  // large; the module is single-threaded
  for (;;) {
    if (first) {
      handle = StartSearch(mask, item);
      if (handle == nullptr) return false;
    } else if (handle == nullptr || !os::FindNext(handle, item)) {
      return false;
    }
    first = false;
    if (!IsDotName(item.name)) break;
  }
  FillFindData(mask, item, data);
  return true;
}

bool FastFind(const WChar* path, FindData& data) {
  if (IsWildcard(path)) return false;
  os::FoundItem item;
  void* search = StartSearch(path, item);
  if (search == nullptr) return false;
  os::FindClose(search);
  FillFindData(path, item, data);
  return true;
}

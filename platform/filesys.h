// File-system operations that take a path. Each makes its call with the path unchanged and,
// when that fails and the path is long enough for its length to be the cause, once more with
// the long-path form ("\\?\..."), which lifts the limit of 260 characters on Windows. Nothing
// here reports errors; callers decide.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/wide.h"

constexpr uint32_t INVALID_FILE_ATTRIBUTES_VALUE = 0xFFFFFFFF;
constexpr uint32_t ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;

// The long-path form of path into buffer (size units); false when there is none, it does not
// fit, or the full path is too short to fail for its length (then a retry cannot help). Only
// the Windows backend builds one; elsewhere this always gives false.
bool MakeLongPath(const WChar* path, WChar* buffer, size_t size);
// The long-path rule itself, with the current folder given (null: it cannot be read).
bool BuildLongPath(const WChar* path, const WChar* currentFolder, WChar* buffer, size_t size);

uint32_t GetAttributes(const WChar* path);
bool SetAttributes(const WChar* path, uint32_t attributes);
bool DeleteFileByName(const WChar* path);
void SetTimesByName(const WChar* path, const FileTime* modified, const FileTime* created,
                    const FileTime* accessed);
bool CreateFolder(const WChar* path);
bool RemoveFolder(const WChar* path);
bool RenameFile(const WChar* from, const WChar* to);
// Moves from onto to, replacing a file already there (a link there is replaced, not followed);
// never replaces a folder.
bool ReplaceFileByName(const WChar* from, const WChar* to);
// The bytes free for this process on the volume that holds path (a file or folder); false
// when the system cannot tell.
bool FreeSpaceAt(const WChar* path, uint64_t* bytes);
// True when path names a symbolic link, a junction or another reparse point itself (it is
// looked at, not followed).
bool IsLinkOrReparsePoint(const WChar* path);
void GetFullPath(const WChar* path, WChar* buffer, size_t size);

inline bool IsDirectory(uint32_t attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES_VALUE && (attributes & ATTRIBUTE_DIRECTORY) != 0;
}
inline bool HasNoProtectiveAttributes(uint32_t attributes) {
  return (attributes & (ATTRIBUTE_READONLY | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM)) == 0;
}

struct FindData {
  WChar name[PATH_UNITS] = {};  // folder part of the mask followed by the found name
  uint64_t size = 0;
  uint32_t attributes = 0;
  bool isDirectory = false;
  FileTime lastWriteTime;
  FileTime creationTime;
  FileTime lastAccessTime;
};

// A running search over a mask whose last part may hold "*" and "?". Never gives "." or "..".
class FindFile {
 public:
  FindFile() = default;
  FindFile(const FindFile&) = delete;
  FindFile& operator=(const FindFile&) = delete;
  ~FindFile();
  void SetMask(const WChar* searchMask);
  bool Next(FindData& data);

 private:
  void CloseSearch();

  WChar mask[PATH_UNITS] = {};
  bool first = true;
  void* handle = nullptr;  // backend search state
};

// The single item named by path (no wildcards); false when there is none.
bool FastFind(const WChar* path, FindData& data);

// What LookUpPath tells of one item.
struct PathInfo {
  uint64_t size;
  uint32_t attributes;
  uint64_t lastWriteTime;
  bool isFolder;
};
// The item named by path; false when there is none or path holds a wildcard. info may be null.
bool LookUpPath(const WChar* path, PathInfo* info);
// True when anything (a folder or a file) is at path.
bool FolderExists(const WChar* path);
// Creates one folder, with attrs when setAttributes: 0 made, 2 when a folder above it is
// missing, 1 for any other failure.
int CreateFolder(const WChar* path, bool setAttributes, uint32_t attrs);
// Creates every folder above the last separator of path, and path itself unless onlyParents;
// the result of the last creation tried.
bool CreateParentFolders(const WChar* path, bool onlyParents);

// Backend search primitives behind FindFile. A found item is given by its bare name.
namespace os {
struct FoundItem {
  WChar name[PATH_UNITS];
  uint64_t size;
  uint32_t attributes;
  FileTime lastWriteTime, creationTime, lastAccessTime;
};
void* FindFirst(const WChar* mask, FoundItem& item);  // null when nothing was found
bool FindNext(void* search, FoundItem& item);
void FindClose(void* search);
}  // namespace os

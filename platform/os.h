// The narrow operating-system interface under the platform layer. Each backend
// (platform/win32, platform/posix) defines these; everything above them is portable.
// Error codes are Windows system error codes on every platform (the POSIX backend maps errno).
#pragma once

#include <cstdint>

#include "platform/wide.h"

struct FileTime;

namespace os {

constexpr uint32_t ERR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERR_ACCESS_DENIED = 5;
constexpr uint32_t ERR_INVALID_HANDLE = 6;
constexpr uint32_t ERR_LOCK_VIOLATION = 33;
constexpr uint32_t ERR_FILE_EXISTS = 80;
constexpr uint32_t ERR_ALREADY_EXISTS = 183;

uint32_t LastError();

// Whether the system drops the trailing dots and spaces of a path's parts (Windows does:
// "notes.txt." opens "notes.txt").
bool NamesLoseTrailingDots();
void SetLastError(uint32_t code);

// The current folder without a trailing separator (unless it is a root); gives its length, or
// 0 when it cannot be read or does not fit into size units.
size_t GetCurrentFolder(WChar* buffer, size_t size);
bool SetCurrentFolder(const WChar* path);

// Environment variables of the process; every program it starts inherits them.
bool SetEnvironmentValue(const WChar* name, const WChar* value);
// source with every %NAME% of a defined variable replaced by its value; a name that is not
// defined stays as written, percent signs included. The result is cut to size - 1 units and
// terminated; gives its length.
size_t ExpandEnvironment(const WChar* source, WChar* target, size_t size);

// The full path of the running program's file; gives its length, or 0 when it cannot be read
// or does not fit into size units.
size_t GetProgramPath(WChar* buffer, size_t size);

// String resource id of the module into buffer (at most size - 1 units); gives the length,
// 0 when there is no such string.
size_t LoadStringResource(unsigned id, WChar* buffer, size_t size);

// Raw file handles for File. INVALID_HANDLE marks "no handle".
using Handle = intptr_t;
constexpr Handle INVALID_HANDLE = -1;

enum FileAccess : unsigned { ACCESS_READ = 1, ACCESS_WRITE = 2 };
enum FileShare : unsigned { SHARE_NONE = 0, SHARE_READ = 1, SHARE_READ_WRITE = 3 };

// How OpenFile opens: an existing file (with the sequential-scan hint; never waiting for a
// pipe's other end), a file made or emptied,
// or a new file only (failing when anything, a link included, has the name).
enum FileCreation : unsigned { OPEN_EXISTING_FILE = 0, CREATE_OR_EMPTY = 1, CREATE_NEW_ONLY = 2 };
Handle OpenFile(const WChar* name, unsigned access, unsigned share, unsigned creation);
bool ReadFile(Handle handle, void* buffer, uint32_t count, uint32_t* done);
bool WriteFile(Handle handle, const void* buffer, uint32_t count, uint32_t* done);
// Where SetFilePosition's offset counts from; the values index the backends' own tables.
enum SeekOrigin : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };
// Gives false on failure; *position is the new position.
bool SetFilePosition(Handle handle, int64_t offset, SeekOrigin origin, int64_t* position);
bool SetEndOfFile(Handle handle);
bool CloseFile(Handle handle);
bool IsCharDeviceOrPipe(Handle handle);
// Whether handle is open on a regular file (no folder, pipe, device or socket).
bool IsRegularFile(Handle handle);
// A null time, or a time of 0, leaves that time alone.
// The file's attributes (ATTRIBUTE_... of filesys.h) through its open handle, as
// SetAttributes does by name; the handle needs write access.
bool SetFileAttributesOf(Handle handle, uint32_t attributes);
bool SetFileTimes(Handle handle, const FileTime* modified, const FileTime* created,
                  const FileTime* accessed);

// Folders held open, for writing below a destination that others may change: every folder on
// the way is opened relative to the one held before it and every file made in a held folder,
// and a link or reparse point met at any step is refused, never followed, so a name swapped
// for a link after a look-up cannot lead a write elsewhere. Names given with a held folder are
// single parts (no separators). The handles are closed with CloseFile.
// The folder at path, resolved as the system resolves it (the caller chose it).
Handle OpenFolder(const WChar* path);
// The folder name in folder, made first when create and missing (*made then tells); a link,
// a reparse point or anything else that is no folder fails with ERR_ACCESS_DENIED.
Handle OpenFolderAt(Handle folder, const WChar* name, bool create, bool* made);
// A new file name in folder, failing where anything is, a link included (creation as
// CREATE_NEW_ONLY of OpenFile).
Handle CreateFileAt(Handle folder, const WChar* name, unsigned access, unsigned share);
// Deletes the file name in folder (a link itself, never its target), clearing read-only,
// hidden and system first where the system needs that.
bool DeleteFileAt(Handle folder, const WChar* name);
// Moves the file from onto to, both in folder, replacing a file there (a link is replaced
// itself), never a folder. A protective attribute that would keep the system from replacing
// the old file is cleared on it for the move; when that file has other names, they keep it.
bool ReplaceFileAt(Handle folder, const WChar* from, const WChar* to);
// Moves the file from onto to, both in folder, only where nothing has the name to (a link
// included); fails otherwise, leaving both as they were.
bool MoveNewFileAt(Handle folder, const WChar* from, const WChar* to);
// Whether anything has the name in folder (a link looked at itself, not followed).
bool NameTakenAt(Handle folder, const WChar* name);
// Sets the attributes of the file name in folder (never through a link).
bool SetAttributesAt(Handle folder, const WChar* name, uint32_t attributes);

// A DOS date and time (as in ZIP headers) as a FILETIME in local time; false when the fields
// do not form a valid date and time.
bool DosDateTimeToFileTime(uint16_t date, uint16_t time, FileTime* local);
// A local FILETIME as UTC, with the offset the zone has on that date (daylight saving or not).
bool LocalFileTimeToFileTime(const FileTime* local, FileTime* utc);

}  // namespace os

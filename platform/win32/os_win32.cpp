// The Windows backend: the raw services under the platform layer, straight onto the Win32 API.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/divide.h"
#include "platform/filesys.h"
#include "platform/error.h"
#include "platform/os.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"
#include "platform/system_library.h"

// Carries file, path, text and password services onto Win32, turning the layer's handles, flags
// and times into the system's. The functions ending in At open a name relative to a folder handle
// through ntdll, act on the opened handle, and do not follow a link at that name. The by-name
// functions further down try the path as given and, after a failure, once more in the form
// MakeLongPath builds. Two pieces of state are filled on first need and then kept: the ntdll entry
// points behind Native() and the crypt32 functions in protectionLibrary. Failures come back as
// false, zero, an empty string or an invalid handle, so several functions save the last error
// before they clean up.
static_assert(sizeof(FILETIME) == sizeof(FileTime), "FileTime has the layout of FILETIME");

namespace os {

uint32_t LastError() {
  return ::GetLastError();
}
void SetLastError(uint32_t code) {
  ::SetLastError(code);
}

size_t GetCurrentFolder(WChar* buffer, size_t size) {
  // On success the system returns the length without the terminating zero, but when the buffer is
  // too small it returns the size needed. Any value of size or more therefore means nothing usable
  // was written, and the buffer is emptied.
  DWORD length = ::GetCurrentDirectoryW(DWORD(size), buffer);
  if (length == 0 || length >= size) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return length;
}

// The current folder belongs to the whole process, so a change also alters how relative paths
// resolve on other threads.
bool SetCurrentFolder(const WChar* path) {
  return ::SetCurrentDirectoryW(path) != FALSE;
}

// A null value removes the variable from the process's environment.
bool SetEnvironmentValue(const WChar* name, const WChar* value) {
  return ::SetEnvironmentVariableW(name, value) != FALSE;
}

// Returns the length of the text that ended up in target. A result that is too long is cut to
// size, and when expansion fails the source is copied unexpanded.
size_t ExpandEnvironment(const WChar* source, WChar* target, size_t size) {
  if (size == 0) return 0;
  DWORD needed = ::ExpandEnvironmentStringsW(source, target, DWORD(size));
  // needed counts the terminating zero: a result of 9 characters gives 10 and just fits a target
  // of 10 units.
  if (needed != 0 && needed <= size) return StrLen(target);
  // Too long for the target: expand into a block of the full size, then cut.
  WChar* full = needed != 0 ? static_cast<WChar*>(std::malloc(needed * sizeof(WChar))) : nullptr;
  // The count must match the first call's. If the environment changed in between, or the block
  // could not be allocated, the unexpanded source is used instead.
  if (full != nullptr && ::ExpandEnvironmentStringsW(source, full, needed) == needed)
    CopyString(target, full, size);
  else
    CopyString(target, source, size);
  std::free(full);
  return StrLen(target);
}

size_t GetProgramPath(WChar* buffer, size_t size) {
  DWORD length = ::GetModuleFileNameW(nullptr, buffer, DWORD(size));
  // Unlike GetCurrentDirectoryW, this call cuts the path when the buffer is too small and returns
  // size itself. A length equal to size is thus a truncated path and is rejected.
  if (length == 0 || length >= size) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return length;
}

// Text longer than the buffer is cut by the system and still counts as success; 0 means there is
// no such string.
size_t LoadStringResource(unsigned id, WChar* buffer, size_t size) {
  int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, buffer, int(size));
  if (length <= 0) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return size_t(length);
}

Handle OpenFile(const WChar* name, unsigned access, unsigned share, unsigned creation) {
  DWORD desired =
      ((access & ACCESS_READ) ? GENERIC_READ : 0) | ((access & ACCESS_WRITE) ? GENERIC_WRITE : 0);
  // Write sharing is granted when both bits of SHARE_READ_WRITE are present, so a share value with
  // only part of that mask does not let other writers in.
  DWORD shareMode = ((share & SHARE_READ) ? FILE_SHARE_READ : 0) |
                    ((share & SHARE_READ_WRITE) == SHARE_READ_WRITE ? FILE_SHARE_WRITE : 0);
  DWORD disposition = creation == CREATE_NEW_ONLY   ? CREATE_NEW
                      : creation == CREATE_OR_EMPTY ? CREATE_ALWAYS
                                                    : OPEN_EXISTING;
  // The sequential hint tunes the cache for reading from front to back and is given for existing
  // files, not for those being created.
  HANDLE h = ::CreateFileW(name, desired, shareMode, nullptr, disposition,
                           creation != OPEN_EXISTING_FILE ? 0 : FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return h == INVALID_HANDLE_VALUE ? INVALID_HANDLE : Handle(h);
}

// done is set on failure too. At the end of a file the call succeeds with a count of 0, so callers
// must look at both results.
bool ReadFile(Handle handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD read = 0;
  BOOL ok = ::ReadFile(HANDLE(handle), buffer, count, &read, nullptr);
  *done = read;
  return ok != FALSE;
}

bool WriteFile(Handle handle, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD written = 0;
  BOOL ok = ::WriteFile(HANDLE(handle), buffer, count, &written, nullptr);
  *done = written;
  return ok != FALSE;
}

// Moves by a signed 64-bit offset and reports the new absolute position. origin indexes the table
// below, so its values must keep the order begin, current, end. position is left untouched on
// failure.
bool SetFilePosition(Handle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  static const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  // The offset travels in two halves: 0x100000005 becomes high 1 and low 5, and -1 becomes high -1
  // and low 0xFFFFFFFF. The call overwrites high with the upper half of the new position.
  LONG high = LONG(offset >> 32);
  ::SetLastError(NO_ERROR);
  DWORD low = ::SetFilePointer(HANDLE(handle), LONG(uint32_t(offset)), &high, methods[origin]);
  // 0xFFFFFFFF is also a legitimate low half, for instance at position 0x1FFFFFFFF. Only the last
  // error tells the two cases apart, which is why it is cleared before the call.
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
  *position = (int64_t(uint32_t(high)) << 32) | low;
  return true;
}

// Cuts or extends the file at its current position, so SetFilePosition has to come first.
bool SetEndOfFile(Handle handle) {
  return ::SetEndOfFile(HANDLE(handle)) != FALSE;
}
bool CloseFile(Handle handle) {
  return ::CloseHandle(HANDLE(handle)) != FALSE;
}

// Win32 path handling drops dots at the end of a name, so "report." and "report" reach the same
// file here.
bool NamesLoseTrailingDots() {
  return true;
}

bool IsCharDeviceOrPipe(Handle handle) {
  DWORD type = ::GetFileType(HANDLE(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Folder handles report the disk type as well, so the attributes are needed to rule them out. A
// handle whose information cannot be read counts as not regular.
bool IsRegularFile(Handle handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(HANDLE(handle)) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(HANDLE(handle), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {
// SetFileTime leaves a time alone when its pointer is null, so an absent or unset time becomes
// null here. The cast relies on the equal layout of the two types.
const FILETIME* AsFileTime(const FileTime* time) {
  return time != nullptr && time->IsSet() ? reinterpret_cast<const FILETIME*>(time) : nullptr;
}
}  // namespace

bool SetFileAttributesOf(Handle handle, uint32_t attributes) {
  FILE_BASIC_INFO info = {};  // times of zero stay as they are
  // As SetFileAttributesW does: NORMAL keeps the value from being zero ("no change").
  info.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(HANDLE(handle), FileBasicInfo, &info, sizeof(info)) != FALSE;
}

bool SetFileTimes(Handle handle, const FileTime* modified, const FileTime* created,
                  const FileTime* accessed) {
  // The order differs from this function's parameters: the system takes creation, access, then
  // write time. Swapping them would compile without complaint, since the types are the same.
  return ::SetFileTime(HANDLE(handle), AsFileTime(created), AsFileTime(accessed),
                       AsFileTime(modified)) != FALSE;
}

namespace {

// The native calls that open a name relative to a folder handle, from ntdll (always loaded;
// looked up at run time so that the import table stays as it is).
using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);
using NtSetInformationFileFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                      ULONG);
using NtQueryInformationFileFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                        ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

// The ntdll entry points, looked up once. GetModuleHandleW adds no reference to the module, so
// there is nothing to release.
struct NativeCalls {
  NtCreateFileFunction create = nullptr;
  NtSetInformationFileFunction setInformation = nullptr;
  NtQueryInformationFileFunction queryInformation = nullptr;
  StatusToErrorFunction toError = nullptr;
  NativeCalls() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return;
    auto find = [ntdll](const char* name) {
      return reinterpret_cast<void*>(::GetProcAddress(ntdll, name));
    };
    create = reinterpret_cast<NtCreateFileFunction>(find("NtCreateFile"));
    setInformation = reinterpret_cast<NtSetInformationFileFunction>(find("NtSetInformationFile"));
    queryInformation =
        reinterpret_cast<NtQueryInformationFileFunction>(find("NtQueryInformationFile"));
    toError = reinterpret_cast<StatusToErrorFunction>(find("RtlNtStatusToDosError"));
  }
  // All four are required together. OpenRelative makes this check, and the helpers that call
  // through Native() without it work on handles OpenRelative returned; a new caller must keep to
  // that order.
  bool Usable() const {
    return create != nullptr && setInformation != nullptr && queryInformation != nullptr &&
           toError != nullptr;
  }
};

// The table is built on the first call, and the language makes that initialisation safe when
// several threads arrive at once.
NativeCalls& Native() {
  static NativeCalls calls;
  return calls;
}

// The class tells the native call how to read the buffer passed with it, so each constant must go
// with the matching structure in the helpers below.
constexpr ULONG FILE_BASIC_INFORMATION_CLASS = 4;
constexpr ULONG FILE_STANDARD_INFORMATION_CLASS = 5;
constexpr ULONG FILE_RENAME_INFORMATION_CLASS = 10;
constexpr ULONG FILE_DISPOSITION_INFORMATION_CLASS = 13;
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Negative status values are warnings and errors; zero and positive ones are success and leave the
// last error as it was. The translation lets callers test ordinary Win32 codes: a status of
// 0xC0000034, name not found, becomes ERROR_FILE_NOT_FOUND.
bool Failed(NTSTATUS status) {
  if (status >= 0) return false;
  ::SetLastError(Native().toError(status));
  return true;
}

// A name in a folder as the native calls take it.
struct RelativeName {
  // Points at the caller's characters without copying them, so the name must outlive this object.
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
  bool valid;
  RelativeName(HANDLE folder, const WChar* name) {
    size_t length = StrLen(name);
    // The native string keeps its length in bytes in 16 bits. The longest name accepted, 32766
    // units, takes 65532 bytes and still fits; an empty name is refused because it would denote
    // the folder itself.
    valid = length > 0 && length < 32767;
    if (!valid) ::SetLastError(ERROR_INVALID_NAME);
    text.Buffer = const_cast<PWSTR>(reinterpret_cast<PCWSTR>(name));
    text.Length = text.MaximumLength = USHORT(valid ? length * sizeof(WCHAR) : 0);
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  }
  // attributes holds the address of this object's own text, so a copy would go on pointing into
  // the object it was copied from.
  RelativeName(const RelativeName&) = delete;
  RelativeName& operator=(const RelativeName&) = delete;
};

// Whether the name in folder is a link as its full path shows it. Windows shows a reparse
// point on the handle opened with FILE_OPEN_REPARSE_POINT; Wine may open a Unix link's target
// instead and show that, but reports the link when its path is looked at. Looked at under Wine
// only (its ntdll names its version).
bool NamesLinkUnderWine(HANDLE folder, const WChar* name) {
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
  if (!wine) return false;
  WChar path[PATH_UNITS];
  // Turns the folder handle back into a path, since the link shows only when looked up that way.
  // If the path cannot be had or does not fit, the answer is "no link".
  DWORD length = ::GetFinalPathNameByHandleW(folder, path, PATH_UNITS, 0);
  if (length == 0 || length >= PATH_UNITS) return false;
  AppendString(path, L"\\", PATH_UNITS);
  AppendString(path, name, PATH_UNITS);
  DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens name in folder without following a reparse point there: the point itself is opened.
HANDLE OpenRelative(HANDLE folder, const WChar* name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, ULONG_PTR* action = nullptr) {
  NativeCalls& nt = Native();
  // Checked before anything else, because Failed itself calls through the same table.
  if (!nt.Usable()) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  RelativeName relative(folder, name);
  if (!relative.valid) return INVALID_HANDLE_VALUE;
  OBJECT_ATTRIBUTES& attributes = relative.attributes;
  IO_STATUS_BLOCK io = {};
  HANDLE h = INVALID_HANDLE_VALUE;
  // Synchronous, non-alertable I/O requires the SYNCHRONIZE right on the handle, so the two are
  // added together here and callers need not ask for either.
  NTSTATUS status = nt.create(
      &h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (Failed(status)) return INVALID_HANDLE_VALUE;
  // Tells whether the object was opened or newly created, which OpenFolderAt passes on as made.
  if (action != nullptr) *action = io.Information;
  return h;
}

// The attributes of the open file h, INVALID_FILE_ATTRIBUTES when they cannot be read. Asked
// for alone: GetFileInformationByHandle asks for the volume's serial number too, which Wine
// fetches from its mount manager, another process, for each call.
DWORD ReadAttributes(HANDLE h) {
  // Must match the native structure: four 64-bit times followed by the attributes.
  struct BasicInformation {
    LARGE_INTEGER creation, access, write, change;
    ULONG attributes;
  } info = {};
  IO_STATUS_BLOCK io = {};
  if (Failed(Native().queryInformation(h, &io, &info, sizeof(info), FILE_BASIC_INFORMATION_CLASS)))
    return INVALID_FILE_ATTRIBUTES;
  return info.attributes;
}

// The number of names the open file h has (0 when it cannot be read).
ULONG ReadLinkCount(HANDLE h) {
  struct StandardInformation {
    LARGE_INTEGER allocation, end;
    ULONG links;
    BOOLEAN deletePending, directory;
  } info = {};
  IO_STATUS_BLOCK io = {};
  // A count of 0 makes ReplaceFileAt treat an unreadable file as one with a single name.
  if (Failed(
          Native().queryInformation(h, &io, &info, sizeof(info), FILE_STANDARD_INFORMATION_CLASS)))
    return 0;
  return info.links;
}

// Replaces the whole set of attributes. Zero would mean "no change" to the system, so NORMAL
// stands in for it; the zero times in info leave the file's times alone.
bool SetBasicAttributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO info = {};
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof(info)) != FALSE;
}

// The attributes DeleteFileAt and ReplaceFileAt take off before they act, as Windows refuses to
// delete a read-only file. Both keep the old value so that a failure can put it back.
constexpr DWORD PROTECTIVE =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Needs a handle with the DELETE right. The name goes when the file's last handle is closed, so
// the caller's CloseHandle is part of the deletion.
bool MarkForDeletion(HANDLE h) {
  IO_STATUS_BLOCK io = {};
  BOOLEAN remove = TRUE;
  return !Failed(
      Native().setInformation(h, &io, &remove, sizeof(remove), FILE_DISPOSITION_INFORMATION_CLASS));
}

// Moves the open file h to name in folder.
bool RenameRelative(HANDLE h, HANDLE folder, const WChar* name, bool replace) {
  // Mirrors the native rename structure, with room for the name inside it instead of a separate
  // allocation.
  struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[PATH_UNITS];
  } info;
  size_t length = StrLen(name);
  if (length >= PATH_UNITS) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  info.replaceIfExists = replace ? TRUE : FALSE;
  // With a root folder given, the name is resolved against that handle and not against a path that
  // might have changed meanwhile.
  info.rootDirectory = folder;
  // The length is in bytes and there is no terminating zero: a name of 5 characters counts as 10.
  info.fileNameLength = ULONG(length * sizeof(WCHAR));
  std::memcpy(info.fileName, name, length * sizeof(WCHAR));
  IO_STATUS_BLOCK io = {};
  ULONG size = ULONG(offsetof(RenameInformation, fileName) + info.fileNameLength);
  return !Failed(Native().setInformation(h, &io, &info, size, FILE_RENAME_INFORMATION_CLASS));
}

}  // namespace

// Gives the starting handle for the functions ending in At. Unlike those, it follows links, the
// last part of the path included. CreateFileW opens folders only with the backup flag.
Handle OpenFolder(const WChar* path) {
  auto open = [](const WChar* name) {
    return ::CreateFileW(name,
                         FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE h = open(path);
  if (h == INVALID_HANDLE_VALUE) {
    WChar longPath[PATH_UNITS];
    if (MakeLongPath(path, longPath, PATH_UNITS)) h = open(longPath);
  }
  return h == INVALID_HANDLE_VALUE ? INVALID_HANDLE : Handle(h);
}

// Opens one folder level below folder, creating it on request, and refuses a link in its place.
// Walking a path level by level with this keeps each step tied to the handle before it. made is
// true only when this call created the folder.
Handle OpenFolderAt(Handle folder, const WChar* name, bool create, bool* made) {
  if (made != nullptr) *made = false;
  constexpr ACCESS_MASK READ = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
  ULONG disposition = create ? FILE_OPEN_IF : FILE_OPEN;
  ULONG_PTR action = 0;
  // With the right to set times and attributes where it is given, else without.
  HANDLE h = OpenRelative(HANDLE(folder), name, READ | FILE_WRITE_ATTRIBUTES, SHARE_ALL,
                          disposition, FILE_DIRECTORY_FILE, &action);
  // Folders the user may read but not change refuse the write-attributes right. The second attempt
  // still gives a handle usable for listing and for opening names below it, though not for setting
  // times.
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
    h = OpenRelative(HANDLE(folder), name, READ, SHARE_ALL, disposition, FILE_DIRECTORY_FILE,
                     &action);
  if (h == INVALID_HANDLE_VALUE) {
    // A file in the folder's place is reported as access denied, the same code the link check
    // below uses, so callers meet one error for "something else is there".
    if (::GetLastError() == ERROR_DIRECTORY) ::SetLastError(ERROR_ACCESS_DENIED);  // no folder
    return INVALID_HANDLE;
  }
  DWORD attributes = ReadAttributes(h);
  // OpenRelative opens a link itself, so its reparse attribute is visible here. Attributes that
  // cannot be read are treated like a link: the handle is refused.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || NamesLinkUnderWine(HANDLE(folder), name)) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE;
  }
  if (made != nullptr) *made = action == FILE_CREATED;
  return Handle(h);
}

// Creates a file that must not exist yet. FILE_CREATE fails on a taken name, including one held by
// a link, so nothing existing is opened or emptied.
Handle CreateFileAt(Handle folder, const WChar* name, unsigned access, unsigned share) {
  ACCESS_MASK desired =
      ((access & ACCESS_READ) ? GENERIC_READ : 0) | ((access & ACCESS_WRITE) ? GENERIC_WRITE : 0);
  ULONG shareMode = ((share & SHARE_READ) ? FILE_SHARE_READ : 0) |
                    ((share & SHARE_READ_WRITE) == SHARE_READ_WRITE ? FILE_SHARE_WRITE : 0);
  HANDLE h =
      OpenRelative(HANDLE(folder), name, desired, shareMode, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
  return h == INVALID_HANDLE_VALUE ? INVALID_HANDLE : Handle(h);
}

// Deletes a file by name within folder. A link to a file is removed itself and its target stays; a
// folder is refused by the open.
bool DeleteFileAt(Handle folder, const WChar* name) {
  HANDLE h =
      OpenRelative(HANDLE(folder), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                   SHARE_ALL, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD attributes = ReadAttributes(h);
  // Unreadable attributes count as none, so the deletion is still tried.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = 0;
  bool protective = (attributes & PROTECTIVE) != 0;
  if (protective) SetBasicAttributes(h, attributes & ~PROTECTIVE);
  bool deleted = MarkForDeletion(h);
  // Saved at once, since restoring the attributes and closing the handle may change the last error
  // the caller is to see.
  DWORD error = ::GetLastError();
  if (!deleted && protective) SetBasicAttributes(h, attributes);
  ::CloseHandle(h);
  ::SetLastError(error);
  return deleted;
}

// Puts from in the place of to, both in folder, whether or not to exists. Three cases follow: a
// free name gets a plain rename, a protected file with several names loses this one first, and
// otherwise the rename replaces the file. The source is held open throughout, so the file renamed
// is the one opened at the start.
bool ReplaceFileAt(Handle folder, const WChar* from, const WChar* to) {
  HANDLE source = OpenRelative(HANDLE(folder), from, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL,
                               FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (source == INVALID_HANDLE_VALUE) return false;
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closeSource{source};
  HANDLE old =
      OpenRelative(HANDLE(folder), to, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                   SHARE_ALL, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (old == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // Other errors mean something is there that cannot be opened as a file with these rights, so
    // it is left alone.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;  // a folder
    // Renames without replacing: a file that takes the name in the meantime makes this fail and is
    // not overwritten.
    return RenameRelative(source, HANDLE(folder), to, false);
  }
  DWORD attributes = ReadAttributes(old);
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = 0;
  bool protective = (attributes & PROTECTIVE) != 0;
  // Attributes belong to the file and not to a name. If a read-only file is known as both a and b,
  // clearing them to replace a would leave b unprotected, so the old file's handle is kept until
  // they are back.
  if (protective && ReadLinkCount(old) > 1) {
    // Its name goes first, through the handle, which then gives the file back its attributes
    // for the names it keeps.
    SetBasicAttributes(old, attributes & ~PROTECTIVE);
    bool removed = MarkForDeletion(old);
    DWORD error = ::GetLastError();
    SetBasicAttributes(old, attributes);
    ::CloseHandle(old);
    if (!removed) {
      ::SetLastError(error);
      return false;
    }
    // The old name was removed by closing its last handle here, so a plain rename is enough. If
    // another process still holds the file open, the name may remain taken and the rename fails.
    return RenameRelative(source, HANDLE(folder), to, false);
  }
  if (protective) SetBasicAttributes(old, attributes & ~PROTECTIVE);
  ::CloseHandle(old);  // an open file cannot be replaced
  if (RenameRelative(source, HANDLE(folder), to, true)) return true;
  DWORD error = ::GetLastError();
  // The name still belongs to the old file after a failed rename, so it gets its attributes back.
  // After a success the name means the new file, which keeps its own.
  if (protective) SetAttributesAt(folder, to, attributes);
  ::SetLastError(error);
  return false;
}

// Renames within folder and fails when to is already taken, leaving both files as they were.
bool MoveNewFileAt(Handle folder, const WChar* from, const WChar* to) {
  HANDLE source = OpenRelative(HANDLE(folder), from, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL,
                               FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (source == INVALID_HANDLE_VALUE) return false;
  bool moved = RenameRelative(source, HANDLE(folder), to, false);
  DWORD error = ::GetLastError();
  ::CloseHandle(source);
  ::SetLastError(error);
  return moved;
}

bool NameTakenAt(Handle folder, const WChar* name) {
  // Options of 0 accept files and folders alike, and a link counts by itself, even when its target
  // is gone.
  HANDLE h = OpenRelative(HANDLE(folder), name, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, 0);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return true;
  }
  DWORD error = ::GetLastError();
  // Only a clear "not found" makes a name free. Any other failure, access denied for example,
  // counts as taken, so a caller looking for an unused name moves on to another.
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Sets the attributes of a file, not of a folder. They replace the present ones, so flags to be
// kept must be included.
bool SetAttributesAt(Handle folder, const WChar* name, uint32_t attributes) {
  HANDLE h = OpenRelative(HANDLE(folder), name, FILE_WRITE_ATTRIBUTES, SHARE_ALL, FILE_OPEN,
                          FILE_NON_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool set = SetBasicAttributes(h, attributes);
  ::CloseHandle(h);
  return set;
}

// Unpacks the DOS fields without any zone change, so the result is still local time. A date of
// 0x5821 with a time of 0x6000 gives 1 January 2024, 12:00; DOS times move in steps of two
// seconds.
bool DosDateTimeToFileTime(uint16_t date, uint16_t time, FileTime* local) {
  return ::DosDateTimeToFileTime(date, time, reinterpret_cast<FILETIME*>(local)) != FALSE;
}

bool LocalFileTimeToFileTime(const FileTime* local, FileTime* utc) {
  // The zone's rule for that date (daylight saving or not), not the bias in force today as
  // ::LocalFileTimeToFileTime would apply.
  SYSTEMTIME localFields, utcFields;
  if (!::FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(local), &localFields)) return false;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &localFields, &utcFields)) return false;
  if (!::SystemTimeToFileTime(&utcFields, reinterpret_cast<FILETIME*>(utc))) return false;
  uint32_t belowMilliseconds;  // SYSTEMTIME stops at milliseconds
  // A file time counts units of 100 nanoseconds, 10000 to the millisecond. A value ending in
  // 1234567 has a remainder of 4567, which the trip through SYSTEMTIME drops and the addition
  // restores. local is read again after utc was written, so the two must be separate objects.
  DivideSmall(local->value, 10000, &belowMilliseconds);
  utc->value += belowMilliseconds;
  return true;
}

namespace {
void FillItem(const WIN32_FIND_DATAW& found, FoundItem& item) {
  CopyString(item.name, found.cFileName, PATH_UNITS);
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  item.size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  item.attributes = found.dwFileAttributes;
  auto time = [](const FILETIME& t) {
    FileTime result;
    result.value = (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return result;
  };
  item.lastWriteTime = time(found.ftLastWriteTime);
  item.creationTime = time(found.ftCreationTime);
  item.lastAccessTime = time(found.ftLastAccessTime);
}
}  // namespace

// Starts a listing and returns null when nothing matches or the search fails. Otherwise item holds
// the first match, and the result must go to FindClose in the end. With a mask such as "*" the
// entries "." and ".." are reported too.
void* FindFirst(const WChar* mask, FoundItem& item) {
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(mask, &found);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FillItem(found, item);
  return h;
}

// False means the end of the listing or an error; LastError tells them apart, being
// ERROR_NO_MORE_FILES at the normal end. item is then unchanged.
bool FindNext(void* search, FoundItem& item) {
  WIN32_FIND_DATAW found;
  if (!::FindNextFileW(HANDLE(search), &found)) return false;
  FillItem(found, item);
  return true;
}

void FindClose(void* search) {
  ::FindClose(HANDLE(search));
}

}  // namespace os

// ---- File-system operations with the long-path retry ----

namespace {
// The shortest of the system's path limits: a folder's path leaves room for an 8.3 name within
// MAX_PATH. A full path below it cannot fail for its length, so the long form is not tried:
// under Wine every failing look-up scans its folder, and a missing name is the common case.
constexpr size_t SHORTEST_PATH_LIMIT = MAX_PATH - 12;
}  // namespace

// Builds the long form for a second attempt. False means there is nothing further to try, and
// callers then let their first failure stand.
bool MakeLongPath(const WChar* path, WChar* buffer, size_t size) {
  if (path == nullptr || path[0] == 0) return false;
  size_t length = StrLen(path);
  if (IsFullPath(path)) {
    // The limit is 260 - 12 = 248: a full path of 247 characters is not retried, one of 248 is.
    if (length < SHORTEST_PATH_LIMIT) return false;
    return BuildLongPath(path, nullptr, buffer, size);
  }
  WChar folder[PATH_UNITS];
  size_t folderLength = os::GetCurrentFolder(folder, PATH_UNITS);
  if (folderLength == 0) return false;
  // The full path is at most the folder, a separator and the relative path (".." only shortens).
  if (folderLength + 1 + length < SHORTEST_PATH_LIMIT) return false;
  return BuildLongPath(path, folder, buffer, size);
}

// Shows the pattern of the functions below: the plain path first, so ordinary calls pay nothing,
// then the long form after a failure. INVALID_FILE_ATTRIBUTES is returned when neither works.
uint32_t GetAttributes(const WChar* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    WChar longPath[PATH_UNITS];
    if (MakeLongPath(path, longPath, PATH_UNITS)) attributes = ::GetFileAttributesW(longPath);
  }
  return attributes;
}

bool SetAttributes(const WChar* path, uint32_t attributes) {
  if (::SetFileAttributesW(path, attributes)) return true;
  WChar longPath[PATH_UNITS];
  return MakeLongPath(path, longPath, PATH_UNITS) &&
         ::SetFileAttributesW(longPath, attributes) != FALSE;
}

// Windows refuses read-only files and folders here, and this function does not change attributes
// to get past that.
bool DeleteFileByName(const WChar* path) {
  if (::DeleteFileW(path)) return true;
  WChar longPath[PATH_UNITS];
  return MakeLongPath(path, longPath, PATH_UNITS) && ::DeleteFileW(longPath) != FALSE;
}

// Creates one level, so the parent must exist. A folder that is already there gives false as well.
bool CreateFolder(const WChar* path) {
  if (::CreateDirectoryW(path, nullptr)) return true;
  WChar longPath[PATH_UNITS];
  return MakeLongPath(path, longPath, PATH_UNITS) && ::CreateDirectoryW(longPath, nullptr) != FALSE;
}

// Removes an empty folder. For a link to a folder, the link goes and its target stays.
bool RemoveFolder(const WChar* path) {
  if (::RemoveDirectoryW(path)) return true;
  WChar longPath[PATH_UNITS];
  return MakeLongPath(path, longPath, PATH_UNITS) && ::RemoveDirectoryW(longPath) != FALSE;
}

// Fails when to already exists; ReplaceFileByName is the one that overwrites.
bool RenameFile(const WChar* from, const WChar* to) {
  if (::MoveFileW(from, to)) return true;
  WChar longFrom[PATH_UNITS], longTo[PATH_UNITS];
  return MakeLongPath(from, longFrom, PATH_UNITS) && MakeLongPath(to, longTo, PATH_UNITS) &&
         ::MoveFileW(longFrom, longTo) != FALSE;
}

bool ReplaceFileByName(const WChar* from, const WChar* to) {
  // Copying is not allowed by these flags, so a replacement on another volume fails instead of
  // turning into a copy and delete.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (::MoveFileExW(from, to, flags)) return true;
  WChar longFrom[PATH_UNITS], longTo[PATH_UNITS];
  return MakeLongPath(from, longFrom, PATH_UNITS) && MakeLongPath(to, longTo, PATH_UNITS) &&
         ::MoveFileExW(longFrom, longTo, flags) != FALSE;
}

// Reports what the calling user may still use, which a quota can make less than the volume's free
// space. bytes is not written on failure.
bool FreeSpaceAt(const WChar* path, uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool IsLinkOrReparsePoint(const WChar* path) {
  // GetFileAttributesW reports the item itself: a link's own attributes, not its target's.
  uint32_t attributes = GetAttributes(path);
  // A path that does not exist or cannot be read answers false, the same as an ordinary file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Sets the given times on a file or folder and reports no failure. Null or unset times are left as
// they are.
void SetTimesByName(const WChar* path, const FileTime* modified, const FileTime* created,
                    const FileTime* accessed) {
  uint32_t attributes = GetAttributes(path);
  bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  // A read-only file cannot be opened for writing, so its attributes are cleared for the moment
  // and put back in full at the end.
  if (readOnly) SetAttributes(path, 0);
  auto open = [](const WChar* name) {
    // The backup flag lets the same call open folders.
    return ::CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE h = open(path);
  if (h == INVALID_HANDLE_VALUE) {
    WChar longPath[PATH_UNITS];
    if (MakeLongPath(path, longPath, PATH_UNITS)) h = open(longPath);
  }
  if (h != INVALID_HANDLE_VALUE) {
    os::SetFileTimes(os::Handle(h), modified, created, accessed);
    ::CloseHandle(h);
  }
  // Runs even when the file could not be opened; otherwise it would be left without its
  // attributes.
  if (readOnly) SetAttributes(path, attributes);
}

void GetFullPath(const WChar* path, WChar* buffer, size_t size) {
  if (path == nullptr || path[0] == 0) {
    if (size > 0) buffer[0] = 0;
    return;
  }
  // The result is built in a separate buffer, so path and buffer may be the same memory.
  WChar full[PATH_UNITS];
  DWORD length = ::GetFullPathNameW(path, PATH_UNITS, full, nullptr);
  // When the buffer is too small the system returns the size it needs, which exceeds PATH_UNITS; a
  // length within bounds is a finished path.
  if (length == 0 || length > PATH_UNITS) {
    WChar longPath[PATH_UNITS];
    if (MakeLongPath(path, longPath, PATH_UNITS))
      length = ::GetFullPathNameW(longPath, PATH_UNITS, full, nullptr);
  }
  // If neither attempt gave a full path, the caller gets the path unchanged; when it already
  // stands in buffer there is nothing to copy.
  if (length >= 1 && length <= PATH_UNITS - 1)
    CopyString(buffer, full, size);
  else if (buffer != path)
    CopyString(buffer, path, size);
}

// ---- Locale-dependent string operations ----

int CompareNoCase(const WChar* a, const WChar* b) {
  // CompareStringW answers 1, 2 or 3 for less, equal and greater, and 0 on failure, so subtracting
  // 2 gives -1, 0 or 1, and -2 for a failure. The string sort treats hyphen and apostrophe like
  // other symbols; the default sort gives them little weight.
  return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareNoCaseN(const WChar* a, const WChar* b, size_t n) {
  // The count includes the terminating zero, so nothing is read past the end of a short string.
  // With n = 3, "abc" and "abcdef" are compared over 3 units each and are equal; with n = 5 the
  // counts are 4 and 5, and the strings differ.
  size_t la = StrLen(a) + 1, lb = StrLen(b) + 1;
  return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a,
                          int(la < n ? la : n), b, int(lb < n ? lb : n)) -
         2;
}

WChar UpperChar(WChar c) {
  if (c == 'i') return 'I';  // the same under every locale, Turkish included
  // CharUpperW takes a single character in place of a pointer when the upper bits are zero. The
  // cast through uint16_t guarantees that; a sign-extended value would be taken for an address.
  return WChar(uintptr_t(::CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t(uint16_t(c))))));
}

void UpperString(WChar* text) {
  ::CharUpperW(text);
}

// Converts to the ANSI code page; size is in bytes and includes the terminating zero. When the
// text does not fit, the result is false and target may hold part of it.
bool WideToAnsi(const WChar* source, char* target, size_t size) {
  if (size == 0) return false;
  target[0] = 0;
  int result = ::WideCharToMultiByte(CP_ACP, 0, source, -1, target, int(size), nullptr, nullptr);
  // The system does not terminate a buffer it ran out of, so the last byte is set to zero in every
  // case.
  target[size - 1] = 0;
  return result != 0;
}

// The reverse of WideToAnsi, with size in wide units instead of bytes. The same rule holds: false
// when it does not fit, but target is terminated.
bool AnsiToWide(const char* source, WChar* target, size_t size) {
  if (size == 0) return false;
  target[0] = 0;
  int result = ::MultiByteToWideChar(CP_ACP, 0, source, -1, target, int(size));
  target[size - 1] = 0;
  return result != 0;
}

// Like AnsiToWide, but for text in the OEM code page that consoles and older archives use.
bool OemToWide(const char* source, WChar* target, size_t size) {
  if (size == 0) return false;
  target[0] = 0;
  int result = ::MultiByteToWideChar(CP_OEMCP, 0, source, -1, target, int(size));
  target[size - 1] = 0;
  return result != 0;
}

// Converts exactly size bytes in place. No terminating zero is needed, and one within the range
// does not stop it.
void CharToOemBuffer(char* text, size_t size) {
  ::CharToOemBuffA(text, text, DWORD(size));
}
void OemToCharBuffer(char* text, size_t size) {
  ::OemToCharBuffA(text, text, DWORD(size));
}

// ---- Password protection ----

namespace {
using CryptMemoryFunction = BOOL(WINAPI*)(LPVOID, DWORD, DWORD);
// Holds crypt32 and its two functions for the life of the program. When both pointers are null,
// ProtectMemory falls back to its own scramble.
struct ProtectionLibrary {
  bool tried = false;
  HMODULE module = nullptr;
  CryptMemoryFunction protect = nullptr, unprotect = nullptr;
  ~ProtectionLibrary() {
    if (module != nullptr) ::FreeLibrary(module);
  }
  void Load() {
    // The outcome of the first attempt stands, failures included. Switching methods later would
    // make data protected earlier unreadable.
    if (tried) return;
    tried = true;
    // From the system folder only: never a Crypt32.dll planted beside the module.
    module = static_cast<HMODULE>(os::LoadSystemLibrary(L"crypt32.dll"));
    if (module == nullptr) return;
    protect = reinterpret_cast<CryptMemoryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CryptProtectMemory")));
    unprotect = reinterpret_cast<CryptMemoryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CryptUnprotectMemory")));
    // A protection that leaves the bytes as they were (a stub) would keep passwords in clear:
    // then the scramble is used in both directions instead.
    if (protect != nullptr) {
      unsigned char probe[16], original[16];
      for (int i = 0; i < 16; ++i) probe[i] = original[i] = static_cast<unsigned char>(0xA5 ^ i);
      // If the call succeeds but the 16 bytes come back unchanged, both pointers are dropped
      // together, so that the two directions keep using the same method.
      if (protect(probe, sizeof(probe), 0) && std::memcmp(probe, original, sizeof(probe)) == 0)
        protect = unprotect = nullptr;
      SecureZeroMemory(probe, sizeof(probe));
    }
  }
};
ProtectionLibrary protectionLibrary;
}  // namespace

// Protects or restores buffer in place. Both calls must come from the same process and use the
// same length, since the system's key and the fallback's are both bound to the process.
void ProtectMemory(void* buffer, size_t length, bool protect) {
  protectionLibrary.Load();
  CryptMemoryFunction function = protect ? protectionLibrary.protect : protectionLibrary.unprotect;
  if (function != nullptr) {
    // Rounds down: 256 bytes are handled whole, while of 100 only the first 96 are passed on.
    // Callers should therefore size their buffers in multiples of 16.
    DWORD blocks = DWORD(length / 16 * 16);  // the system function works in 16-byte blocks
    if (!function(buffer, blocks, 0)) {
      errorHandler.ReportText(protect ? L"CryptProtectMemory failed"
                                      : L"CryptUnprotectMemory failed");
      // The run stops (or, outside one, the process ends); no plain password stays behind.
      SecureZeroMemory(buffer, length);
      errorHandler.Exit(EXIT_FATAL);
    }
    return;
  }
  unsigned char* p = static_cast<unsigned char*>(buffer);
  unsigned key = unsigned(::GetCurrentProcessId()) + 0x5A;
  // XOR undoes itself, so the fallback ignores the direction and a second pass restores the text.
  // Each byte uses the low 8 bits of key + i: a process id of 0x1234 gives the key 0x128E, so the
  // first bytes are combined with 0x8E, 0x8F, 0x90.
  for (size_t i = 0; i < length; ++i) p[i] ^= uint8_t(key + i);
}

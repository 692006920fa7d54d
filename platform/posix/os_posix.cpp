// The POSIX backend, for native builds and tests. Wide names are converted to UTF-8 with
// backslashes turned into slashes; there is no long-path form. The ANSI code page is
// Windows-1252 and the OEM code page 437; errno values are mapped to Windows error codes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"

namespace {

#include "platform/posix/codepages.inc"

// One plain variable for the whole process, not one per thread. Success leaves it as it was, so it
// says something only right after a call that failed and set it.
uint32_t lastError = 0;

// The codes follow Windows, so callers can compare them on either platform. A taken name gives
// 183, not ERR_FILE_EXISTS (80), even when it comes from opening with CREATE_NEW_ONLY.
uint32_t MapErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return os::ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return os::ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return os::ERR_ACCESS_DENIED;
    case EBADF:
      return os::ERR_INVALID_HANDLE;
    case EEXIST:
      return 183;  // ERROR_ALREADY_EXISTS
    case ENOSPC:
      return 112;  // ERROR_DISK_FULL
    case ENOTEMPTY:
      return 145;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

// Must run directly after the failing call, before anything else can change errno. It returns
// false so that a caller can write "call() == 0 || Fail()" as its whole result.
bool Fail() {
  lastError = MapErrno(errno);
  return false;
}

// A wide path as a native UTF-8 path.
struct NativePath {
  // One UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its 2 units), so
  // a path below PATH_UNITS units fits with its terminator.
  char text[PATH_UNITS * 3];
  explicit NativePath(const WChar* path) {
    Utf16ToUtf8(path, text, sizeof(text));
    // Working byte by byte is enough: every byte of a multi-byte UTF-8 sequence is 0x80 or above,
    // so a backslash byte is a real backslash.
    for (char* p = text; *p != 0; ++p)
      if (*p == '\\') *p = '/';
  }
};

// 1970-01-01 counted in 100-ns ticks from 1601-01-01, where FILETIME starts.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr uint64_t kTicksPerSecond = 10000000;

// A FILETIME as seconds since 1970 and the 100-ns rest (0 to 9,999,999), for every 64-bit value.
void SplitFileTime(uint64_t value, int64_t* seconds, int64_t* rest) {
  const uint64_t epoch = uint64_t(kUnixEpochAsFileTime);
  if (value >= epoch) {
    uint64_t since = value - epoch;
    *seconds = int64_t(since / kTicksPerSecond);
    *rest = int64_t(since % kTicksPerSecond);
  } else {
    // Seconds are rounded down, so that the rest stays positive as a timespec needs. One tick
    // before 1970 has before = 1 and gives seconds = -1 and rest = 9,999,999; the outer modulo
    // turns a full 10,000,000 back into 0.
    uint64_t before = epoch - value;  // below 2^57: the negative side never overflows
    *seconds = -int64_t((before + kTicksPerSecond - 1) / kTicksPerSecond);
    *rest = int64_t((kTicksPerSecond - before % kTicksPerSecond) % kTicksPerSecond);
  }
}

// The result is at least 1, since a value of 0 stands for "no time" and would be left out when it
// is set again.
FileTime FromTimespec(const timespec& t) {
  FileTime result;
  int64_t value;
  // A time_t far outside the FILETIME range would overflow the product or the sum; it is then
  // pinned to 1 for the far past or INT64_MAX for the far future.
  if (__builtin_mul_overflow(int64_t(t.tv_sec), int64_t(kTicksPerSecond), &value) ||
      __builtin_add_overflow(value, t.tv_nsec / 100 + kUnixEpochAsFileTime, &value))
    value = t.tv_sec < 0 ? 1 : INT64_MAX;
  result.value = value > 0 ? uint64_t(value) : 1;
  return result;
}

// UTIME_OMIT makes futimens and utimensat leave that one time alone, so a missing time does not
// reset the file's time to 1970.
timespec ToTimespec(const FileTime* time) {
  timespec t{};
  if (time == nullptr || !time->IsSet()) {
    t.tv_nsec = UTIME_OMIT;
    return t;
  }
  // Signed arithmetic on the difference: any 64-bit FILETIME (an NTFS extra field may hold
  // one) gives whole seconds and a remainder without overflow.
  int64_t seconds, rest;
  SplitFileTime(time->value, &seconds, &rest);
  t.tv_sec = time_t(seconds);
  // The rest is at most 9,999,999 ticks, which makes 999,999,900 ns and stays below the limit of
  // one second.
  t.tv_nsec = long(rest * 100);
  return t;
}

// Only the owner's write bit decides about read-only; this is the bit SetFileAttributesOf and
// SetAttributes give back when they clear the attribute.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= ATTRIBUTE_READONLY;
  return attributes;
}

// The stat structure has no creation time, so creationTime carries st_ctim, the last change of the
// inode. A folder's size is given as 0 instead of the size of its directory data.
void FillItem(const char* bareName, const struct stat& st, os::FoundItem& item) {
  Utf8ToUtf16(bareName, item.name, PATH_UNITS);
  item.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  item.attributes = AttributesOf(st);
  item.lastWriteTime = FromTimespec(st.st_mtim);
  item.creationTime = FromTimespec(st.st_ctim);
  item.lastAccessTime = FromTimespec(st.st_atim);
}

// Folds to upper case, one unit to one unit, so a text keeps its length and can be changed in
// place. Units outside the ranges below come back as they are. Example: 0xE9 becomes 0xC9, while
// 0xF7, the division sign, has no upper case and stays.
WChar FoldCase(WChar c) {
  uint16_t u = uint16_t(c);
  if (u >= 'a' && u <= 'z') return WChar(u - 32);
  if (u < 0xE0) return c;
  if (u <= 0xFE && u != 0xF7) return WChar(u - 32);  // Latin-1
  if (u == 0xFF) return WChar(0x178);
  if (u >= 0x100 && u <= 0x17F) {  // Latin Extended-A: mostly pairs
    // In most of this block the capital is even and its small letter follows it (0x101 to 0x100).
    // In these two ranges the capital is odd, so the parity test is turned round (0x13A to 0x139).
    bool oddUpper = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
    if (u == 0x131) return WChar('I');
    if (oddUpper ? (u % 2 == 0) : (u % 2 == 1)) return WChar(u - 1);
    return c;
  }
  // The final sigma 0x3C2 is left out because 0x3A2, 32 below it, is no letter.
  if (u >= 0x3B1 && u <= 0x3C9 && u != 0x3C2) return WChar(u - 32);  // Greek
  if (u >= 0x430 && u <= 0x44F) return WChar(u - 32);                // Cyrillic
  if (u >= 0x450 && u <= 0x45F) return WChar(u - 80);
  return c;
}

// Orders by the folded units as unsigned numbers, not by a language's rules. When one text is the
// start of the other, the shorter one comes first.
int CompareFolded(const WChar* a, size_t na, const WChar* b, size_t nb) {
  for (size_t i = 0; i < na && i < nb; ++i) {
    WChar ca = FoldCase(a[i]), cb = FoldCase(b[i]);
    if (ca != cb) return uint16_t(ca) < uint16_t(cb) ? -1 : 1;
  }
  return na == nb ? 0 : na < nb ? -1 : 1;
}

// A star tries the rest of the mask at every remaining position of the name, its end included. For
// "*.txt" and "a.txt", ".txt" fails at "a" and matches at the dot. The star's inner loop leaves
// only by returning, so the outer loop never goes on after a star.
bool MatchMask(const WChar* mask, const WChar* name) {
  if (StrCmp(mask, W("*.*")) == 0) return true;  // as on Windows: names without a dot too
  for (; *mask != 0; ++mask, ++name) {
    if (*mask == '*') {
      for (;; ++name) {
        if (MatchMask(mask + 1, name)) return true;
        if (*name == 0) return false;
      }
    }
    // A question mark stands for exactly one unit: "a?" matches "ab" but not "a".
    if (*name == 0 || (*mask != '?' && FoldCase(*mask) != FoldCase(*name))) return false;
  }
  return *name == 0;
}

// Searches the table backwards: index i stands for byte 0x80 + i. A character the code page lacks
// becomes a question mark, so the conversion can lose text without telling the caller.
uint8_t WideToByte(const uint16_t* table, WChar c) {
  if (uint16_t(c) < 0x80) return uint8_t(c);
  for (int i = 0; i < 128; ++i)
    if (table[i] == uint16_t(c)) return uint8_t(0x80 + i);
  return '?';
}

// Each byte goes through its Unicode value to one byte of the other code page, so the text keeps
// its length. It ends at a zero byte or after size bytes, whichever comes first, and so needs no
// terminator.
void ConvertBytes(char* text, size_t size, const uint16_t* from, const uint16_t* to) {
  for (size_t i = 0; i < size && text[i] != 0; ++i) {
    uint8_t b = uint8_t(text[i]);
    if (b >= 0x80) text[i] = char(WideToByte(to, WChar(from[b - 0x80])));
  }
}

struct StringEntry {
  unsigned id;
  const char16_t* text;
};
const StringEntry kStrings[] = {
#include "strings.inc"
};

// The state behind the handle of FindFirst. A null dir marks a search for one named item, which
// has nothing more to give; otherwise the open directory belongs to this object until FindClose.
struct Search {
  DIR* dir;
  char folder[PATH_UNITS * 3];
  WChar pattern[PATH_UNITS];
};

// Goes on from where the directory stream stands to the next entry that fits the pattern. The
// entries "." and ".." are not filtered out, so a mask that matches them returns them.
bool ReadMatch(Search* search, os::FoundItem& item) {
  while (dirent* entry = readdir(search->dir)) {
    WChar name[PATH_UNITS];
    Utf8ToUtf16(entry->d_name, name, PATH_UNITS);
    if (!MatchMask(search->pattern, name)) continue;
    char full[PATH_UNITS * 6];
    std::snprintf(full, sizeof(full), "%s/%s", search->folder, entry->d_name);
    struct stat st;
    // A link is described by its target; only when the target cannot be reached does the link
    // describe itself. An entry deleted since readdir fails both calls and is skipped.
    if (stat(full, &st) != 0 && lstat(full, &st) != 0) continue;
    FillItem(entry->d_name, st, item);
    return true;
  }
  lastError = 18;  // ERROR_NO_MORE_FILES
  return false;
}

}  // namespace

namespace os {

uint32_t LastError() {
  return lastError;
}
void SetLastError(uint32_t code) {
  lastError = code;
}

size_t GetCurrentFolder(WChar* buffer, size_t size) {
  char native[PATH_UNITS * 3];
  if (getcwd(native, sizeof(native)) == nullptr) {
    Fail();
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  size_t length = Utf8ToUtf16(native, buffer, size);
  // A result that fills the buffer may have been cut, so it counts as not fitting: with size 10, a
  // length of 8 passes and 9 fails. This failure leaves lastError unchanged.
  if (length + 1 >= size) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return length;
}

bool SetCurrentFolder(const WChar* path) {
  NativePath native(path);
  return chdir(native.text) == 0 || Fail();
}

bool SetEnvironmentValue(const WChar* name, const WChar* value) {
  char nativeName[1024], nativeValue[LINE_UNITS * 3];
  Utf16ToUtf8(name, nativeName, sizeof(nativeName));
  // A null value removes the variable, which is different from setting it to an empty text.
  if (value == nullptr) return unsetenv(nativeName) == 0 || Fail();
  Utf16ToUtf8(value, nativeValue, sizeof(nativeValue));
  return setenv(nativeName, nativeValue, 1) == 0 || Fail();
}

// The rule of the Windows call: "%NAME%" of a defined variable becomes its value; otherwise
// the first percent sign is kept and the scan goes on at the second one.
size_t ExpandEnvironment(const WChar* source, WChar* target, size_t size) {
  if (size == 0) return 0;
  size_t length = 0;
  // Units beyond size - 1 are dropped while the scan goes on, which keeps one unit free for the
  // terminator.
  auto append = [&](const WChar* text, size_t count) {
    for (size_t i = 0; i < count && length + 1 < size; ++i) target[length++] = text[i];
  };
  const WChar* p = source;
  while (*p != 0) {
    const WChar* close = *p == '%' ? StrChr(p + 1, '%') : nullptr;
    // With no second percent sign, or with "%%", there is no name to look up: one unit is copied
    // and the next one is looked at afresh.
    if (close == nullptr || close == p + 1) {
      append(p, 1);
      ++p;
      continue;
    }
    WChar name[1024];
    size_t nameLength = size_t(close - p - 1);
    if (nameLength >= 1024) nameLength = 1023;
    for (size_t i = 0; i < nameLength; ++i) name[i] = p[1 + i];
    name[nameLength] = 0;
    char nativeName[1024 * 3];
    Utf16ToUtf8(name, nativeName, sizeof(nativeName));
    const char* value = getenv(nativeName);
    if (value == nullptr) {
      // The closing percent sign is not copied yet, because it may open the next name. With A
      // undefined and B set to x, "%A%B%" gives "%A" and then, from the second sign on, "x".
      append(p, size_t(close - p));
      p = close;
      continue;
    }
    // No UTF-8 sequence gives more UTF-16 units than it has bytes, so the byte length plus the
    // terminator is enough room.
    size_t valueUnits = strlen(value) + 1;
    WChar* wide = static_cast<WChar*>(malloc(valueUnits * sizeof(WChar)));
    if (wide != nullptr) {
      size_t wideLength = Utf8ToUtf16(value, wide, valueUnits);
      append(wide, wideLength);
      free(wide);
    }
    p = close + 1;
  }
  target[length] = 0;
  return length;
}

size_t GetProgramPath(WChar* buffer, size_t size) {
  char native[PATH_UNITS * 3];
  // readlink writes no terminator, so one byte is held back for it and set by hand.
  ssize_t bytes = readlink("/proc/self/exe", native, sizeof(native) - 1);
  size_t length = 0;
  if (bytes > 0) {
    native[bytes] = 0;
    length = Utf8ToUtf16(native, buffer, size);
  }
  if (bytes <= 0 || length + 1 >= size) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return length;
}

size_t LoadStringResource(unsigned id, WChar* buffer, size_t size) {
  if (size == 0) return 0;
  // Cleared first, so an unknown id leaves an empty text and not the caller's old one.
  buffer[0] = 0;
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) {
      CopyString(buffer, entry.text, size);
      return StrLen(buffer);
    }
  return 0;
}

Handle OpenFile(const WChar* name, unsigned access, unsigned /*share*/, unsigned creation) {
  NativePath native(name);
  // Sharing modes have no counterpart in open, so the share argument has no effect here.
  int flags = (access == (ACCESS_READ | ACCESS_WRITE)) ? O_RDWR
              : (access & ACCESS_WRITE)                ? O_WRONLY
                                                       : O_RDONLY;
  if (creation == CREATE_OR_EMPTY) flags |= O_CREAT | O_TRUNC;
  if (creation == CREATE_NEW_ONLY) flags |= O_CREAT | O_EXCL;  // fails on any link, too
  // Without O_NONBLOCK, opening a FIFO waits for a writer; reads block again afterwards.
  int fd = open(native.text, flags | O_CLOEXEC | (creation == OPEN_EXISTING_FILE ? O_NONBLOCK : 0),
                0666);
  if (fd < 0) {
    Fail();
    return INVALID_HANDLE;
  }
  if (creation == OPEN_EXISTING_FILE) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  // Opening a folder for reading succeeds on POSIX, so it has to be refused here. Opening one for
  // writing already fails with EISDIR, which maps to the same access-denied code.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // folders are no files
    close(fd);
    lastError = ERR_ACCESS_DENIED;
    return INVALID_HANDLE;
  }
  return Handle(fd);
}

// Makes one successful read only, so a pipe may give fewer bytes than asked for. True with *done =
// 0 means the end of the data when count is not 0. A read broken off by a signal is repeated.
bool ReadFile(Handle handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  for (;;) {
    ssize_t n = read(int(handle), buffer, count);
    if (n >= 0) {
      *done = uint32_t(n);
      return true;
    }
    if (errno != EINTR) return Fail();
  }
}

bool WriteFile(Handle handle, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  const char* p = static_cast<const char*>(buffer);
  // write may take only part of the data, so the loop goes on behind what is done. After a failure
  // *done still tells how many bytes went out.
  while (*done < count) {
    ssize_t n = write(int(handle), p + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    *done += uint32_t(n);
  }
  return true;
}

bool SetFilePosition(Handle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  // Indexed by SeekOrigin, so the order must stay that of its values 0, 1 and 2.
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t result = lseek(int(handle), off_t(offset), whence[origin]);
  if (result < 0) return Fail();
  *position = int64_t(result);
  return true;
}

// Cuts or extends the file to the current position, so the caller moves there with SetFilePosition
// first.
bool SetEndOfFile(Handle handle) {
  off_t position = lseek(int(handle), 0, SEEK_CUR);
  return (position >= 0 && ftruncate(int(handle), position) == 0) || Fail();
}

bool CloseFile(Handle handle) {
  return close(int(handle)) == 0 || Fail();
}

// Here "notes.txt." and "notes.txt" are two different files.
bool NamesLoseTrailingDots() {
  return false;
}

bool IsCharDeviceOrPipe(Handle handle) {
  struct stat st;
  return fstat(int(handle), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

bool IsRegularFile(Handle handle) {
  struct stat st;
  return fstat(int(handle), &st) == 0 && S_ISREG(st.st_mode);
}

bool SetFileAttributesOf(Handle handle, uint32_t attributes) {
  struct stat st;
  if (fstat(int(handle), &st) != 0) return Fail();
  mode_t old = st.st_mode & 07777;
  // Read-only takes the write bit from everyone, but clearing it gives it back to the owner alone:
  // 0664 becomes 0444 and then 0644. The other attributes have no mode bit and are ignored.
  mode_t mode = (attributes & ATTRIBUTE_READONLY) ? old & ~mode_t(0222) : old | S_IWUSR;
  // An unchanged mode skips fchmod, which would fail for a file the process does not own.
  return mode == old || fchmod(int(handle), mode) == 0 || Fail();
}

bool SetFileTimes(Handle handle, const FileTime* modified, const FileTime* /*created*/,
                  const FileTime* accessed) {
  // futimens expects the access time first and the modification time second. POSIX has no call to
  // set a creation time, so that argument is ignored.
  timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
  return futimens(int(handle), times) == 0 || Fail();
}

Handle OpenFolder(const WChar* path) {
  NativePath native(path);
  // Without O_NOFOLLOW, links in this path are followed, unlike in OpenFolderAt: this is the
  // starting folder the caller chose.
  int fd = open(native.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail();
  return fd < 0 ? INVALID_HANDLE : Handle(fd);
}

Handle OpenFolderAt(Handle folder, const WChar* name, bool create, bool* made) {
  NativePath native(name);
  if (made != nullptr) *made = false;
  // Takes two rounds at most: open, make the folder if it is missing, and open again. If the
  // second open finds nothing either, tried ends the loop with an error.
  for (bool tried = false;; tried = true) {
    // O_NOFOLLOW refuses a link as the last part; the name has no other part.
    int fd = openat(int(folder), native.text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Handle(fd);
    int error = errno;
    if (error == ELOOP || error == ENOTDIR) {  // a link, or no folder
      lastError = ERR_ACCESS_DENIED;
      return INVALID_HANDLE;
    }
    if (error != ENOENT || !create || tried) {
      Fail();
      return INVALID_HANDLE;
    }
    // mkdirat gives no handle, so the new folder is opened by the next round with the same link
    // checks. EEXIST means someone else made the name in between; the next round then decides
    // whether it is a real folder, and *made stays false.
    if (mkdirat(int(folder), native.text, 0777) == 0) {
      if (made != nullptr) *made = true;
    } else if (errno != EEXIST) {
      Fail();
      return INVALID_HANDLE;
    }
  }
}

Handle CreateFileAt(Handle folder, const WChar* name, unsigned access, unsigned /*share*/) {
  NativePath native(name);
  int flags = (access == (ACCESS_READ | ACCESS_WRITE)) ? O_RDWR
              : (access & ACCESS_WRITE)                ? O_WRONLY
                                                       : O_RDONLY;
  // O_EXCL lets this succeed only for a file it has just made, so the folder check of OpenFile is
  // not needed.
  int fd =
      openat(int(folder), native.text, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) Fail();
  return fd < 0 ? INVALID_HANDLE : Handle(fd);
}

bool DeleteFileAt(Handle folder, const WChar* name) {
  NativePath native(name);
  // The flags of 0 make unlinkat refuse a folder. Permission comes from the folder, not from the
  // file's mode, so a read-only file needs no change first.
  return unlinkat(int(folder), native.text, 0) == 0 || Fail();
}

bool ReplaceFileAt(Handle folder, const WChar* from, const WChar* to) {
  NativePath nativeFrom(from), nativeTo(to);
  // A rename needs no write permission on the old file: its mode, which its other names
  // share, stays as it is. A file never replaces a folder (EISDIR, access denied as on
  // Windows); a link there is replaced itself.
  return renameat(int(folder), nativeFrom.text, int(folder), nativeTo.text) == 0 || Fail();
}

bool MoveNewFileAt(Handle folder, const WChar* from, const WChar* to) {
  NativePath nativeFrom(from), nativeTo(to);
  // Where the file system cannot refuse to replace (EINVAL), the move fails and nothing moves.
  return renameat2(int(folder), nativeFrom.text, int(folder), nativeTo.text, RENAME_NOREPLACE) ==
             0 ||
         Fail();
}

bool NameTakenAt(Handle folder, const WChar* name) {
  NativePath native(name);
  struct stat st;
  // Any error but "not found" counts as taken, so a name that cannot be examined is not reported
  // as free. A link whose target is missing is taken as well.
  return fstatat(int(folder), native.text, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool SetAttributesAt(Handle folder, const WChar* name, uint32_t attributes) {
  NativePath native(name);
  // Read access is enough, since fchmod asks for ownership and not for a writable handle.
  // O_NONBLOCK keeps a FIFO of that name from holding up the open.
  int fd = openat(int(folder), native.text, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  bool set = SetFileAttributesOf(Handle(fd), attributes);
  close(fd);
  return set;
}

bool DosDateTimeToFileTime(uint16_t date, uint16_t time, FileTime* local) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The date holds 7 bits of year from 1980, 4 of month and 5 of day: 0x5A21 is 45, 1 and 1, or
  // 2025-01-01. The time counts seconds in steps of two.
  int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The bit fields can hold more than a date allows, such as month 0 in an all-zero date or 30
  // double seconds (60), so they are checked before kDays is indexed.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  if (day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // Days since 1970-01-01 of the civil date (proleptic Gregorian).
  int y = month <= 2 ? year - 1 : year;
  int era = y / 400, yoe = y - era * 400;
  // The year is counted from March, so the leap day falls at its end and needs no special case. 1
  // March gives 0; 1 January, month 10 in this count, gives (1530 + 2) / 5 = 306.
  int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  // 146097 is the number of days in 400 years, and 719468 moves the start to 1970. For 2025-01-01,
  // y is 2024, era 5, yoe 24 and doy 306: 730485 + 8760 + 6 - 0 + 306 - 719468 = 20089 days.
  int64_t days = int64_t(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  local->value = uint64_t(seconds * 10000000 + kUnixEpochAsFileTime);
  return true;
}

bool LocalFileTimeToFileTime(const FileTime* local, FileTime* utc) {
  int64_t seconds, rest;
  SplitFileTime(local->value, &seconds, &rest);
  time_t asUtc = time_t(seconds);
  struct tm fields;
  // gmtime_r only splits the value into date and clock fields without moving it; mktime then reads
  // those fields as local time. One hour east of UTC, 12:00 comes out as 11:00.
  if (gmtime_r(&asUtc, &fields) == nullptr) return false;
  // -1 lets mktime find out whether daylight saving holds on that date; the 0 left by gmtime_r
  // would claim standard time.
  fields.tm_isdst = -1;
  time_t real = mktime(&fields);
  if (real == time_t(-1)) return false;
  int64_t ticks;
  // The part below a second goes round the calendar functions and is added back here. The checks
  // refuse dates too far off for 64 bits, and *utc is written only on success.
  if (__builtin_mul_overflow(int64_t(real), int64_t(kTicksPerSecond), &ticks) ||
      __builtin_add_overflow(ticks, rest + kUnixEpochAsFileTime, &ticks))
    return false;
  utc->value = uint64_t(ticks);
  return true;
}

// A result that is not null belongs to the caller, who must give it to FindClose, also for a
// single named item.
void* FindFirst(const WChar* mask, FoundItem& item) {
  WChar folder[PATH_UNITS];
  GetFilePath(mask, folder, PATH_UNITS);
  const WChar* pattern = PointToName(mask);
  // A mask without a folder part searches the current folder.
  NativePath nativeFolder(folder[0] != 0 ? folder : W("."));
  if (!IsWildcard(pattern)) {  // one named item: no directory scan
    NativePath native(mask);
    struct stat st;
    if (pattern[0] == 0 || (stat(native.text, &st) != 0 && lstat(native.text, &st) != 0)) {
      Fail();
      return nullptr;
    }
    char bare[PATH_UNITS * 3];
    Utf16ToUtf8(pattern, bare, sizeof(bare));
    FillItem(bare, st, item);
    // The null dir tells FindNext that this one item was all there is.
    return new Search{nullptr, {}, {}};
  }
  DIR* dir = opendir(nativeFolder.text);
  if (dir == nullptr) {
    Fail();
    return nullptr;
  }
  auto* search = new Search{dir, {}, {}};
  std::snprintf(search->folder, sizeof(search->folder), "%s", nativeFolder.text);
  CopyString(search->pattern, pattern, PATH_UNITS);
  // A folder without a match gives no handle, so the search is closed here and the caller has
  // nothing to free; lastError stays 18.
  if (!ReadMatch(search, item)) {
    FindClose(search);
    return nullptr;
  }
  return search;
}

bool FindNext(void* handle, FoundItem& item) {
  auto* search = static_cast<Search*>(handle);
  if (search->dir == nullptr) {
    lastError = 18;
    return false;
  }
  return ReadMatch(search, item);
}

void FindClose(void* handle) {
  auto* search = static_cast<Search*>(handle);
  // A search for one named item has no directory to close, only its object to free.
  if (search->dir != nullptr) closedir(search->dir);
  delete search;
}

}  // namespace os

// ---- File-system operations (no long-path form here) ----

bool MakeLongPath(const WChar*, WChar*, size_t) {
  return false;
}

uint32_t GetAttributes(const WChar* path) {
  NativePath native(path);
  struct stat st;
  // Follows links, so a link whose target is gone has no attributes here.
  if (stat(native.text, &st) != 0) {
    Fail();
    return INVALID_FILE_ATTRIBUTES_VALUE;
  }
  return AttributesOf(st);
}

bool SetAttributes(const WChar* path, uint32_t attributes) {
  NativePath native(path);
  struct stat st;
  if (stat(native.text, &st) != 0) return Fail();
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
  // Changes the target when path is a link, where SetAttributesAt refuses one.
  return chmod(native.text, mode) == 0 || Fail();
}

bool DeleteFileByName(const WChar* path) {
  NativePath native(path);
  return unlink(native.text) == 0 || Fail();
}

bool CreateFolder(const WChar* path) {
  NativePath native(path);
  return mkdir(native.text, 0777) == 0 || Fail();
}

bool RemoveFolder(const WChar* path) {
  NativePath native(path);
  return rmdir(native.text) == 0 || Fail();
}

bool RenameFile(const WChar* from, const WChar* to) {
  NativePath nativeFrom(from), nativeTo(to);
  struct stat st;
  // rename would silently replace an existing file. lstat also finds a link whose target is
  // missing, so that name counts as taken too.
  if (lstat(nativeTo.text, &st) == 0) {  // like Windows: never replace
    lastError = 183;
    return false;
  }
  return rename(nativeFrom.text, nativeTo.text) == 0 || Fail();
}

bool ReplaceFileByName(const WChar* from, const WChar* to) {
  NativePath nativeFrom(from), nativeTo(to);
  struct stat st;
  // The check is also needed when from is a folder: rename would put it in place of an empty
  // folder.
  if (lstat(nativeTo.text, &st) == 0 && S_ISDIR(st.st_mode)) {  // like Windows: files only
    lastError = os::ERR_ACCESS_DENIED;
    return false;
  }
  return rename(nativeFrom.text, nativeTo.text) == 0 || Fail();
}

bool FreeSpaceAt(const WChar* path, uint64_t* bytes) {
  NativePath native(path);
  struct statvfs fs;
  if (statvfs(native.text, &fs) != 0) return Fail();
  *bytes = uint64_t(fs.f_bavail) * fs.f_frsize;
  return true;
}

bool IsLinkOrReparsePoint(const WChar* path) {
  NativePath native(path);
  struct stat st;
  return lstat(native.text, &st) == 0 && S_ISLNK(st.st_mode);
}

void SetTimesByName(const WChar* path, const FileTime* modified, const FileTime* /*created*/,
                    const FileTime* accessed) {
  NativePath native(path);
  timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
  // There is no result to return, so a failure shows only in lastError. The flags of 0 follow a
  // link to its target.
  if (utimensat(AT_FDCWD, native.text, times, 0) != 0) Fail();
}

void GetFullPath(const WChar* path, WChar* buffer, size_t size) {
  if (path == nullptr || path[0] == 0) {
    if (size > 0) buffer[0] = 0;
    return;
  }
  // The result is built in a local buffer because buffer may be path itself, and writing there
  // directly would destroy the input.
  WChar full[PATH_UNITS];
  if (IsPathSeparator(path[0])) {
    CopyString(full, path, PATH_UNITS);
  } else {
    if (os::GetCurrentFolder(full, PATH_UNITS) == 0) {
      // Without a current folder the path is handed back as given; the copy is skipped when it
      // would be onto itself.
      if (buffer != path) CopyString(buffer, path, size);
      return;
    }
    AppendString(full, W("/"), PATH_UNITS);
    AppendString(full, path, PATH_UNITS);
  }
  UnixSlashToDos(full, nullptr, 0);
  for (WChar* p = full; *p != 0; ++p)
    if (*p == '\\') *p = '/';
  CopyString(buffer, full, size);
}

// ---- Locale-dependent string operations ----

int CompareNoCase(const WChar* a, const WChar* b) {
  // The lengths include the terminators, so for "ab" and "abc" the 0 meets the folded "C" and
  // decides for -1.
  return CompareFolded(a, StrLen(a) + 1, b, StrLen(b) + 1);
}

int CompareNoCaseN(const WChar* a, const WChar* b, size_t n) {
  size_t la = StrLen(a) + 1, lb = StrLen(b) + 1;
  // Each side is limited to n units or its end, terminator included: "abcX" and "abcY" are equal
  // for n = 3. Both texts need a terminator even so, as StrLen runs over the whole text.
  return CompareFolded(a, la < n ? la : n, b, lb < n ? lb : n);
}

WChar UpperChar(WChar c) {
  return FoldCase(c);
}

void UpperString(WChar* text) {
  for (; *text != 0; ++text) *text = FoldCase(*text);
}

bool WideToAnsi(const WChar* source, char* target, size_t size) {
  if (size == 0) return false;
  size_t i = 0;
  for (; source[i] != 0; ++i) {
    // A text that is too long is cut and reported: "abcd" with size 4 leaves "abc" and gives
    // false. A character turned into a question mark is no failure.
    if (i + 1 >= size) {
      target[size - 1] = 0;
      return false;
    }
    target[i] = char(WideToByte(kAnsiHigh, source[i]));
  }
  target[i] = 0;
  return true;
}

namespace {
// Bytes to UTF-16 through the table of a single-byte code page (ASCII below 0x80).
bool BytesToWide(const char* source, WChar* target, size_t size, const uint16_t* high) {
  if (size == 0) return false;
  size_t i = 0;
  for (; source[i] != 0; ++i) {
    if (i + 1 >= size) {
      target[size - 1] = 0;
      return false;
    }
    // char may be signed, so without the cast a byte from 0x80 up would be negative and index
    // before the table.
    uint8_t b = uint8_t(source[i]);
    target[i] = b < 0x80 ? WChar(b) : WChar(high[b - 0x80]);
  }
  target[i] = 0;
  return true;
}
}  // namespace

bool AnsiToWide(const char* source, WChar* target, size_t size) {
  return BytesToWide(source, target, size, kAnsiHigh);
}
bool OemToWide(const char* source, WChar* target, size_t size) {
  return BytesToWide(source, target, size, kOemHigh);
}

void CharToOemBuffer(char* text, size_t size) {
  // A character that only the ANSI page has becomes a question mark, so converting back with
  // OemToCharBuffer need not restore the text.
  ConvertBytes(text, size, kAnsiHigh, kOemHigh);
}
void OemToCharBuffer(char* text, size_t size) {
  ConvertBytes(text, size, kOemHigh, kAnsiHigh);
}

// ---- Password protection: no system memory encryption here, only the process scramble ----

void ProtectMemory(void* buffer, size_t length, bool /*protect*/) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  // XOR undoes itself, so the same call scrambles and restores, and calls must come in pairs
  // whatever protect says. The key depends on the process id and on the position from buffer's
  // start: the same process must pass the same start again, and a forked child cannot restore the
  // data. With id 1000 the key is 1090, so the first byte is XORed with 66 and the second with 67.
  unsigned key = unsigned(getpid()) + 0x5A;
  for (size_t i = 0; i < length; ++i) p[i] ^= uint8_t(key + i);
}

// File over the raw handles of the backend: the open/create rules with the long-path retry,
// the read retries, the write retry question, and the reports that stop a run.
#include "platform/file.h"

#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/strutil.h"

File::~File() {
  if (handle == os::INVALID_HANDLE) return;
  // Never report here: the destructor is how a stopped run drops its files.
  os::CloseFile(handle);
  handle = os::INVALID_HANDLE;
  if (!created) return;
  if (folder != os::INVALID_HANDLE)
    os::DeleteFileAt(folder, PointToName(name));
  else
    DeleteFileByName(name);
}

os::Handle File::OpenHandle(const WChar* fileName, unsigned access, unsigned share,
                            unsigned creation) {
  os::Handle h = os::OpenFile(fileName, access, share, creation);
  if (h == os::INVALID_HANDLE) {
    WChar longName[PATH_UNITS];
    if (MakeLongPath(fileName, longName, PATH_UNITS))
      h = os::OpenFile(longName, access, share, creation);
  }
  return h;
}

void File::RememberName(const WChar* fileName) {
  CopyString(name, fileName, PATH_UNITS);
}

bool File::Open(const WChar* fileName, int mode) {
  unsigned access = (mode & WriteOnly) != 0 ? os::ACCESS_WRITE
                    : (mode & Update) != 0  ? os::ACCESS_READ | os::ACCESS_WRITE
                                            : os::ACCESS_READ;
  unsigned share = (mode & ShareWrite) != 0 ? os::SHARE_READ_WRITE : os::SHARE_READ;
  os::Handle h = OpenHandle(fileName, access, share, os::OPEN_EXISTING_FILE);
  created = false;
  if (h == os::INVALID_HANDLE) return false;
  handle = h;
  RememberName(fileName);
  return true;
}

bool File::Create(const WChar* fileName, int mode) {
  unsigned access = (mode & WriteOnly) != 0 ? os::ACCESS_WRITE : os::ACCESS_READ | os::ACCESS_WRITE;
  unsigned share = (mode & ShareRead) != 0 ? os::SHARE_READ : os::SHARE_NONE;
  os::Handle h = OpenHandle(fileName, access, share,
                            (mode & NewOnly) != 0 ? os::CREATE_NEW_ONLY : os::CREATE_OR_EMPTY);
  created = true;
  folder = os::INVALID_HANDLE;
  RememberName(fileName);
  if (h == os::INVALID_HANDLE) return false;
  handle = h;
  return true;
}

bool File::CreateIn(os::Handle inFolder, const WChar* path, int mode) {
  unsigned access = (mode & WriteOnly) != 0 ? os::ACCESS_WRITE : os::ACCESS_READ | os::ACCESS_WRITE;
  unsigned share = (mode & ShareRead) != 0 ? os::SHARE_READ : os::SHARE_NONE;
  os::Handle h = os::CreateFileAt(inFolder, PointToName(path), access, share);
  created = true;
  folder = inFolder;
  RememberName(path);
  if (h == os::INVALID_HANDLE) return false;
  handle = h;
  return true;
}

bool File::NameTaken() {
  uint32_t error = os::LastError();
  return error == os::ERR_FILE_EXISTS || error == os::ERR_ALREADY_EXISTS;
}

bool File::Close() {
  if (handle == os::INVALID_HANDLE) return true;
  bool closed = os::CloseFile(handle);
  handle = os::INVALID_HANDLE;
  if (closed) return true;
  errorHandler.CloseError(name);
  return false;
}

FileRead File::Read(void* buffer, uint32_t count) {
  if (errorHandler.Stopped()) return {0, false};
  uint32_t done = 0;
  if (os::ReadFile(handle, buffer, count, &done)) return {done, true};
  if (os::IsCharDeviceOrPipe(handle) && count > 20000) return Read(buffer, 20000);
  if (count > 0x8000 && os::LastError() == os::ERR_LOCK_VIOLATION) return Read(buffer, 0x8000);
  errorHandler.ReadError(name);
  return {0, false};
}

bool File::Write(const void* buffer, uint32_t count) {
  if (errorHandler.Stopped()) return false;
  if (count == 0) return true;
  for (;;) {
    uint32_t done = 0;
    if (os::WriteFile(handle, buffer, count, &done)) return true;
    if (!errorHandler.AskWriteRetry(name)) {
      errorHandler.WriteError(name);
      return false;
    }
    if (done > 0 && done < count) Seek(Tell() - int64_t(done), os::SEEK_FROM_START);
    if (errorHandler.Stopped()) return false;  // the position could not be set back
  }
}

void File::Seek(int64_t offset, os::SeekOrigin origin) {
  if (handle == os::INVALID_HANDLE) return;
  if (offset < 0 && origin == os::SEEK_FROM_CURRENT) {
    offset += Tell();
    origin = os::SEEK_FROM_START;
  } else if (offset < 0 && origin == os::SEEK_FROM_END) {
    offset += FileLength();
    origin = os::SEEK_FROM_START;
  }
  int64_t position;
  if (!os::SetFilePosition(handle, offset, origin, &position)) errorHandler.SeekError(name);
}

int64_t File::Tell() {
  int64_t position = 0;
  if (handle == os::INVALID_HANDLE ||
      !os::SetFilePosition(handle, 0, os::SEEK_FROM_CURRENT, &position))
    errorHandler.SeekError(name);
  return position;
}

int64_t File::FileLength() {
  int64_t saved = Tell();
  struct Restore {
    File& file;
    int64_t position;
    ~Restore() {
      int64_t ignored;
      os::SetFilePosition(file.handle, position, os::SEEK_FROM_START, &ignored);
    }
  } restore{*this, saved};
  Seek(0, os::SEEK_FROM_END);
  return Tell();
}

bool File::Truncate() {
  return os::SetEndOfFile(handle);
}

bool File::SetTimes(const FileTime* modified, const FileTime* created, const FileTime* accessed) {
  return os::SetFileTimes(handle, modified, created, accessed);
}

bool File::SetAttributes(uint32_t attributes) {
  return handle != os::INVALID_HANDLE && os::SetFileAttributesOf(handle, attributes);
}

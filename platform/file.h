// File: the one class through which files are read and written. It wraps one handle, works
// with 64-bit positions and retries a failed open or create once with the long-path form of
// the name. Read, write, seek and close failures are reported through the error handler,
// which stops the run (platform/error.h). Read and Write return whether they worked, and the
// caller checks: a failed one reads or writes nothing more, and while the stop is raised every
// Read and Write fails at once. A failed Open or Create only returns false.
#pragma once

#include <cstdint>

#include "platform/os.h"
#include "platform/wide.h"

// 100-nanosecond intervals since 1601-01-01 UTC (a Windows FILETIME); 0 means "not set".
struct FileTime {
  uint64_t value = 0;
  void Set(const FileTime& other) { value = other.value; }
  void CopyTo(FileTime& other) const { other.value = value; }
  void Clear() { value = 0; }
  bool IsSet() const { return value != 0; }
};

// What a Read gives: the bytes read (fewer than asked at the end of the file), and ok false
// when the read failed (reported, the run stopped) or a failure had already stopped it.
struct [[nodiscard]] FileRead {
  uint32_t count;
  bool ok;
};

class File {
 public:
  // Mode flags for Open and Create.
  static constexpr int Update = 1;      // Open: read and write access
  static constexpr int WriteOnly = 2;   // write access only
  static constexpr int ShareWrite = 4;  // Open: others may also write
  static constexpr int ShareRead = 8;   // Create: others may read
  static constexpr int NewOnly = 16;    // Create: fails when anything has the name

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes a handle still held without reporting; a file made by Create is then deleted.
  virtual ~File();
  virtual FileRead Read(void* buffer, uint32_t count);
  virtual void Seek(int64_t offset, os::SeekOrigin origin);
  virtual int64_t Tell();

  bool Open(const WChar* fileName, int mode);
  bool Create(const WChar* fileName, int mode);
  // Creates the last part of path new (NewOnly is implied) in folder, a folder held open
  // (os::OpenFolderAt): never through a link. path is the name messages give; folder stays
  // the caller's and must stay open while this File may delete what it made.
  bool CreateIn(os::Handle folder, const WChar* path, int mode);
  // Whether the last Create with NewOnly failed because the name was taken.
  static bool NameTaken();
  // False when closing failed (reported; the handle is gone either way).
  bool Close();
  // False when the write failed (reported, the run stopped) or a failure had already stopped
  // it: the bytes were not (all) written.
  [[nodiscard]] bool Write(const void* buffer, uint32_t count);
  int64_t FileLength();
  bool Truncate();
  bool SetTimes(const FileTime* modified, const FileTime* created, const FileTime* accessed);
  // Through the handle: no second look-up of the name (the handle needs write access).
  bool SetAttributes(uint32_t attributes);

  bool IsOpened() const { return handle != os::INVALID_HANDLE; }
  const WChar* GetName() const { return name; }
  os::Handle GetHandle() const { return handle; }

 private:
  os::Handle OpenHandle(const WChar* fileName, unsigned access, unsigned share, unsigned creation);
  void RememberName(const WChar* fileName);

  os::Handle handle = os::INVALID_HANDLE;
  os::Handle folder = os::INVALID_HANDLE;  // where CreateIn made the file
  bool created = false;
  WChar name[PATH_UNITS] = {};
};

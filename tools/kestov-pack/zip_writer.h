// ZipWriter: writes a ZIP archive behind whatever the output file already holds (the module),
// with every stored offset counted from the start of the file. Entries are Deflate, LZMA or
// stored (as the compression setting chooses),
// names are UTF-8 with flag bit 11, times go into an NTFS extra field, and Zip64 records are
// added for any size, offset or count that a signed 32-bit reader could misread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <utility>

#include "tools/kestov-pack/pack_error.h"

// 100-nanosecond intervals since 1601-01-01 UTC; 0 when unknown.
struct NtfsTimes {
  uint64_t modified = 0;
  uint64_t accessed = 0;
  uint64_t created = 0;
};

// What the writer needs to know about one entry before its data is written.
struct EntryInfo {
  std::string name;  // UTF-8, "/" separators, a folder ends with "/"
  bool isFolder = false;
  uint64_t size = 0;  // uncompressed size announced for the local header
  NtfsTimes times;
  uint32_t dosAttributes = 0;  // FILE_ATTRIBUTE_* low byte
};

// One central directory record. The writer adds the Zip64 field itself when a size or the
// offset needs it; extra holds the other extra fields.
struct CentralRecord {
  uint16_t versionMadeBy = 63;  // 6.3, MS-DOS attributes
  uint16_t versionNeeded = 20;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosTime = 0;  // date high, time low 16 bits
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint64_t localOffset = 0;  // from the start of the file
  std::string name;          // as stored
  std::vector<uint8_t> extra;
  std::vector<uint8_t> comment;
  bool isFolder = false;
};

// How entries are compressed. Auto takes LZMA where it makes the entry smaller than Deflate
// by at least a hundredth (and 64 bytes), else Deflate; entries that no method makes smaller
// are stored whatever the choice. level is the method's (DEFAULT_LEVEL: its default); Auto
// gives it to LZMA and leaves Deflate at its default.
enum class PackMethod { Deflate, Lzma, Store, Auto };
struct Compression {
  PackMethod method = PackMethod::Deflate;
  int level = -1;
};

// Above this a value gets Zip64 treatment: readers that take 32-bit fields as signed still
// read such archives right.
constexpr uint64_t ZIP32_LIMIT = 0x7FFFFFFF;

// The output file, positioned by 64-bit offsets on both platforms. Write failures throw.
class OutputFile {
 public:
  OutputFile(FILE* file, std::string name) : file(file), name(std::move(name)) {}
  void Write(const void* data, size_t size);
  uint64_t Tell();
  void Seek(uint64_t position);

 private:
  FILE* file;
  std::string name;
};

// Gives the data of one entry in pieces; a failing input throws PackError.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // Reads up to size bytes; 0 at the end of the data.
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
  // Starts over from the first byte (when compression did not pay and the entry is written
  // again stored).
  virtual void Rewind() = 0;
};

// Told the bytes of input consumed so far, for the progress bar.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Advance(uint64_t bytes) = 0;
};

class ZipWriter {
 public:
  // zip64Limit: values above it get Zip64 treatment (tests lower it to reach Zip64 with small
  // archives).
  explicit ZipWriter(OutputFile& out, uint64_t zip64Limit = ZIP32_LIMIT,
                     Compression compression = {})
      : out(out), limit(zip64Limit), compression(compression) {}
  // Writes one entry: compressed as the setting says when that makes it smaller, else
  // stored. data is null for folders.
  void AddEntry(const EntryInfo& info, EntrySource* data, ProgressSink* progress);
  // Copies length bytes of already encoded local records from source, then takes their
  // central records (localOffset as it will be in the output).
  void CopyRecords(FILE* source, uint64_t sourceOffset, uint64_t length, ProgressSink* progress);
  void AddCentralRecord(CentralRecord record) { records.push_back(std::move(record)); }
  // Writes the central directory and the end records with the comment (at most 65535 bytes).
  void Finish(const std::string& comment);

  // Files added from now on are encrypted with AES-256 (AE-2), each with a salt of its own.
  void SetPassword(std::string text) { password = std::move(text); }

  uint64_t Position() { return out.Tell(); }
  const std::vector<CentralRecord>& Records() const { return records; }

 private:
  OutputFile& out;
  uint64_t limit;
  std::string password;
  Compression compression;
  std::vector<CentralRecord> records;
};

// DOS date and time (local time) of an NTFS time; 1980-01-01 for earlier or unknown times.
uint32_t NtfsToDosTime(uint64_t ntfs);

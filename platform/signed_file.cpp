// The end of the signed part of a PE file: the file position of its certificate table, read from
// the security entry (index 4) of the optional header's data directory.
#include "platform/signed_file.h"

#include "platform/file.h"

namespace {

// The PE headers of any module we build sit well inside this many first bytes.
constexpr uint32_t kHeaderBytes = 4096;
constexpr uint32_t kSecurityEntry = 4;
constexpr uint32_t kCertificateHeaderBytes = 8;  // length, revision, type

uint32_t Load16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Load32(const uint8_t* p) {
  return Load16(p) | Load16(p + 2) << 16;
}

}  // namespace

SearchEnd FindSearchEndInHeader(const uint8_t* header, uint32_t headerLength, int64_t fileLength) {
  const SearchEnd whole = {SignedEnd::Whole, fileLength};
  if (headerLength < 64 || header[0] != 'M' || header[1] != 'Z') return whole;
  uint32_t pe = Load32(header + 0x3C);
  // The signature "PE\0\0", then the 20 bytes of the file header.
  if (pe > headerLength || headerLength - pe < 24) return whole;
  if (header[pe] != 'P' || header[pe + 1] != 'E' || header[pe + 2] != 0 || header[pe + 3] != 0)
    return whole;
  uint32_t optionalSize = Load16(header + pe + 20);
  uint32_t optional = pe + 24;
  if (headerLength - optional < optionalSize || optionalSize < 2) return whole;
  uint32_t magic = Load16(header + optional);
  uint32_t countAt, directoryAt;
  if (magic == 0x10B) {  // PE32
    countAt = 92;
    directoryAt = 96;
  } else if (magic == 0x20B) {  // PE32+
    countAt = 108;
    directoryAt = 112;
  } else {
    return whole;
  }
  uint32_t entryAt = directoryAt + 8 * kSecurityEntry;
  if (optionalSize < entryAt + 8 || Load32(header + optional + countAt) <= kSecurityEntry)
    return whole;
  uint32_t tableOffset = Load32(header + optional + entryAt);
  uint32_t tableSize = Load32(header + optional + entryAt + 4);
  if (tableOffset == 0 && tableSize == 0) return whole;

  // A table must lie behind the headers, hold at least one certificate header, and end
  // inside the file.
  const SearchEnd inconsistent = {SignedEnd::Inconsistent, 0};
  int64_t headersEnd = int64_t(optional) + optionalSize;
  if (int64_t(tableOffset) < headersEnd || tableSize < kCertificateHeaderBytes) return inconsistent;
  if (int64_t(tableOffset) + int64_t(tableSize) > fileLength) return inconsistent;
  return {SignedEnd::BeforeTable, int64_t(tableOffset)};
}

SearchEnd FindSearchEnd(File& file, int64_t fileLength) {
  uint8_t header[kHeaderBytes];
  file.Seek(0, os::SEEK_FROM_START);
  uint32_t got = 0;
  while (got < kHeaderBytes) {
    FileRead done = file.Read(header + got, kHeaderBytes - got);
    if (!done.ok || done.count == 0) break;
    got += done.count;
  }
  return FindSearchEndInHeader(header, got, fileLength);
}

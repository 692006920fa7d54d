// Header records and extra fields: the central and local file headers, the extra fields the
// engine understands (Zip64, NTFS times, Unicode path, AES, strong encryption), the method and
// version test, and the DOS time of the headers.
#include <cstdlib>
#include <cstring>

#include "codec/crc32.h"
#include "codec/zipaes.h"
#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"

namespace {

constexpr uint16_t FIELD_ZIP64 = 0x0001;
constexpr uint16_t FIELD_NTFS = 0x000A;
constexpr uint16_t FIELD_UNIX = 0x000D;  // times, ids, then a link's target or device numbers
constexpr uint16_t FIELD_STRONG_ENCRYPTION = 0x0017;
constexpr uint16_t FIELD_UNICODE_PATH = 0x7075;

// Walks the fields of an extra field: calls visit(field, dataSize) for each complete field and
// stops at the first one whose size runs past the end, or when visit gives false.
template <class Visit>
void WalkExtra(const uint8_t* extra, uint32_t length, Visit visit) {
  if (extra == nullptr) return;
  uint32_t pos = 0;
  while (length - pos >= 4) {
    const uint8_t* field = extra + pos;
    uint32_t dataSize = Load16(field + 2);
    if (dataSize > length - pos - 4) return;
    if (!visit(Load16(field), field, dataSize)) return;
    pos += 4 + dataSize;
  }
}

}  // namespace

uint64_t DosToFileTime(uint16_t date, uint16_t time) {
  FileTime local, utc;
  if (!os::DosDateTimeToFileTime(date, time, &local)) return 0;
  if (!os::LocalFileTimeToFileTime(&local, &utc)) return 0;
  return utc.value;
}

EngineCode ReadCentralHeader(ExtractRun& run) {
  uint8_t h[42];
  if (ReadArchiveBytes(run, h, sizeof(h)) < sizeof(h)) return ER_END_OF_ARCHIVE;
  CentralHeader& c = run.centralHeader;
  c.madeByVersion = h[0];
  c.madeByHost = h[1];
  c.neededVersion = h[2];
  c.neededHost = h[3];
  c.flags = Load16(h + 4);
  c.method = Load16(h + 6);
  c.dosTime = Load16(h + 8);
  c.dosDate = Load16(h + 10);
  c.crc = Load32(h + 12);
  c.compressedSize = Load32(h + 16);
  c.uncompressedSize = Load32(h + 20);
  c.nameLength = Load16(h + 24);
  c.extraLength = Load16(h + 26);
  c.commentLength = Load16(h + 28);
  c.diskNumber = Load16(h + 30);
  c.externalAttributes = Load32(h + 34);
  c.localHeaderOffset = Load32(h + 38);
  if (c.compressedSize == 0xFFFFFFFF || c.uncompressedSize == 0xFFFFFFFF) run.zip64Seen = true;
  run.method = c.method;
  run.entry->hostSystem = c.madeByHost > HOST_OTHER ? uint32_t(HOST_OTHER) : c.madeByHost;
  run.entry->diskNumber = c.diskNumber;
  return ER_OK;
}

EngineCode ReadLocalHeader(ExtractRun& run) {
  uint8_t h[26];
  if (ReadArchiveBytes(run, h, sizeof(h)) < sizeof(h)) return ER_END_OF_ARCHIVE;
  LocalHeader& l = run.localHeader;
  l.flags = Load16(h + 2);
  l.method = Load16(h + 4);
  l.dosTime = Load16(h + 6);
  l.dosDate = Load16(h + 8);
  l.crc = Load32(h + 10);
  l.compressedSize = Load32(h + 14);
  l.uncompressedSize = Load32(h + 18);
  l.nameLength = Load16(h + 22);
  l.extraLength = Load16(h + 24);
  run.method = l.method;
  if ((l.flags & GP_DATA_DESCRIPTOR) != 0) {
    run.expectedCrc = run.entry->entryCrc;
    SetEntryLength(*run.input, int64_t(run.entry->compressedSize));
    run.uncompressedSize = run.entry->uncompressedSize;
  } else {
    run.expectedCrc = l.crc;
    SetEntryLength(*run.input, int64_t(l.compressedSize));
    run.uncompressedSize = l.uncompressedSize;
  }
  return ER_OK;
}

EngineCode ReadExtraField(ExtractRun& run, uint32_t length) {
  std::free(run.extraField);
  run.extraField = nullptr;
  run.extraLength = 0;
  if (length == 0) return ER_OK;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
  if (copy == nullptr) return SkipArchiveBytes(run, length) ? ER_OK : ER_END_OF_ARCHIVE;
  if (ReadArchiveBytes(run, copy, length) < length) {
    std::free(copy);
    return ER_END_OF_ARCHIVE;
  }
  run.extraField = copy;
  run.extraLength = length;
  return ER_OK;
}

EngineCode ApplyZip64Field(ExtractRun& run, const uint8_t* extra, uint32_t length, bool isLocal) {
  EngineCode code = ER_OK;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t* field, uint32_t dataSize) {
    if (id != FIELD_ZIP64) return true;
    run.zip64Seen = true;
    const uint8_t* p = field + 4;
    const uint8_t* end = p + dataSize;
    // A field too short for the values its header defers to it makes the header corrupt.
    auto take = [&](uint32_t bytes, uint64_t& value) {
      if (end - p < ptrdiff_t(bytes)) {
        code = ER_ERROR;
        return false;
      }
      value = bytes == 8 ? Load64(p) : Load32(p);
      p += bytes;
      return true;
    };
    uint64_t value;
    // Both headers start the field with the sizes, each present only when the header's own
    // value is saturated.
    auto takeSizes = [&](uint64_t& uncompressedSize, uint64_t& compressedSize) {
      if (uncompressedSize == 0xFFFFFFFF) {
        if (!take(8, value)) return false;
        uncompressedSize = run.uncompressedSize = value;
      }
      if (compressedSize == 0xFFFFFFFF) {
        if (!take(8, value)) return false;
        compressedSize = value;
        SetEntryLength(*run.input, int64_t(value));
      }
      return true;
    };
    if (isLocal) {
      LocalHeader& l = run.localHeader;
      return takeSizes(l.uncompressedSize, l.compressedSize);
    }
    CentralHeader& c = run.centralHeader;
    if (!takeSizes(c.uncompressedSize, c.compressedSize)) return false;
    if (c.localHeaderOffset == 0xFFFFFFFF) {
      if (!take(8, value)) return false;
      c.localHeaderOffset = value;
    }
    if (c.diskNumber == 0xFFFF) {
      if (!take(4, value)) return false;
      c.diskNumber = uint32_t(value & 0xFFFF);
      run.entry->diskNumber = c.diskNumber;
    }
    return true;
  });
  return code;
}

bool FindNtfsTimes(const uint8_t* extra, uint32_t length, uint64_t times[3]) {
  bool found = false;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t* field, uint32_t dataSize) {
    if (id != FIELD_NTFS || dataSize < 32) return true;
    if (Load16(field + 8) != 1 || Load16(field + 10) != 24) return true;
    times[TIME_WRITE] = Load64(field + 12);
    times[TIME_ACCESS] = Load64(field + 20);
    times[TIME_CREATION] = Load64(field + 28);
    found = true;
    return false;
  });
  return found;
}

bool FindUnicodePath(const uint8_t* extra, uint32_t length, uint32_t nameCrc, char* buffer,
                     uint32_t bufferSize) {
  bool found = false;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t* field, uint32_t dataSize) {
    if (id != FIELD_UNICODE_PATH || dataSize <= 5) return true;
    if (field[4] != 1 || Load32(field + 5) != nameCrc) return true;
    uint32_t bytes = dataSize - 5;
    if (bytes > bufferSize - 1) bytes = bufferSize - 1;
    std::memcpy(buffer, field + 9, bytes);
    buffer[bytes] = 0;
    found = true;
    return false;
  });
  return found;
}

bool UnicodePathNames(const uint8_t* extra, uint32_t length, uint32_t nameLength,
                      uint32_t nameCrc) {
  bool names = false;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t* field, uint32_t dataSize) {
    if (id != FIELD_UNICODE_PATH || dataSize <= 5 || field[4] != 1) return true;
    names = dataSize - 5 == nameLength && ~Crc32(0xFFFFFFFF, field + 9, nameLength) == nameCrc;
    return false;
  });
  return names;
}

bool ApplyAesField(ExtractRun& run, const uint8_t* extra, uint32_t length, uint16_t& method) {
  run.aesEntry = false;
  if (method != METHOD_AES) return false;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t* field, uint32_t dataSize) {
    if (id != AES_EXTRA_ID || dataSize < 7 || Load16(field + 6) != 0x4541) return true;
    run.aesVersion1 = Load16(field + 4) == 1;
    // A strength outside 1 to 3 leaves method 99, which the method test rejects.
    if (ValidAesStrength(field[8])) {
      method = Load16(field + 9);
      run.aesStrength = field[8];
      run.aesEntry = true;
    }
    return true;
  });
  return run.aesEntry;
}

bool HasStrongEncryptionField(const uint8_t* extra, uint32_t length) {
  bool found = false;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t*, uint32_t) {
    if (id == FIELD_STRONG_ENCRYPTION) found = true;
    return !found;
  });
  return found;
}

LinkKind EntryLinkKind(const CentralHeader& header, const uint8_t* extra, uint32_t length) {
  constexpr uint32_t kTypeMask = 0xF000, kTypeRegular = 0x8000, kTypeSymbolicLink = 0xA000;
  if (header.madeByHost != HOST_UNIX) return LINK_NONE;
  uint32_t type = (header.externalAttributes >> 16) & kTypeMask;
  if (type == kTypeSymbolicLink) return LINK_SYMBOLIC;
  // A regular file whose Unix field carries a target (data behind its 12 fixed bytes) is a
  // hard link to that target.
  if (type != kTypeRegular && type != 0) return LINK_NONE;
  bool hard = false;
  WalkExtra(extra, length, [&](uint16_t id, const uint8_t*, uint32_t dataSize) {
    if (id == FIELD_UNIX && dataSize > 12) hard = true;
    return !hard;
  });
  return hard ? LINK_HARD : LINK_NONE;
}

bool AcceptEntry(ExtractRun& run) {
  const CentralHeader& c = run.centralHeader;
  CentralEntry& e = *run.entry;
  e.flags = ((c.flags & GP_ENCRYPTED) != 0 ? ENTRY_ENCRYPTED : 0) |
            ((c.flags & GP_DATA_DESCRIPTOR) != 0 ? ENTRY_DATA_DESCRIPTOR : 0);
  e.entryCrc = c.crc;
  e.compressedSize = c.compressedSize;
  e.uncompressedSize = c.uncompressedSize;
  uint16_t m = run.method;
  bool versionTooNew = c.neededHost == 2 && c.neededVersion > 42;
  bool methodUnknown = (m >= 2 && m <= 5) || m == 7 || (m > METHOD_DEFLATE64 && m != METHOD_LZMA);
  if (versionTooNew || methodUnknown) {
    errorHandler.Report(GetMsg(MSG_UNKNOWN_METHOD), run.entryName);
    return false;
  }
  uint8_t host = c.madeByHost;
  if (host == HOST_MS_DOS || host == HOST_OS2_HPFS || host == HOST_NTFS_INFO_ZIP ||
      host == HOST_VFAT) {
    e.attributes = c.externalAttributes & 0xFF;
  } else {
    size_t n = StrLen(run.entryName);
    bool folderName = n > 0 && IsPathSeparator(run.entryName[n - 1]);
    e.attributes = folderName ? 0 : ATTRIBUTE_ARCHIVE;
  }
  e.localHeaderOffset = c.localHeaderOffset;
  e.linkKind = EntryLinkKind(c, run.extraField, run.extraLength);
  return true;
}

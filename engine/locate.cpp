// Archive locating: the backward search for the end-of-central-directory record (and a Zip64
// end record that agrees with it), and the place of the central directory, from which the
// offset adjustment extraBytes follows. The search reads the file's last, partial block and
// then whole aligned blocks towards the start; the 3 bytes behind the block (the hold area)
// carry the first bytes of the block scanned before, so a signature that straddles two blocks
// is still seen.
#include <cstring>
#include <new>

#include "engine/extract_state.h"
#include "platform/end_record.h"
#include "platform/error.h"

namespace {

// The highest position from 'from' down to 0 where the signature starts, or -1.
int64_t ScanBackward(ExtractRun& run, int64_t from, const uint8_t* signature) {
  const uint8_t* buffer = BlockBuffer(*run.input);
  for (int64_t i = from; i >= 0; --i)
    if (buffer[i] == signature[0] && std::memcmp(buffer + i, signature, 4) == 0) return i;
  return -1;
}

void KeepHold(ExtractRun& run) {
  uint8_t* buffer = BlockBuffer(*run.input);
  std::memcpy(buffer + INPUT_BLOCK, buffer, INPUT_HOLD);
}
void ClearHold(ExtractRun& run) {
  std::memset(BlockBuffer(*run.input) + INPUT_BLOCK, 0, INPUT_HOLD);
}

// Reads count bytes at the file offset into the buffer; false on a short read.
bool ReadBlockAt(ExtractRun& run, int64_t offset, uint32_t count) {
  run.archiveFile->Seek(offset, os::SEEK_FROM_START);
  LoadBlock(*run.input, run.archiveFile->Tell(), 0);
  FileRead read = run.archiveFile->Read(BlockBuffer(*run.input), count);
  return read.ok && read.count == count;
}

void Found(ExtractRun& run, int64_t position, int64_t validBytes) {
  PlaceReadOffset(*run.input, position, validBytes);
}

void NotFound(ExtractRun& run) {
  DropBlock(*run.input);
}

EngineCode UnknownFormat(ExtractRun& run) {
  NotFound(run);
  errorHandler.Report(GetMsg(MSG_UNKNOWN_FORMAT));
  return ER_ERROR;
}

// The file's last, partial block (when it can hold the record), then whole blocks towards the
// start until searchLength is covered: the signature's position in the buffer with the reader
// placed on it, or a negative value when it was not found or the last block cannot be read.
int64_t SearchBlocksBackward(ExtractRun& run, int64_t searchLength, const uint8_t* signature,
                             uint32_t recordLength) {
  int64_t length = run.archiveLength;
  int64_t tail = length % INPUT_BLOCK;
  int64_t match = -1;
  if (tail > recordLength) {
    if (!ReadBlockAt(run, length - tail, uint32_t(tail))) return -1;
    match = ScanBackward(run, tail - recordLength - 4, signature);
    if (match >= 0) Found(run, match, tail);
    KeepHold(run);
  } else {
    LoadBlock(*run.input, length - tail, 0);
    ClearHold(run);
  }
  int64_t blocks = (searchLength - tail + INPUT_BLOCK - 1) / INPUT_BLOCK;
  for (; match < 0 && blocks > 0; --blocks) {
    int64_t held = BlockStart(*run.input);
    if (held < INPUT_BLOCK) break;
    if (!ReadBlockAt(run, held - INPUT_BLOCK, INPUT_BLOCK)) break;
    match = ScanBackward(run, INPUT_BLOCK - 1, signature);
    if (match >= 0) Found(run, match, INPUT_BLOCK);
    KeepHold(run);
  }
  return match;
}

// The earliest end record within searchLength bytes of the end whose comment reaches exactly
// the end of the file, or -1.
int64_t EndRecordReachingEnd(ExtractRun& run, int64_t searchLength) {
  int64_t length = run.archiveLength;
  int64_t from = length - searchLength;
  if (from < 0) from = 0;
  uint32_t count = uint32_t(length - from);
  if (count < 22) return -1;
  uint8_t* tail = new (std::nothrow) uint8_t[count];
  if (tail == nullptr) return -1;
  int64_t found = -1;
  run.archiveFile->Seek(from, os::SEEK_FROM_START);
  FileRead read = run.archiveFile->Read(tail, count);
  if (read.ok && read.count == count) {
    found = EarliestRecordReachingEnd(tail, count, run.signatures.end);
    if (found >= 0) found += from;
  }
  delete[] tail;
  return found;
}

// Puts the reader on the archive offset position, in the block that holds it.
bool PlaceReaderAt(ExtractRun& run, int64_t position) {
  int64_t blockStart = position & ~int64_t(INPUT_BLOCK - 1);
  int64_t valid = run.archiveLength - blockStart;
  if (valid > INPUT_BLOCK) valid = INPUT_BLOCK;
  if (!ReadBlockAt(run, blockStart, uint32_t(valid))) return false;
  Found(run, position - blockStart, valid);
  return true;
}

}  // namespace

EngineCode FindEndRecord(ExtractRun& run, int64_t searchLength) {
  int64_t length = run.archiveLength;
  int64_t match = -1;
  if (length <= INPUT_BLOCK) {
    if (!ReadBlockAt(run, 0, uint32_t(length))) return UnknownFormat(run);
    LoadBlock(*run.input, 0, 0);
    match = ScanBackward(run, length - 22, run.signatures.end);
    if (match >= 0) Found(run, match, length);
  } else {
    match = SearchBlocksBackward(run, searchLength, run.signatures.end, 18);
  }
  if (match < 0) return UnknownFormat(run);
  EndRecord& end = run.endRecord;
  end.realEndOffset = BlockStart(*run.input) + match;
  // The nearest signature is the record unless an earlier one's comment reaches the end of
  // the file: then the nearest lies in that comment.
  int64_t reaching = EndRecordReachingEnd(run, searchLength);
  if (reaching >= 0) end.realEndOffset = reaching;
  if (!PlaceReaderAt(run, end.realEndOffset)) return UnknownFormat(run);

  uint8_t record[22];
  uint32_t got = ReadArchiveBytes(run, record, sizeof(record));
  if (got < sizeof(record)) return ER_END_OF_ARCHIVE;
  end.thisDisk = Load16(record + 4);
  end.centralDisk = Load16(record + 6);
  end.entriesOnDisk = Load16(record + 8);
  end.totalEntries = Load16(record + 10);
  end.centralSize = Load32(record + 12);
  end.centralOffset = Load32(record + 16);
  end.commentLength = Load16(record + 20);

  EngineCode code = ReadZip64EndRecord(run, searchLength);
  if (code != ER_OK) return code;
  // A record that contradicts itself is none: the directory cannot start on a later volume
  // than the last one, nor can the last volume hold more entries than the whole set. (The
  // signature alone is no proof: any bytes in front of a small archive, or of none, can hold
  // it, a program's own constants among them.)
  if (end.centralDisk > end.thisDisk || end.entriesOnDisk > end.totalEntries)
    return UnknownFormat(run);
  end.expectedEndOffset = int64_t(end.centralOffset + end.centralSize);  // wraps, never traps
  return ER_OK;
}

bool FindSignatureBackward(ExtractRun& run, int64_t searchLength, const uint8_t* signature,
                           uint32_t recordLength) {
  if (SearchBlocksBackward(run, searchLength, signature, recordLength) < 0) {
    NotFound(run);
    return false;
  }
  return true;
}

EngineCode ReadZip64EndRecord(ExtractRun& run, int64_t searchLength) {
  if (!FindSignatureBackward(run, searchLength + 76, run.signatures.zip64End, 56)) return ER_OK;
  int64_t offset = ReadPosition(*run.input);
  uint8_t record[60];
  uint32_t got = ReadArchiveBytes(run, record, sizeof(record));
  if (got == 0) return ER_END_OF_ARCHIVE;
  if (got < 56) return ER_OK;  // cut short by the end of the file: not a record

  EndRecord& end = run.endRecord;
  uint16_t disk = Load16(record + 16), centralDisk = Load16(record + 20);
  uint64_t onDisk = Load64(record + 24), total = Load64(record + 32);
  uint64_t size = Load64(record + 40), centralOffset = Load64(record + 48);
  if (end.thisDisk != 0xFFFF && end.thisDisk != disk) return ER_OK;
  if (end.centralDisk != 0xFFFF && end.centralDisk != centralDisk) return ER_OK;
  if (end.entriesOnDisk != 0xFFFF && end.entriesOnDisk != onDisk) return ER_OK;
  if (end.totalEntries != 0xFFFF && end.totalEntries != total) return ER_OK;
  if (end.centralSize != 0xFFFFFFFF && end.centralSize != size) return ER_OK;
  if (end.centralOffset != 0xFFFFFFFF && end.centralOffset != centralOffset) return ER_OK;

  if (end.thisDisk == 0xFFFF) end.thisDisk = disk;
  if (end.centralDisk == 0xFFFF) end.centralDisk = centralDisk;
  if (end.entriesOnDisk == 0xFFFF) end.entriesOnDisk = onDisk;
  if (end.totalEntries == 0xFFFF) end.totalEntries = total;
  if (end.centralSize == 0xFFFFFFFF) end.centralSize = size;
  if (end.centralOffset == 0xFFFFFFFF) end.centralOffset = centralOffset;
  end.realEndOffset = offset;
  run.zip64Seen = true;
  return ER_OK;
}

namespace {

// Reads 4 bytes at the reader; true when they are the central header signature.
bool AtCentralHeader(ExtractRun& run) {
  uint8_t signature[4];
  return ReadArchiveBytes(run, signature, 4) == 4 &&
         std::memcmp(signature, run.signatures.central, 4) == 0;
}

// Puts the reader on the directory's first central header at offset in the volume now open;
// false (reported, code set) when it is not there.
bool EnterDirectoryAt(ExtractRun& run, int64_t offset, EngineCode& code) {
  EngineCode seek = SeekArchive(run, offset);
  if (seek != ER_OK || !AtCentralHeader(run)) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    code = seek != ER_OK ? seek : ER_SEVERE;
    return false;
  }
  seek = SeekArchive(run, offset);
  if (seek != ER_OK) {
    code = seek;
    return false;
  }
  return true;
}

// A split set whose directory starts in a volume before the last: the directory is read from
// that volume on, running into the next ones. Its part in the last volume (the file the run was
// given) ends where the end records begin, which gives that file's adjustment: the bytes in
// front of the set's last volume, as when the module carries it.
bool LocateSplitDirectory(ExtractRun& run, EngineCode& code) {
  EndRecord& end = run.endRecord;
  int64_t before = 0;  // the directory's bytes in the volumes before the last
  for (int32_t volume = end.centralDisk; volume < int32_t(end.thisDisk); ++volume) {
    WChar path[PATH_UNITS];
    VolumePath(run, volume, path);
    PathInfo info;
    if (!LookUpPath(path, &info)) {
      errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), path);
      code = ER_SEVERE;
      return true;
    }
    int64_t part = int64_t(info.size), skipped = 0;
    if (volume == int32_t(end.centralDisk)) skipped = int64_t(end.centralOffset);
    // Hostile sizes and offsets must not overflow the sums: such a set is corrupt.
    if (__builtin_sub_overflow(part, skipped, &part) ||
        __builtin_add_overflow(before, part, &before))
      before = INT64_MIN;
  }
  int64_t inLast = -1;
  if (before == INT64_MIN || __builtin_sub_overflow(int64_t(end.centralSize), before, &inLast) ||
      __builtin_sub_overflow(end.realEndOffset, inLast, &run.extraBytes))
    inLast = -1;
  if (inLast < 0 || run.extraBytes < 0) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    if (code < ER_ERROR) code = ER_ERROR;
    run.extraBytes = 0;
  }
  run.currentDisk = end.centralDisk;
  SetVolumeExtension(run, run.currentDisk);
  DropBlock(*run.input);  // the block held is the last volume's
  if (!OpenVolume(run)) {
    code = ER_SEVERE;
    return true;
  }
  return !EnterDirectoryAt(run, int64_t(end.centralOffset), code);
}

}  // namespace

bool LocateCentralDirectory(ExtractRun& run, EngineCode& code) {
  EndRecord& end = run.endRecord;
  if (run.multiVolume && end.centralDisk < end.thisDisk) return LocateSplitDirectory(run, code);
  // A stated directory beyond any real position is corrupt; the difference must not overflow.
  if (__builtin_sub_overflow(end.realEndOffset, end.expectedEndOffset, &run.extraBytes))
    run.extraBytes = -1;
  if (run.extraBytes < 0) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    if (code < ER_ERROR) code = ER_ERROR;
  }
  // A directory at offset 0 with bytes in front of it is a stated offset gone missing; in the
  // last volume of a split set it is where the directory belongs.
  if (run.extraBytes > 0 && end.centralOffset == 0 && end.centralSize != 0 && !run.multiVolume) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    end.centralOffset = uint64_t(run.extraBytes);
    run.extraBytes = 0;
    if (code < ER_ERROR) code = ER_ERROR;
  }
  if (end.expectedEndOffset == 0 && end.centralSize == 0) {
    if (code != ER_OK) errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    if (code < ER_WARNING) code = ER_WARNING;
    return true;
  }
  int64_t offset = int64_t(end.centralOffset);
  EngineCode seek = SeekArchive(run, offset);
  if (seek == ER_SEVERE) {
    code = ER_SEVERE;
    return true;
  }
  if (seek != ER_OK || !AtCentralHeader(run)) {
    run.extraBytes = 0;
    seek = SeekArchive(run, offset);
    if (seek != ER_OK || !AtCentralHeader(run)) {
      errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
      code = seek != ER_OK ? seek : ER_SEVERE;
      return true;
    }
    if (offset != 4) {
      errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
      if (code < ER_ERROR) code = ER_ERROR;
    }
  }
  seek = SeekArchive(run, offset);
  if (seek != ER_OK) {
    code = seek;
    return true;
  }
  return false;
}

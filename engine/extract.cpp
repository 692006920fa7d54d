// The extraction run: RunExtraction with its exit-code mapping, the archive set-up (volume
// census, locating), and the two-pass loop over the central directory in blocks of up to 64
// accepted entries (all of them in one block for a multi-volume archive).
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/extract_state.h"
#include "engine/run_lists.h"
#include "platform/error.h"
#include "platform/strutil.h"

ExtractOptions extractOptions;
ExtractState state;

namespace {

const uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
const uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};

void Merge(int& code, int value) {
  if (value > code) code = value;
}

void CloseArchive() {
  delete state.archiveFile;
  state.archiveFile = nullptr;
}

// Everything a run holds on the heap, also after an unwinding failure. A partial output file
// is removed (its File deletes what it created).
void ReleaseRun() {
  delete state.outputFile;
  state.outputFile = nullptr;
  CloseArchive();
  std::free(state.extraField);
  state.extraField = nullptr;
  ReleasePassword();
  if (state.inflate != nullptr) ReleaseFixedTables(*state.inflate);
  delete state.inflate;
  state.inflate = nullptr;
  delete state.input;
  state.input = nullptr;
}

// The first pass over one block: decodes central headers into lists.block until 64 entries
// are accepted (single-volume runs) or the directory ends.
struct DirectoryWalk {
  uint64_t headersRead = 0;
  uint32_t unsupported = 0;
  bool lastBlock = false;
  bool notClosed = false;
};

uint32_t ReadBlock(RunLists& lists, DirectoryWalk& walk, int& code) {
  uint32_t accepted = 0;
  lists.names.Reset();
  for (;;) {
    if (accepted == BLOCK_ENTRIES && !state.multiVolume) break;
    if (accepted == lists.block.Size()) lists.block.Add(BLOCK_ENTRIES);
    state.entry = &lists.block[accepted];
    std::memset(state.entry, 0, sizeof(CentralEntry));

    uint8_t signature[4];
    if (ReadArchiveBytes(signature, 4) < 4) {
      Merge(code, ER_END_OF_ARCHIVE);
      walk.lastBlock = true;
      break;
    }
    if (std::memcmp(signature, kCentralSignature, 4) != 0) {
      uint64_t total = state.endRecord.totalEntries;
      if ((walk.headersRead & 0xFFFF) == (total & 0xFFFF) || total == 0xFFFF) {
        bool closed = std::memcmp(signature, kEndSignature, 4) == 0 ||
                      (state.zip64Seen && std::memcmp(signature, kZip64EndSignature, 4) == 0);
        if (!closed) walk.notClosed = true;
      } else {
        errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
        Merge(code, ER_SEVERE);
      }
      walk.lastBlock = true;
      break;
    }
    int r = ReadCentralHeader();
    if (r != 0) {
      Merge(code, r);
      walk.lastBlock = true;
      break;
    }
    CentralHeader& c = state.centralHeader;
    int fields = ReadEntryName(c.nameLength, c.flags, c.madeByHost);
    if (fields <= ER_WARNING) Merge(fields, ReadExtraField(c.extraLength));
    if (fields <= ER_WARNING)
      Merge(fields, ApplyZip64Field(state.extraField, state.extraLength, false));
    if (fields <= ER_WARNING) {
      ApplyAesField(state.extraField, state.extraLength, state.method);
      if (!SkipArchiveBytes(c.commentLength)) Merge(fields, ER_END_OF_ARCHIVE);
    }
    Merge(code, fields);
    if (fields > ER_WARNING) {
      errorHandler.Report(GetMsg(MSG_FILE_HEADER_CORRUPT), state.entryName);
      walk.lastBlock = true;
      break;
    }
    ApplyUnicodePath(state.extraField, state.extraLength);
    CentralEntry& e = *state.entry;
    e.lastWriteTime = DosToFileTime(c.dosDate, c.dosTime);
    uint64_t times[3];
    if (FindNtfsTimes(state.extraField, state.extraLength, times)) {
      e.lastWriteTime = times[TIME_WRITE];
      e.lastAccessTime = times[TIME_ACCESS];
      e.creationTime = times[TIME_CREATION];
    }
    // There is no AES decryption: such entries are reported like strong encryption.
    if (HasStrongEncryptionField(state.extraField, state.extraLength) || state.aesEntry) {
      errorHandler.Report(GetMsg(MSG_UNKNOWN_ENCRYPTION), state.entryName);
    } else if (SelectEntry(state.entryName) != 0) {
      if (AcceptEntry()) {
        lists.names.AddString(state.entryName);
        ++accepted;
      } else {
        ++walk.unsupported;
      }
    }
    ++walk.headersRead;
  }
  return accepted;
}

void OpenFirstVolume() {
  state.currentDisk = 0;
  SetVolumeExtension(0);
  CloseArchive();
  OpenVolume();
}

int ExtractEntries() {
  int code = ER_OK;
  RunLists lists;
  state.lists = &lists;
  DirectoryWalk walk;
  uint64_t blockCount = 0, reached = 0;
  bool stop = false;
  while (!walk.lastBlock && !stop) {
    if (cancelRequested) break;
    uint32_t accepted = ReadBlock(lists, walk, code);
    int64_t savedStart = state.input->bufferStart;
    int64_t savedOffset = state.input->inputPtr - state.input->inputBuffer;
    int64_t savedCount = state.input->inputCount;
    if (state.multiVolume) OpenFirstVolume();

    lists.names.Rewind();
    for (uint32_t i = 0; i < accepted; ++i) {
      uint64_t entryIndex = BLOCK_ENTRIES * blockCount + i;
      const WChar* name = lists.names.GetString();
      reached = entryIndex + 1;
      state.entry = &lists.block[i];
      if (state.multiVolume && int32_t(state.entry->diskNumber) != state.currentDisk) {
        state.currentDisk = int32_t(state.entry->diskNumber);
        SetVolumeExtension(state.currentDisk);
        CloseArchive();
        OpenVolume();
      }
      WayOn way = ExtractEntry(entryIndex, name, code);
      if (way == WayOn::EndOfPass) break;
      if (way == WayOn::FinalSteps) {
        stop = true;
        break;
      }
    }
    if (!walk.lastBlock && !stop && state.archiveFile != nullptr) {
      state.archiveFile->Seek(savedStart, 0);
      state.input->bufferStart = savedStart;
      uint32_t read = ReadAcrossVolumes(state.input->inputBuffer, INPUT_BLOCK);
      state.input->inputPtr = state.input->inputBuffer + savedOffset;
      state.input->inputCount = savedCount;
      if (int64_t(read) < savedOffset + savedCount) state.input->inputCount = 0;
    }
    ++blockCount;
  }

  SetFolderTimes();
  if (!cancelRequested && walk.notClosed && !state.multiVolume) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    if (code == ER_OK) code = ER_WARNING;
  }
  uint16_t bad = uint16_t(state.badPasswordCount), unsupported = uint16_t(walk.unsupported);
  if (reached == 0 && code <= ER_WARNING)
    code = unsupported > 0 ? ER_UNSUPPORTED : ER_NOTHING_EXTRACTED;
  else if (reached == bad && code <= ER_WARNING)
    code = ER_BAD_PASSWORD;
  else if (unsupported > 0 && code <= ER_WARNING)
    code = ER_UNSUPPORTED;
  else if (bad > 0 && code == ER_OK)
    code = ER_WARNING;
  state.lists = nullptr;
  return code;
}

// The path of volume k ("z01", "z02", ... numbering only) into buffer.
void VolumePath(int32_t volume, WChar* buffer) {
  CopyString(buffer, extractOptions.archivePath, PATH_UNITS);
  WChar extension[16];
  FormatString(extension, 16, volume < 99 ? W("z%02d") : W("z%d"), volume + 1);
  SetExt(buffer, extension);
}

int ProcessArchive() {
  PathInfo info;
  bool found = LookUpPath(extractOptions.archivePath, &info);
  if (!found || info.isFolder) {
    errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), extractOptions.archivePath);
    return found ? ER_ARCHIVE_IS_FOLDER : ER_NO_ARCHIVE;
  }
  state.archiveLength = int64_t(info.size);
  state.totalArchiveBytes = state.archiveLength;
  for (int32_t volume = 0;; ++volume) {
    WChar path[PATH_UNITS];
    VolumePath(volume, path);
    PathInfo volumeInfo;
    if (!LookUpPath(path, &volumeInfo)) break;
    state.totalArchiveBytes += int64_t(volumeInfo.size);
  }
  state.previousVolumesBytes = 0;
  if (OpenVolume() != 0) return ER_NO_ARCHIVE;

  int64_t searchLength =
      state.archiveLength < END_SEARCH_LIMIT ? state.archiveLength : END_SEARCH_LIMIT;
  if (FindEndRecord(searchLength) != 0) {
    CloseArchive();
    return ER_NO_ARCHIVE;
  }
  state.multiVolume = state.endRecord.thisDisk != 0;
  state.currentDisk = -1;
  int code = ER_OK;
  if (LocateCentralDirectory(code)) {
    CloseArchive();
    return code;
  }
  Merge(code, ExtractEntries());
  CloseArchive();
  return code;
}

int ExtractArchive() {
  state.input = new (std::nothrow) InputSource;
  state.inflate = new (std::nothrow) InflateState;
  if (state.input == nullptr || state.inflate == nullptr) {
    errorHandler.Report(GetMsg(MSG_NO_MEMORY));
    ReleaseRun();
    return ER_NO_MEMORY;
  }
  std::memset(state.input->inputBuffer, 0, sizeof(state.input->inputBuffer));
  state.input->reader = ArchiveInputReader();
  state.input->bufferStart = -1;
  int r = ProcessArchive();
  ReleaseRun();
  return r == ER_ARCHIVE_IS_FOLDER || r <= 0 ? ER_OK : r;
}

}  // namespace

ZIB_EXIT EngineCodeToExit(int code) {
  switch (code) {
    case 0:
      return EXIT_OK;
    case 1:
    case 11:
      return EXIT_WARNING;
    case 2:
    case 3:
      return EXIT_CORRUPT;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return EXIT_NO_MEMORY;
    case 9:
      return EXIT_OPEN_ERROR;
    case 10:
      return EXIT_ENGINE_10;
    case 50:
      return EXIT_WRITE_ERROR;
    case 52:
      return EXIT_CREATE_ERROR;
    case 80:
      return EXIT_USER_BREAK;
    default:
      return EXIT_WARNING;
  }
}

int RunExtraction() {
  std::memset(static_cast<void*>(&state), 0, sizeof(state));
  int code;
  try {
    code = ExtractArchive();
  } catch (ZIB_EXIT) {
    ReleaseRun();
    state.lists = nullptr;
    return 8;
  }
  if (cancelRequested) {
    errorHandler.SetExitCode(EXIT_USER_BREAK);
  } else {
    ZIB_EXIT exit = EngineCodeToExit(code);
    if (exit != EXIT_OK) errorHandler.SetExitCode(exit);
  }
  return code;
}

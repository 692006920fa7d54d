// The flow of one accepted entry in the second pass of a block: find its local header
// (repairing the offset adjustment when the first entry shows it to be wrong), decode it,
// settle the output name, then create the folder, skip, ask, check the password and write.
#include <cstring>

#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/strutil.h"

namespace {

const uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};

void Merge(int& code, int value) {
  if (value > code) code = value;
}

void ReportCorrupt() {
  errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
}

// Puts the reader on the archive offset target (extraBytes already added); false when the
// block there cannot be read.
bool PositionAt(int64_t target) {
  if (state.archiveFile == nullptr || !state.archiveFile->IsOpened()) return false;
  int64_t blockStart = target & ~int64_t(INPUT_BLOCK - 1);
  int64_t valid;
  if (blockStart == state.input->bufferStart && !state.multiVolume) {
    valid = state.input->inputCount + (state.input->inputPtr - state.input->inputBuffer);
  } else {
    state.archiveFile->Seek(blockStart, 0);
    state.input->bufferStart = state.archiveFile->Tell();
    valid = ReadAcrossVolumes(state.input->inputBuffer, INPUT_BLOCK);
    if (valid <= 0) {
      state.input->bufferStart = -1;
      state.input->inputPtr = state.input->inputBuffer;
      state.input->inputCount = 0;
      return false;
    }
  }
  state.input->inputPtr = state.input->inputBuffer + (target - blockStart);
  state.input->inputCount = valid - (target - blockStart);
  if (state.input->inputCount < 0) {  // beyond the end of the data: nothing to read there
    state.input->inputPtr = state.input->inputBuffer + valid;
    state.input->inputCount = 0;
  }
  return true;
}

bool ReadLocalSignature(bool& matches) {
  uint8_t signature[4];
  if (ReadArchiveBytes(signature, 4) < 4) return false;
  matches = std::memcmp(signature, kLocalSignature, 4) == 0;
  return true;
}

// A second try at the stored offset with the extraBytes now in force.
bool RetryLocalHeader() {
  if (SeekArchive(int64_t(state.entry->localHeaderOffset)) != 0) return false;
  bool matches = false;
  return ReadLocalSignature(matches) && matches;
}

// Steps 1 to 5: the reader ends behind the local header signature; false: go to the next
// entry (code already set).
bool FindLocalHeader(uint64_t entryIndex, int& code) {
  int64_t offset = int64_t(state.entry->localHeaderOffset);
  int64_t target = offset + state.extraBytes;
  if (target < 0) {
    ReportCorrupt();
    Merge(code, ER_ERROR);
    if (entryIndex == 0 && state.extraBytes != 0) {
      state.savedExtraBytes = state.extraBytes;
      state.extraBytes = 0;
      target = offset;
      if (target < 0) {
        ReportCorrupt();
        Merge(code, ER_SEVERE);
        return false;
      }
    } else {
      Merge(code, ER_SEVERE);
      return false;
    }
  }
  if (!PositionAt(target)) {
    ReportCorrupt();
    Merge(code, ER_SEVERE);
    return false;
  }
  bool matches = false;
  if (!ReadLocalSignature(matches)) {
    ReportCorrupt();
    Merge(code, ER_SEVERE);
    return false;
  }
  if (matches) return true;
  ReportCorrupt();
  Merge(code, ER_ERROR);
  if (entryIndex == 0 && state.extraBytes != 0) {
    state.savedExtraBytes = state.extraBytes;
    state.extraBytes = 0;
  } else if (state.extraBytes != 0) {
    return false;
  } else if (state.savedExtraBytes != 0) {
    state.extraBytes = state.savedExtraBytes;
  } else {
    return false;
  }
  if (RetryLocalHeader()) return true;
  ReportCorrupt();
  Merge(code, ER_SEVERE);
  return false;
}

}  // namespace

int CheckExisting(const WChar* path) {
  PathInfo info;
  if (!LookUpPath(path, &info)) return -1;
  return info.lastWriteTime >= state.entryTimes[TIME_WRITE] ? 1 : 0;
}

WayOn ExtractEntry(uint64_t entryIndex, const WChar* centralName, int& entriesCode) {
  int code = ER_OK;
  struct MergeOnExit {
    int& into;
    int& from;
    ~MergeOnExit() { Merge(into, from); }
  } mergeOnExit{entriesCode, code};
  CentralEntry& e = *state.entry;
  state.input->decrypt = false;  // until this entry's password step turns it on

  if (!FindLocalHeader(entryIndex, code)) return WayOn::NextEntry;
  if (ReadLocalHeader() != 0) {
    ReportCorrupt();
    Merge(code, ER_END_OF_ARCHIVE);
    return WayOn::NextEntry;
  }
  LocalHeader& l = state.localHeader;
  int r = ReadEntryName(l.nameLength, l.flags, 0);
  if (r <= ER_WARNING) {
    Merge(code, r);
    r = ReadExtraField(l.extraLength);
  }
  if (r > ER_WARNING) {
    Merge(code, r);
    errorHandler.Report(GetMsg(MSG_FILE_HEADER_CORRUPT), state.entryName);
    return WayOn::NextEntry;
  }
  // With a data descriptor the sizes come from the central directory; a local Zip64 field
  // then holds placeholders (often zeros) and must not replace them.
  if ((l.flags & 8) == 0) {
    r = ApplyZip64Field(state.extraField, state.extraLength, true);
    if (r > ER_WARNING) {
      Merge(code, r);
      errorHandler.Report(GetMsg(MSG_FILE_HEADER_CORRUPT), state.entryName);
      return WayOn::NextEntry;
    }
  }
  ApplyUnicodePath(state.extraField, state.extraLength);
  state.entryTimes[TIME_WRITE] = e.lastWriteTime;
  state.entryTimes[TIME_ACCESS] = e.lastAccessTime;
  state.entryTimes[TIME_CREATION] = e.creationTime;
  uint64_t times[3];
  if (FindNtfsTimes(state.extraField, state.extraLength, times))
    std::memcpy(state.entryTimes, times, sizeof(times));
  ApplyAesField(state.extraField, state.extraLength, state.method);

  bool isFolder = FinalizeOutputPath(centralName);
  if ((e.attributes & ATTRIBUTE_DIRECTORY) != 0 && e.uncompressedSize == 0 &&
      (e.hostSystem == 0 || e.hostSystem == 11))
    isFolder = true;

  if (extractOptions.ui != nullptr ? !extractOptions.ui->ShowStatus(state.entryName)
                                   : cancelRequested)
    return WayOn::EndOfPass;

  if (isFolder) {
    if (extractOptions.freshenMode || state.entryName[0] == 0) return WayOn::NextEntry;
    CreateFolderEntry();
    return WayOn::NextEntry;
  }

  bool newNameGiven = false;
  for (;;) {
    int existing = CheckExisting(state.entryName);
    if (existing == -1) {
      if (extractOptions.freshenMode && !newNameGiven) return WayOn::NextEntry;
      break;
    }
    if (existing == 1 && (extractOptions.updateMode || extractOptions.freshenMode) && !newNameGiven)
      return WayOn::NextEntry;
    WChar answer = 'Y';
    if (extractOptions.ui != nullptr) {
      uint32_t dosTime = (uint32_t(l.dosDate) << 16) | l.dosTime;
      answer = extractOptions.ui->AskOverwrite(state.entryName, state.uncompressedSize, dosTime);
    }
    if (answer == 'Y') break;
    if (answer == 'N') return WayOn::NextEntry;
    if (answer == 'C') return WayOn::EndOfPass;
    if (answer != 'R') return WayOn::NextEntry;
    state.entryName[PATH_UNITS - 1] = 0;
    newNameGiven = true;
  }

  if ((e.flags & ENTRY_ENCRYPTED) != 0) {
    int result = DecryptSetup();
    if (result == 9) {
      if (InfoSink* sink = errorHandler.GetSink()) ++sink->errorCount;
      return WayOn::FinalSteps;
    }
    if (result != 0) {
      if (result != 1) Merge(code, result);
      errorHandler.Report(GetMsg(MSG_WRONG_PASSWORD), state.entryName);
      if (result == 1) ++state.badPasswordCount;
      return WayOn::NextEntry;
    }
  }
  Merge(code, ExtractEntryData());
  return WayOn::NextEntry;
}

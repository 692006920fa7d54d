// The extraction run: RunExtraction with its exit-code mapping, the archive set-up (volume
// census, locating), and the two-pass loop over the central directory in blocks of up to 64
// accepted entries (all of them in one block for a multi-volume archive).
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/extract_state.h"
#include "engine/run_lists.h"
#include "platform/error.h"
#include "platform/os.h"
#include "platform/signed_file.h"
#include "platform/strutil.h"

ExtractRun extractRun;

namespace {

void CloseArchive(ExtractRun& run) {
  delete run.archiveFile;
  run.archiveFile = nullptr;
}

// Everything a run holds on the heap, also after a failure stopped it. A partial output file
// is removed (its File deletes what it created).
void ReleaseRun(ExtractRun& run) {
  delete run.outputFile;
  run.outputFile = nullptr;
  ReleaseFolders(run);
  CloseArchive(run);
  std::free(run.extraField);
  run.extraField = nullptr;
  ReleasePassword(run);
  if (run.inflate != nullptr) ReleaseFixedTables(*run.inflate);
  delete run.inflate;
  run.inflate = nullptr;
  DeleteLzmaState(run.lzma);
  run.lzma = nullptr;
  if (run.input != nullptr) ResetInput(*run.input);  // wipes the keys
  delete run.input;
  run.input = nullptr;
}

// The first pass over one block: decodes central headers into lists.block until 64 entries
// are accepted (single-volume runs) or the directory ends.
struct DirectoryWalk {
  uint64_t headersRead = 0;
  uint32_t unsupported = 0;
  bool lastBlock = false;
  bool notClosed = false;
};

// A central header (just read, starting at headerStart) whose name, extra field and comment
// would reach into the end record is corrupt. Only a single file holds both in one frame of
// positions.
bool RunsIntoEndRecord(ExtractRun& run, int64_t headerStart) {
  if (run.multiVolume) return false;
  const CentralHeader& c = run.centralHeader;
  uint64_t length = 46ull + c.nameLength + c.extraLength + c.commentLength;
  return headerStart < 0 || uint64_t(headerStart) + length > uint64_t(run.endRecord.realEndOffset);
}

uint32_t ReadBlock(ExtractRun& run, RunLists& lists, DirectoryWalk& walk, EngineCode& code) {
  uint32_t accepted = 0;
  lists.names.Reset();
  for (;;) {
    if (accepted == BLOCK_ENTRIES && !run.multiVolume) break;
    if (accepted == lists.block.Size() && !lists.block.Add(BLOCK_ENTRIES)) {
      walk.lastBlock = true;  // the run is stopped
      break;
    }
    run.entry = &lists.block[accepted];
    std::memset(run.entry, 0, sizeof(CentralEntry));

    int64_t headerStart = ReadPosition(*run.input);
    uint8_t signature[4];
    if (ReadArchiveBytes(run, signature, 4) < 4) {
      MergeCode(code, ER_END_OF_ARCHIVE);
      walk.lastBlock = true;
      break;
    }
    const RecordSignatures& signatures = run.signatures;
    if (std::memcmp(signature, signatures.central, 4) != 0) {
      uint64_t total = run.endRecord.totalEntries;
      if ((walk.headersRead & 0xFFFF) == (total & 0xFFFF) || total == 0xFFFF) {
        bool closed = std::memcmp(signature, signatures.end, 4) == 0 ||
                      (run.zip64Seen && std::memcmp(signature, signatures.zip64End, 4) == 0);
        if (!closed) walk.notClosed = true;
      } else {
        errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
        MergeCode(code, ER_SEVERE);
      }
      walk.lastBlock = true;
      break;
    }
    EngineCode r = ReadCentralHeader(run);
    if (r != ER_OK) {
      MergeCode(code, r);
      walk.lastBlock = true;
      break;
    }
    CentralHeader& c = run.centralHeader;
    if (RunsIntoEndRecord(run, headerStart)) {
      errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
      MergeCode(code, ER_SEVERE);
      walk.lastBlock = true;
      break;
    }
    CentralEntry& e = *run.entry;
    e.generalFlags = c.flags;  // before the name's decoding adds the UTF-8 bit
    e.method = c.method;
    e.nameLength = c.nameLength;
    EngineCode fields = ReadEntryName(run, c.nameLength, c.flags, c.madeByHost);
    if (fields <= ER_WARNING) MergeCode(fields, ReadExtraField(run, c.extraLength));
    if (fields <= ER_WARNING)
      MergeCode(fields, ApplyZip64Field(run, run.extraField, run.extraLength, false));
    if (fields <= ER_WARNING) {
      ApplyAesField(run, run.extraField, run.extraLength, run.method);
      if (!SkipArchiveBytes(run, c.commentLength)) MergeCode(fields, ER_END_OF_ARCHIVE);
    }
    MergeCode(code, fields);
    if (fields > ER_WARNING) {
      errorHandler.Report(GetMsg(MSG_FILE_HEADER_CORRUPT), run.entryName);
      walk.lastBlock = true;
      break;
    }
    e.nameCrc = run.nameCrc;
    ApplyUnicodePath(run, run.extraField, run.extraLength);
    e.lastWriteTime = DosToFileTime(c.dosDate, c.dosTime);
    uint64_t times[3];
    if (FindNtfsTimes(run.extraField, run.extraLength, times)) {
      e.lastWriteTime = times[TIME_WRITE];
      e.lastAccessTime = times[TIME_ACCESS];
      e.creationTime = times[TIME_CREATION];
    }
    if (HasStrongEncryptionField(run.extraField, run.extraLength)) {
      errorHandler.Report(GetMsg(MSG_UNKNOWN_ENCRYPTION), run.entryName);
      ++walk.unsupported;
    } else if (SelectEntry(run.request->includeMasks, run.entryName) != 0) {
      if (AcceptEntry(run)) {
        if (run.nameTooLong) e.flags |= ENTRY_NAME_TOO_LONG;
        lists.names.AddString(run.entryName);
        ++accepted;
      } else {
        ++walk.unsupported;
      }
    }
    ++walk.headersRead;
  }
  return accepted;
}

void OpenFirstVolume(ExtractRun& run) {
  run.currentDisk = 0;
  run.previousVolumesBytes = 0;  // the directory's read may have run through volumes
  SetVolumeExtension(run, 0);
  CloseArchive(run);
  OpenVolume(run);
}

EngineCode ExtractEntries(ExtractRun& run) {
  EngineCode code = ER_OK;
  RunLists lists;
  run.lists = &lists;
  DirectoryWalk walk;
  uint64_t blockCount = 0, reached = 0;
  bool stop = false;
  while (!walk.lastBlock && !stop) {
    if (cancelRequested || run.Stopped()) break;
    uint32_t accepted = ReadBlock(run, lists, walk, code);
    InputMark directoryPosition = MarkPosition(*run.input);
    if (run.multiVolume && !run.Stopped()) OpenFirstVolume(run);
    // A read of the directory failed, or no memory was left for the first volume's File.
    if (run.Stopped()) {
      MergeCode(code, ER_STOPPED);
      break;
    }

    lists.names.Rewind();
    for (uint32_t i = 0; i < accepted && !run.Stopped(); ++i) {
      uint64_t entryIndex = BLOCK_ENTRIES * blockCount + i;
      const WChar* name = lists.names.GetString();
      reached = entryIndex + 1;
      run.entry = &lists.block[i];
      if (run.multiVolume && int32_t(run.entry->diskNumber) != run.currentDisk) {
        run.currentDisk = int32_t(run.entry->diskNumber);
        SetVolumeExtension(run, run.currentDisk);
        CloseArchive(run);
        OpenVolume(run);
      }
      WayOn way = ExtractEntry(run, entryIndex, name, code);
      if (way == WayOn::EndOfPass) break;
      if (way == WayOn::FinalSteps) {
        stop = true;
        break;
      }
    }
    if (!walk.lastBlock && !stop && !run.Stopped() && run.archiveFile != nullptr) {
      run.archiveFile->Seek(directoryPosition.blockStart, os::SEEK_FROM_START);
      uint32_t read = ReadAcrossVolumes(run, BlockBuffer(*run.input), INPUT_BLOCK);
      ReturnToMark(*run.input, directoryPosition, read);
      if (run.Stopped()) MergeCode(code, ER_STOPPED);  // the directory cannot be read again
    }
    ++blockCount;
  }

  // A stopped run ends here: nothing more is changed on disk.
  if (run.Stopped()) {
    run.lists = nullptr;
    return code;
  }
  SetFolderTimes(run);
  if (!cancelRequested && walk.notClosed && !run.multiVolume) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    if (code == ER_OK) code = ER_WARNING;
  }
  uint16_t bad = uint16_t(run.badPasswordCount), unsupported = uint16_t(walk.unsupported);
  if (reached == 0 && code <= ER_WARNING)
    code = unsupported > 0 ? ER_UNSUPPORTED : ER_NOTHING_EXTRACTED;
  else if (reached == bad && code <= ER_WARNING)
    code = ER_BAD_PASSWORD;
  else if (unsupported > 0 && code <= ER_WARNING)
    code = ER_UNSUPPORTED;
  else if (bad > 0 && code == ER_OK)
    code = ER_WARNING;
  run.lists = nullptr;
  return code;
}

// The first steps of a run: the archive found and opened, the volumes counted and the end
// record located. ER_OK leaves the archive open.
EngineCode OpenArchive(ExtractRun& run) {
  PathInfo info;
  bool found = LookUpPath(run.archivePath, &info);
  if (!found || info.isFolder) {
    errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), run.archivePath);
    return found ? ER_ARCHIVE_IS_FOLDER : ER_NO_ARCHIVE;
  }
  run.archiveLength = int64_t(info.size);
  run.totalArchiveBytes = run.archiveLength;
  for (int32_t volume = 0;; ++volume) {
    WChar path[PATH_UNITS];
    VolumePath(run, volume, path);
    PathInfo volumeInfo;
    if (!LookUpPath(path, &volumeInfo)) break;
    run.totalArchiveBytes += int64_t(volumeInfo.size);
  }
  run.previousVolumesBytes = 0;
  if (!OpenVolume(run)) return ER_NO_ARCHIVE;
  // A signed module's certificate table is not covered by its signature: the archive is
  // searched for only in front of it, so nothing planted inside the table is ever found.
  SearchEnd signedEnd = FindSearchEnd(*run.archiveFile, run.archiveLength);
  if (signedEnd.kind == SignedEnd::Inconsistent) {
    errorHandler.Report(GetMsg(MSG_ARCHIVE_CORRUPT));
    CloseArchive(run);
    return ER_NO_ARCHIVE;
  }
  run.totalArchiveBytes -= run.archiveLength - signedEnd.end;
  run.archiveLength = signedEnd.end;

  int64_t searchLength =
      run.archiveLength < END_SEARCH_LIMIT ? run.archiveLength : END_SEARCH_LIMIT;
  if (FindEndRecord(run, searchLength) != 0) {
    CloseArchive(run);
    return ER_NO_ARCHIVE;
  }
  return ER_OK;
}

EngineCode ProcessArchive(ExtractRun& run) {
  EngineCode opened = OpenArchive(run);
  if (run.Stopped()) return ER_STOPPED;  // a read failed while the archive was looked for
  if (opened != ER_OK) return opened;
  run.multiVolume = run.endRecord.thisDisk != 0;
  run.currentDisk = -1;
  EngineCode code = ER_OK;
  bool mustStop = LocateCentralDirectory(run, code);
  if (run.Stopped())
    MergeCode(code, ER_STOPPED);
  else if (!mustStop)
    MergeCode(code, ExtractEntries(run));
  CloseArchive(run);
  return code;
}

// The buffers of a run; false (reported) when they cannot be allocated.
bool StartRun(ExtractRun& run) {
  run.input = new (std::nothrow) InputSource;
  run.inflate = new (std::nothrow) InflateState;
  if (run.input == nullptr || run.inflate == nullptr) {
    errorHandler.Report(GetMsg(MSG_NO_MEMORY));
    ReleaseRun(run);
    return false;
  }
  StartInput(*run.input, ArchiveInputReader(run));
  MakeSignatures(run.signatures);
  // Every output is made below this handle, whatever becomes of the folder's name.
  run.destinationFolder = os::OpenFolder(W("."));
  return true;
}

EngineCode ExtractArchive(ExtractRun& run) {
  if (!StartRun(run)) return ER_NO_MEMORY;
  EngineCode r = ProcessArchive(run);
  ReleaseRun(run);
  return r == ER_ARCHIVE_IS_FOLDER || r <= ER_OK ? ER_OK : r;
}

}  // namespace

void MakeSignatures(RecordSignatures& signatures) {
  // The numbers come through volatile reads, so that no signature is folded back into the
  // code as one constant.
  static const volatile uint8_t kNumbers[8] = {3, 4, 1, 2, 5, 6, 6, 6};
  uint8_t* const made[4] = {signatures.local, signatures.central, signatures.end,
                            signatures.zip64End};
  for (int i = 0; i < 4; ++i) {
    made[i][0] = 'P';
    made[i][1] = 'K';
    made[i][2] = kNumbers[2 * i];
    made[i][3] = kNumbers[2 * i + 1];
  }
}

ZIB_EXIT EngineCodeToExit(EngineCode code) {
  switch (code) {
    case ER_OK:
      return EXIT_OK;
    case ER_WARNING:
    case ER_NOTHING_EXTRACTED:
      return EXIT_WARNING;
    case ER_ERROR:
    case ER_SEVERE:
      return EXIT_CORRUPT;
    case ER_NO_MEMORY:
    case ER_PASSWORD_MEMORY:
    case ER_DECODER_MEMORY:
    case ER_MEMORY_7:
    case ER_STOPPED:
      return EXIT_NO_MEMORY;
    case ER_NO_ARCHIVE:
      return EXIT_OPEN_ERROR;
    case ER_CODE_10:
      return EXIT_ENGINE_10;
    case ER_WRITE_FAILED:
      return EXIT_WRITE_ERROR;
    case ER_CANNOT_CREATE:
      return EXIT_CREATE_ERROR;
    case ER_USER_BREAK:
      return EXIT_USER_BREAK;
    default:
      return EXIT_WARNING;
  }
}

namespace {

// Clears the run record for a new run.
void ClearRun(ExtractRun& run) {
  std::memset(static_cast<void*>(&run), 0, sizeof(run));
  run.destinationFolder = run.entryFolder = os::INVALID_HANDLE;
}

}  // namespace

bool ArchivePresent(const WChar* archivePath) {
  ExtractRun& run = extractRun;
  ClearRun(run);
  CopyString(run.archivePath, archivePath, PATH_UNITS);
  EngineCode code = ER_NO_MEMORY;
  StopScope scope(&run.stop);
  if (StartRun(run)) code = OpenArchive(run);
  ReleaseRun(run);
  if (run.Stopped()) return false;  // the error handler has recorded its exit code
  if (code != ER_OK) errorHandler.SetExitCode(EngineCodeToExit(code));
  return code == ER_OK;
}

ExtractResult RunExtraction(const ExtractRequest& request, ExtractUi& ui) {
  ExtractRun& run = extractRun;
  ClearRun(run);
  run.request = &request;
  run.ui = &ui;
  CopyString(run.archivePath, request.archivePath, PATH_UNITS);
  CopyString(run.lastVolumePath, request.archivePath, PATH_UNITS);
  ExtractResult result;
  {
    StopScope scope(&run.stop);
    result.code = ExtractArchive(run);
  }
  CopyString(result.archivePath, run.archivePath, PATH_UNITS);
  // A stopped run ends with the exit code of the failure that stopped it.
  if (result.code == ER_STOPPED)
    result.exitCode = run.stop.exitCode;
  else if (cancelRequested)
    result.exitCode = EXIT_USER_BREAK;
  else
    result.exitCode = EngineCodeToExit(result.code);
  return result;
}

// Output files and folders: the route from the destination held open to each entry's folder
// (never through a link), creating the output (beside an existing file, which it replaces
// only once complete and checked), sizing it ahead within what
// the packed bytes can give, the stored copy and the decoder dispatch, the CRC check, removing
// a broken output, times and attributes, folder entries and the final pass that gives folders
// their times.
#include <cstring>
#include <new>

#include "codec/crc32.h"
#include "codec/encrypted_input.h"
#include "engine/extract_state.h"
#include "engine/run_lists.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"

namespace {

constexpr uint64_t SIZE_AHEAD_LIMIT = 100000000;
// Deflate's densest code: a 258-byte match in two bits (length 285 and a distance, each a
// one-bit code), 1032 bytes per packed byte. Deflate64's length 285 spans up to 65538 bytes
// in 18 bits: 29128 per byte. One longest match more covers the rounding.
constexpr uint64_t DEFLATE_RATIO = 1032, DEFLATE_MATCH = 258;
constexpr uint64_t DEFLATE64_RATIO = 29128, DEFLATE64_MATCH = 65538;
// LZMA's densest symbol, a repeated 273-byte match, takes 14 bits of probability at most
// 2017/2048 each, over 0.3 bits: under 8192 bytes per packed byte, taken twice for the range
// coder's rounding.
constexpr uint64_t LZMA_RATIO = 16384, LZMA_MATCH = 273;
constexpr int TEMPORARY_NAME_TRIES = 1000;

// The request's journal (engine/journal.h), or none.
ExtractJournal* Journal(ExtractRun& run) {
  return run.request != nullptr ? run.request->journal : nullptr;
}

// The folder the entry's file is in, held open by the last ReachFolder.
os::Handle EntryFolder(ExtractRun& run) {
  return run.entryFolder;
}

// Deletes a file of the entry's folder, clearing read-only, hidden and system first.
void DeleteOutput(ExtractRun& run, const WChar* path) {
  os::DeleteFileAt(EntryFolder(run), PointToName(path));
}

// The name the data is written to: the temporary one beside the entry's name, which it is
// moved to once complete and checked (the entry's own only while none is made).
const WChar* WrittenName(ExtractRun& run) {
  return run.temporaryName[0] != 0 ? run.temporaryName : run.entryName;
}

// Creates the output of path under a free name beside it, "name.~N.tmp": the name itself
// gets it only complete and checked, so a run that is killed leaves nothing damaged there.
bool CreateTemporary(ExtractRun& run, File& file, const WChar* path, int mode) {
  WChar* name = run.temporaryName;
  for (int n = 0; n < TEMPORARY_NAME_TRIES; ++n) {
    if (FormatString(name, PATH_UNITS, W("%s.~%d.tmp"), path, n) >= PATH_UNITS - 1) break;
    run.temporaryNumber = n;
    if (file.CreateIn(EntryFolder(run), name, mode)) return true;
    if (!File::NameTaken()) break;
  }
  name[0] = 0;
  return false;
}

// The temporary files of path that an earlier run, killed before it could move them into
// place, left below the one just moved: they held an output of this name.
void RemoveLeftTemporaries(ExtractRun& run, const WChar* path) {
  WChar name[PATH_UNITS];
  for (int n = 0; n < run.temporaryNumber; ++n) {
    FormatString(name, PATH_UNITS, W("%s.~%d.tmp"), PointToName(path), n);
    os::DeleteFileAt(EntryFolder(run), name);
  }
}

// A part of a path that would lead out of the folder it is opened in.
bool IsDotPart(const WChar* part) {
  return part[0] == '.' && (part[1] == 0 || (part[1] == '.' && part[2] == 0));
}

void CloseEntryFolder(ExtractRun& run) {
  if (run.entryFolder != os::INVALID_HANDLE && run.entryFolder != run.destinationFolder)
    os::CloseFile(run.entryFolder);
  run.entryFolder = os::INVALID_HANDLE;
}

// Whether size bytes fit into the free space of path's folder (false when it cannot be told).
bool FitsFreeSpace(const WChar* path, uint64_t size) {
  WChar folder[PATH_UNITS];
  CopyString(folder, path, PATH_UNITS);
  WChar* name = PointToName(folder);
  if (name == folder)
    CopyString(folder, W("."), PATH_UNITS);
  else
    *name = 0;
  uint64_t free = 0;
  return FreeSpaceAt(folder, &free) && size <= free;
}

// With a journal, the file at path is not replaced but moved aside to a free kept name beside
// it, "name.~N.kept" (path's folder part and that name into kept); false when it cannot be.
bool KeepAside(ExtractRun& run, const WChar* path, WChar* kept) {
  const WChar* name = PointToName(path);
  size_t folderLength = size_t(name - path);
  CopyString(kept, path, folderLength + 1);
  for (int n = 0; n < TEMPORARY_NAME_TRIES; ++n) {
    WChar* keptName = kept + folderLength;
    if (FormatString(keptName, PATH_UNITS - folderLength, W("%s.~%d.kept"), name, n) >=
        PATH_UNITS - folderLength - 1)
      return false;
    if (os::NameTakenAt(EntryFolder(run), keptName)) continue;
    return os::ReplaceFileAt(EntryFolder(run), name, keptName);
  }
  return false;
}

// Puts the completed, checked successor in place of the old file: the move clears the old
// file's protective attributes where the system needs that; a link there is replaced itself,
// its target never touched. With a journal an old file is kept aside instead, so that a run
// that is undone puts it back, and the journal hears of the new or replaced file.
EngineCode PutInPlace(ExtractRun& run) {
  const WChar* path = run.entryName;
  const WChar* temporary = run.temporaryName;
  ExtractJournal* journal = Journal(run);
  WChar kept[PATH_UNITS];
  kept[0] = 0;
  // Where nothing has the name (the common case), one move that refuses to replace puts the
  // file in place; else whatever is there is kept aside or replaced.
  bool placed = os::MoveNewFileAt(EntryFolder(run), PointToName(temporary), PointToName(path));
  bool movable = true;
  if (!placed && journal != nullptr && os::NameTakenAt(EntryFolder(run), PointToName(path)))
    movable = KeepAside(run, path, kept);
  if (placed ||
      (movable && os::ReplaceFileAt(EntryFolder(run), PointToName(temporary), PointToName(path)))) {
    run.temporaryName[0] = 0;
    RemoveLeftTemporaries(run, path);
    if (journal != nullptr) {
      if (kept[0] != 0)
        journal->FileReplaced(path, kept);
      else
        journal->FileCreated(path);
    }
    return ER_OK;
  }
  if (kept[0] != 0) os::ReplaceFileAt(EntryFolder(run), PointToName(kept), PointToName(path));
  DeleteOutput(run, temporary);
  run.temporaryName[0] = 0;
  errorHandler.CreateErrorMsg(path);
  return ER_CANNOT_CREATE;
}

// A FlushOutput result of the decoders' host: the write failed (the run is stopped). The
// decoders end at once and give it back.
constexpr int DECODE_WRITE_FAILED = 100;

// Passes the decoders' output on, lets them report progress, and ends the decoding between
// blocks on a cancel or when a failure stopped the run.
class DecoderHost : public InflateHost {
 public:
  explicit DecoderHost(ExtractRun& run) : run(run) {}
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    if (!::FlushOutput(run, data, size)) return DECODE_WRITE_FAILED;
    return run.overrun ? INFLATE_BAD_DATA : 0;
  }
  void ReportProgress() override { ::ReportProgress(run); }
  bool CancelRequested() override { return cancelRequested || run.Stopped(); }

 private:
  ExtractRun& run;
};

// The decoder's result as an engine code: ER_STOPPED when a read or write failed while it
// ran (its data is not judged then).
EngineCode DecodedCode(ExtractRun& run, int r) {
  if (r == DECODE_WRITE_FAILED || run.Stopped()) return ER_STOPPED;
  if (r == INFLATE_OK) return ER_OK;
  return r == INFLATE_NO_MEMORY ? ER_DECODER_MEMORY : ER_ERROR;
}

EngineCode InflateEntry(ExtractRun& run, bool deflate64) {
  DecoderHost host(run);
  int r = Inflate(*run.inflate, *run.input, host, deflate64 ? DEFLATE64 : DEFLATE);
  return DecodedCode(run, r);
}

// LZMA through the run's window (or its own dictionary), with the state made on first need.
EngineCode LzmaEntry(ExtractRun& run) {
  if (run.lzma == nullptr) run.lzma = NewLzmaState();
  if (run.lzma == nullptr) return ER_DECODER_MEMORY;
  DecoderHost host(run);
  int r = LzmaDecode(*run.lzma, *run.input, host, run.inflate->window, run.uncompressedSize);
  return DecodedCode(run, r);
}

// The stored copy: the entry's bytes through the window, written in pieces of up to
// WINDOW_SIZE; ER_STOPPED when a read or write failed.
EngineCode CopyStored(ExtractRun& run) {
  uint32_t filled = 0;
  for (;;) {
    uint32_t taken = TakeEntryBytes(*run.input, run.inflate->window + filled, WINDOW_SIZE - filled);
    if (taken == 0) break;
    filled += taken;
    // Written when full, or when the buffer is used up and no whole block fits any more: the
    // next pieces then start on a block and are read whole, straight into the window.
    if (filled == WINDOW_SIZE ||
        (WINDOW_SIZE - filled < INPUT_BUFFER_SIZE && BytesAvailable(*run.input) == 0)) {
      ReportProgress(run);
      bool stop = cancelRequested;
      if (!FlushOutput(run, run.inflate->window, filled)) return ER_STOPPED;
      filled = 0;
      if (stop || run.overrun) return ER_OK;
    }
  }
  // The entry's bytes end here, or a read failed.
  if (!FlushOutput(run, run.inflate->window, filled) || run.Stopped()) return ER_STOPPED;
  return ER_OK;
}

// An AES entry left half way (cancel, unknown method): its keys are wiped, the rest of its data
// is not read.
void DropAesKeys(ExtractRun& run) {
  StopDecrypting(*run.input);
  ZipAesWipe(run.input->aes);
}

// After a failure stopped the run: the entry's output is dropped as it stands, which removes
// it (its File deletes what it created; the file it was to replace stays untouched).
EngineCode DropStoppedOutput(ExtractRun& run) {
  if (run.aesEntry) DropAesKeys(run);
  delete run.outputFile;
  run.outputFile = nullptr;
  run.temporaryName[0] = 0;
  return ER_STOPPED;
}

// The check of the data once decoded: AES entries are authenticated first (the rest of their
// data and the code are read), then the CRC is compared, except for AE-2, which stores none
// and rests on the code; there a decoder failure stands in for the CRC mismatch. Stopped: a
// read of an AES entry's rest failed.
enum class DataCheck { Intact, Broken, Stopped };
DataCheck CheckData(ExtractRun& run, EngineCode decoded) {
  bool crcStored = true;
  if (run.aesEntry) {
    if (cancelRequested) {
      DropAesKeys(run);
    } else if (!FinishAesEntry(*run.input)) {
      // A failed read of the rest stopped the run: that is no broken code.
      return run.Stopped() ? DataCheck::Stopped : DataCheck::Broken;
    }
    crcStored = run.aesVersion1;
  }
  bool intact = crcStored ? ~run.crc == run.expectedCrc : decoded == ER_OK && !cancelRequested;
  return intact ? DataCheck::Intact : DataCheck::Broken;
}

}  // namespace

bool ReachFolder(ExtractRun& run, const WChar* path, bool includeLast, bool create,
                 bool* lastMade) {
  CloseEntryFolder(run);
  if (lastMade != nullptr) *lastMade = false;
  size_t length = StrLen(path);
  size_t end = includeLast ? length : size_t(PointToName(path) - path);
  // A name the user gave as a full path is theirs to choose, and opened as they named it;
  // entry names are relative.
  if (IsFullPath(path) || IsPathSeparator(path[0]) || (path[0] != 0 && path[1] == ':')) {
    WChar folder[PATH_UNITS];
    CopyString(folder, path, end + 1 < PATH_UNITS ? end + 1 : PATH_UNITS);
    if (create) CreateParentFolders(path, !includeLast);
    run.entryFolder = os::OpenFolder(folder);
    return run.entryFolder != os::INVALID_HANDLE;
  }
  os::Handle current = run.destinationFolder;
  if (current == os::INVALID_HANDLE) return false;
  WChar part[PATH_UNITS];
  for (size_t i = 0; i < end;) {
    size_t j = i;
    while (j < end && !IsPathSeparator(path[j])) ++j;
    if (j > i) {
      CopyString(part, path + i, j - i + 1);
      bool made = false;
      os::Handle next = os::INVALID_HANDLE;
      if (IsDotPart(part))
        os::SetLastError(os::ERR_ACCESS_DENIED);
      else
        next = os::OpenFolderAt(current, part, create, &made);
      if (current != run.destinationFolder) os::CloseFile(current);
      if (next == os::INVALID_HANDLE) return false;
      current = next;
      if (lastMade != nullptr) *lastMade = made;
      if (made) {
        if (ExtractJournal* journal = Journal(run)) {
          CopyString(part, path, j + 1);
          journal->FolderCreated(part);
        }
      }
    }
    i = j + 1;
  }
  run.entryFolder = current;
  return true;
}

void ReleaseFolders(ExtractRun& run) {
  CloseEntryFolder(run);
  if (run.destinationFolder != os::INVALID_HANDLE) os::CloseFile(run.destinationFolder);
  run.destinationFolder = os::INVALID_HANDLE;
}

uint64_t LargestOutput(uint16_t method, uint64_t packed) {
  auto bound = [packed](uint64_t ratio, uint64_t match) {
    return packed > (UINT64_MAX - match) / ratio ? UINT64_MAX : packed * ratio + match;
  };
  switch (method) {
    case METHOD_STORED:
      return packed;
    case METHOD_DEFLATE:
      return bound(DEFLATE_RATIO, DEFLATE_MATCH);
    case METHOD_DEFLATE64:
      return bound(DEFLATE64_RATIO, DEFLATE64_MATCH);
    case METHOD_LZMA:
      return bound(LZMA_RATIO, LZMA_MATCH);
    default:
      return 0;
  }
}

bool CreateOutputFile(ExtractRun& run, bool makeFolders) {
  const WChar* path = run.entryName;
  run.temporaryName[0] = 0;
  PathInfo info;
  // The look-up CheckExisting made for this entry serves here too (each look-up of a missing
  // name makes Windows scan its folder).
  bool present;
  if (run.existingKnown) {
    present = run.existingPresent;
    info = run.existing;
  } else {
    present = LookUpPath(path, &info);
  }
  // A folder (or a link to one) of the entry's name stays; the entry cannot be created.
  if (present && info.isFolder) return false;
  if (!ReachFolder(run, path, false, makeFolders, nullptr)) return false;
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    errorHandler.MemoryError();
    return false;
  }
  // Anything there, a link included, is replaced only by a complete successor, and a new
  // file is made under a temporary name too: the move puts either in place.
  if (!CreateTemporary(run, *file, path, File::WriteOnly | File::ShareRead)) {
    delete file;
    run.temporaryName[0] = 0;
    return false;
  }
  run.outputFile = file;
  return true;
}

bool CreateNewOutputFile(ExtractRun& run) {
  const WChar* path = run.entryName;
  run.temporaryName[0] = 0;
  // A path through a link is refused, and reported, the usual way; a name that is taken
  // (a link included) goes to the questions.
  if (!ReachFolder(run, path, false, true, nullptr) ||
      os::NameTakenAt(EntryFolder(run), PointToName(path)))
    return false;
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    errorHandler.MemoryError();
    return false;
  }
  if (!CreateTemporary(run, *file, path, File::WriteOnly | File::ShareRead)) {
    delete file;
    return false;
  }
  run.outputFile = file;
  return true;
}

bool FlushOutput(ExtractRun& run, const uint8_t* bytes, uint32_t count) {
  uint64_t room = run.uncompressedSize - run.written;
  if (count > room) {
    count = uint32_t(room);
    run.overrun = true;
  }
  if (count == 0) return true;
  run.written += count;
  run.crc = Crc32(run.crc, bytes, count);
  return run.outputFile->Write(bytes, count);
}

bool CloseOutputFile(ExtractRun& run) {
  uint32_t attributes = run.entry->attributes & 0x7F;
  bool attributesSet = false;
  bool closed = true;
  if (File* file = run.outputFile) {
    FileTime modified{run.entryTimes[TIME_WRITE]};
    FileTime created{run.entryTimes[TIME_CREATION]};
    FileTime accessed{run.entryTimes[TIME_ACCESS]};
    file->SetTimes(&modified, &created, &accessed);
    // Through the open handle (a read-only file can still be closed after it): by name it
    // would be one more look-up of the path.
    attributesSet = file->SetAttributes(attributes);
    run.outputFile = nullptr;
    struct Discard {
      File* file;
      ~Discard() { delete file; }
    } discard{file};
    closed = file->Close();
  }
  // On the temporary file they move with it over the old one. A close that failed stopped
  // the run: the file is left as it is.
  if (!attributesSet && closed)
    os::SetAttributesAt(EntryFolder(run), PointToName(WrittenName(run)), attributes);
  return closed;
}

EngineCode ExtractEntryData(ExtractRun& run) {
  const WChar* path = run.entryName;
  run.crc = 0xFFFFFFFF;
  run.written = 0;
  run.overrun = false;
  if (run.outputFile == nullptr) {  // else CreateNewOutputFile made it
    if (!CreateOutputFile(run, false)) {
      if (run.Stopped()) return ER_STOPPED;
      if (!CreateOutputFile(run, true)) {
        if (run.Stopped()) return ER_STOPPED;
        errorHandler.CreateErrorMsg(path);
        return ER_CANNOT_CREATE;
      }
    }
  }
  uint64_t size = run.uncompressedSize;
  int64_t packed = EntryBytesLeft(*run.input);
  // Never more than the packed bytes can give, nor than the disk holds: a lying size must not
  // make a huge file before its data fails. A file of up to one window is written in one
  // piece: sizing it ahead would only add calls.
  if (size > WINDOW_SIZE && int64_t(size / 2048) < packed &&
      (size <= SIZE_AHEAD_LIMIT || run.archiveFile->FileLength() > packed) &&
      size <= LargestOutput(run.method, uint64_t(packed)) && FitsFreeSpace(path, size)) {
    run.outputFile->Seek(int64_t(size), os::SEEK_FROM_START);
    run.outputFile->Truncate();
    run.outputFile->Seek(0, os::SEEK_FROM_START);
  }
  if (run.Stopped()) return DropStoppedOutput(run);  // a seek failed
  DeferLeftover(*run.input);
  EngineCode result;
  switch (run.method) {
    case METHOD_STORED:
      result = CopyStored(run);
      break;
    case METHOD_DEFLATE:
    case METHOD_DEFLATE64:
      result = InflateEntry(run, run.method == METHOD_DEFLATE64);
      break;
    case METHOD_LZMA:
      result = LzmaEntry(run);
      break;
    default: {
      errorHandler.Report(GetMsg(MSG_UNKNOWN_METHOD), path);
      UndeferLeftover(*run.input);
      if (run.aesEntry) DropAesKeys(run);
      bool closed = CloseOutputFile(run);
      if (closed) DeleteOutput(run, WrittenName(run));
      run.temporaryName[0] = 0;
      return closed ? ER_WARNING : ER_STOPPED;
    }
  }
  UndeferLeftover(*run.input);
  // A failed read or write ended the data: it is dropped unjudged, before any checksum is
  // looked at (a partial output would fail it, and the failure is the read's or the write's).
  if (result == ER_STOPPED) return DropStoppedOutput(run);
  bool deleteOutput = cancelRequested;
  if (result == ER_DECODER_MEMORY) errorHandler.Report(GetMsg(MSG_NO_MEMORY));
  DataCheck check = CheckData(run, result);  // reads the rest of an AES entry
  if (check == DataCheck::Stopped) return DropStoppedOutput(run);
  if (run.overrun && !cancelRequested) {
    errorHandler.Report(GetMsg(MSG_DATA_BEYOND_SIZE), path);
    deleteOutput = true;
    result = ER_ERROR;
  } else if (check == DataCheck::Broken) {
    if (result <= ER_ERROR) {
      bool encrypted = (run.entry->flags & ENTRY_ENCRYPTED) != 0 || run.aesEntry;
      errorHandler.Report(GetMsg(encrypted ? MSG_ENCRYPTED_CRC_ERROR : MSG_CRC_ERROR), path);
    }
    deleteOutput = true;
    result = ER_ERROR;
  }
  if (result != ER_OK) run.outputFile->Truncate();
  if (!CloseOutputFile(run)) {  // the file stays as it is, not in place
    run.temporaryName[0] = 0;
    return ER_STOPPED;
  }
  if (deleteOutput) {
    DeleteOutput(run, WrittenName(run));
    run.temporaryName[0] = 0;
  } else if (run.temporaryName[0] != 0) {
    MergeCode(result, PutInPlace(run));
    if (run.Stopped()) MergeCode(result, ER_STOPPED);  // the journal found no memory
  }
  return result;
}

void CreateFolderEntry(ExtractRun& run) {
  const WChar* path = run.entryName;
  const CentralEntry& e = *run.entry;
  uint32_t attrs =
      e.hostSystem == HOST_MS_DOS || e.hostSystem == HOST_NTFS_INFO_ZIP ? e.attributes : 0;
  // A folder that was there keeps its attributes; a new one gets the entry's, through its
  // handle.
  bool made = false;
  if (!ReachFolder(run, path, true, true, &made)) {
    errorHandler.Report(GetMsg(MSG_CANNOT_CREATE_FOLDER), path);
    PathLengthHint(path);
    return;
  }
  if (made) os::SetFileAttributesOf(EntryFolder(run), attrs);
  RunLists& lists = *run.lists;
  lists.folders.AddString(path);
  lists.folderTimes.Push(run.entryTimes[TIME_WRITE]);
  lists.folderTimes.Push(run.entryTimes[TIME_CREATION]);
  lists.folderTimes.Push(run.entryTimes[TIME_ACCESS]);
}

void SetFolderTimes(ExtractRun& run) {
  RunLists& lists = *run.lists;
  lists.folders.Rewind();
  uint32_t i = 0;
  // Each folder reached again the way it was made: one swapped for a link since is left out.
  while (const WChar* path = lists.folders.GetString()) {
    FileTime modified{lists.folderTimes[i]}, created{lists.folderTimes[i + 1]};
    FileTime accessed{lists.folderTimes[i + 2]};
    i += 3;
    if (ReachFolder(run, path, true, false, nullptr))
      os::SetFileTimes(EntryFolder(run), &modified, &created, &accessed);
  }
  CloseEntryFolder(run);
}

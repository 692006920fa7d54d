// Output files and folders: creating the output (beside an existing file, which it replaces
// only once complete and checked), refusing paths through links, sizing it ahead within what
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

// Deletes a file, clearing read-only, hidden and system first.
void DeleteOutput(const WChar* path) {
  uint32_t attributes = GetAttributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES_VALUE && !HasNoProtectiveAttributes(attributes))
    SetAttributes(path, 0);
  DeleteFileByName(path);
}

// The name the data is written to: the temporary one beside an existing file, else the
// entry's own.
const WChar* WrittenName() {
  return extractRun.temporaryName[0] != 0 ? extractRun.temporaryName : extractRun.entryName;
}

// A free name beside path for the successor of what is there: "name.~N.tmp".
bool MakeTemporaryName(const WChar* path, WChar* name) {
  for (int n = 0; n < TEMPORARY_NAME_TRIES; ++n) {
    if (FormatString(name, PATH_UNITS, W("%s.~%d.tmp"), path, n) >= PATH_UNITS - 1) break;
    if (!LookUpPath(name, nullptr) && !IsLinkOrReparsePoint(name)) return true;
  }
  name[0] = 0;
  return false;
}

// Creates the folders missing above path, the nearest first: in the usual case, one new
// folder in one that exists, that is a single call, where making every folder from the top
// down would try each existing one again.
void CreateMissingParents(const WChar* path) {
  WChar part[PATH_UNITS];
  CopyString(part, path, PATH_UNITS);
  size_t ends[PATH_UNITS / 2];  // where the parts still to be made end, the nearest first
  size_t count = 0;
  // Up to the first part or a drive's root ("C:" is no folder to make).
  for (WChar* name = PointToName(part);
       name > part + 1 && IsPathSeparator(name[-1]) && count < PATH_UNITS / 2;) {
    size_t end = size_t(name - part) - 1;
    part[end] = 0;
    if (CreateFolder(part)) break;
    uint32_t error = os::LastError();
    if (error != os::ERR_PATH_NOT_FOUND && error != os::ERR_FILE_NOT_FOUND) break;
    ends[count++] = end;  // its own parent is missing too: that one first
    name = PointToName(part);
  }
  while (count > 0) {
    size_t end = ends[--count];
    part[end] = 0;
    if (!CreateFolder(part)) return;
    part[end] = path[end];
  }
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

// Puts the completed, checked successor in place of the old file. The old file's protective
// attributes (which keep Windows from replacing it) are cleared for the move and restored when
// it fails; a link there is replaced itself, its target never touched.
EngineCode PutInPlace() {
  const WChar* path = extractRun.entryName;
  const WChar* temporary = extractRun.temporaryName;
  uint32_t attributes =
      IsLinkOrReparsePoint(path) ? INVALID_FILE_ATTRIBUTES_VALUE : GetAttributes(path);
  bool protective =
      attributes != INVALID_FILE_ATTRIBUTES_VALUE && !HasNoProtectiveAttributes(attributes);
  if (protective) SetAttributes(path, 0);
  if (ReplaceFileByName(temporary, path)) {
    extractRun.temporaryName[0] = 0;
    return ER_OK;
  }
  if (protective) SetAttributes(path, attributes);
  DeleteOutput(temporary);
  extractRun.temporaryName[0] = 0;
  errorHandler.CreateErrorMsg(path);
  return ER_CANNOT_CREATE;
}

// Passes the decoders' output on and lets them report progress and see the cancel flag. A
// write that stopped the run ends the decoding at once.
class DecoderHost : public InflateHost {
 public:
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    ::FlushOutput(data, size);
    return errorHandler.Stopped() ? INFLATE_BAD_DATA : 0;
  }
  void ReportProgress() override { ::ReportProgress(); }
};

// The decoder's result as an engine code.
EngineCode InflateEntry(bool deflate64) {
  DecoderHost host;
  int r = Inflate(*extractRun.inflate, *extractRun.input, host, deflate64 ? DEFLATE64 : DEFLATE);
  if (r == INFLATE_OK) return ER_OK;
  return r == INFLATE_NO_MEMORY ? ER_DECODER_MEMORY : ER_ERROR;
}

// LZMA through the run's window (or its own dictionary), with the state made on first need.
EngineCode LzmaEntry() {
  if (extractRun.lzma == nullptr) extractRun.lzma = NewLzmaState();
  if (extractRun.lzma == nullptr) return ER_DECODER_MEMORY;
  DecoderHost host;
  int r = LzmaDecode(*extractRun.lzma, *extractRun.input, host, extractRun.inflate->window,
                     extractRun.uncompressedSize);
  if (r == INFLATE_OK) return ER_OK;
  return r == INFLATE_NO_MEMORY ? ER_DECODER_MEMORY : ER_ERROR;
}

// The stored copy: the entry's bytes through the window, written in pieces of up to
// WINDOW_SIZE.
EngineCode CopyStored() {
  uint32_t filled = 0;
  for (;;) {
    uint32_t taken = TakeEntryBytes(*extractRun.input, extractRun.inflate->window + filled,
                                    WINDOW_SIZE - filled);
    if (taken == 0) break;
    filled += taken;
    // Written when full, or when the buffer is used up and no whole block fits any more: the
    // next pieces then start on a block and are read whole, straight into the window.
    if (filled == WINDOW_SIZE ||
        (WINDOW_SIZE - filled < INPUT_BUFFER_SIZE && BytesAvailable(*extractRun.input) == 0)) {
      ReportProgress();
      bool stop = cancelRequested;
      FlushOutput(extractRun.inflate->window, filled);
      filled = 0;
      if (stop || errorHandler.Stopped()) return ER_OK;
    }
  }
  FlushOutput(extractRun.inflate->window, filled);
  return ER_OK;
}

// An AES entry left half way (cancel, unknown method): its keys are wiped, the rest of its data
// is not read.
void DropAesKeys() {
  StopDecrypting(*extractRun.input);
  ZipAesWipe(extractRun.input->aes);
}

// After a failure stopped the run: the entry's output is dropped as it stands, which removes
// it (its File deletes what it created; the file it was to replace stays untouched).
EngineCode DropStoppedOutput() {
  if (extractRun.aesEntry) DropAesKeys();
  delete extractRun.outputFile;
  extractRun.outputFile = nullptr;
  extractRun.temporaryName[0] = 0;
  return ER_ERROR;
}

// The check of the data once decoded: AES entries are authenticated first (the rest of their
// data and the code are read), then the CRC is compared, except for AE-2, which stores none
// and rests on the code; there a decoder failure stands in for the CRC mismatch.
bool DataIntact(EngineCode decoded) {
  bool crcStored = true;
  if (extractRun.aesEntry) {
    if (cancelRequested) {
      DropAesKeys();
    } else if (!FinishAesEntry(*extractRun.input)) {
      return false;
    }
    crcStored = extractRun.aesVersion1;
  }
  if (!crcStored) return decoded == ER_OK && !cancelRequested;
  return ~extractRun.crc == extractRun.expectedCrc;
}

}  // namespace

bool LeadsThroughLink(const WChar* path, bool includeLast) {
  // A name the user gave as a full path is theirs to choose; entry names are relative.
  if (IsFullPath(path)) return false;
  const WChar* checked = extractRun.linkFreeFolder;
  size_t checkedLength = StrLen(checked);
  size_t length = StrLen(path);
  size_t parentLength = size_t(PointToName(path) - path);
  WChar part[PATH_UNITS];
  for (size_t i = 1; i <= length && i < PATH_UNITS; ++i) {
    bool last = i == length;
    if (!last && !IsPathSeparator(path[i])) continue;
    if (last && !includeLast) break;
    if (IsPathSeparator(path[i - 1])) continue;
    // Folders of the last path found free need no second look (compared exactly: on a
    // case-sensitive system "Dir" and "dir" are two folders).
    if (i <= checkedLength && (i == checkedLength || IsPathSeparator(checked[i])) &&
        std::memcmp(path, checked, i * sizeof(WChar)) == 0)
      continue;
    std::memcpy(part, path, i * sizeof(WChar));
    part[i] = 0;
    if (IsLinkOrReparsePoint(part)) return true;
    if (!FolderExists(part)) break;  // nothing below a missing folder exists yet
  }
  if (parentLength > 1 && parentLength < PATH_UNITS) {
    std::memcpy(extractRun.linkFreeFolder, path, (parentLength - 1) * sizeof(WChar));
    extractRun.linkFreeFolder[parentLength - 1] = 0;
  }
  return false;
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

bool CreateOutputFile() {
  const WChar* path = extractRun.entryName;
  extractRun.temporaryName[0] = 0;
  PathInfo info;
  // The look-up CheckExisting made for this entry serves here too (each look-up of a missing
  // name makes Windows scan its folder).
  bool present;
  if (extractRun.existingKnown) {
    present = extractRun.existingPresent;
    info = extractRun.existing;
  } else {
    present = LookUpPath(path, &info);
  }
  // A folder (or a link to one) of the entry's name stays; the entry cannot be created.
  if (present && info.isFolder) return false;
  // Anything else there, a link included, is replaced only by a complete successor.
  if (present && !MakeTemporaryName(path, extractRun.temporaryName)) return false;
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    errorHandler.MemoryError();
    extractRun.temporaryName[0] = 0;
    return false;
  }
  // Names found free are only created new: a link the look-up passed over (a dangling one,
  // which Wine's directory search does not list) makes that fail instead of being followed,
  // and the entry then goes beside it like beside any existing file.
  const int mode = File::WriteOnly | File::ShareRead | File::NewOnly;
  bool created = file->Create(WrittenName(), mode);
  if (!created && !present && File::NameTaken() &&
      MakeTemporaryName(path, extractRun.temporaryName))
    created = file->Create(WrittenName(), mode);
  if (!created) {
    delete file;
    extractRun.temporaryName[0] = 0;
    return false;
  }
  extractRun.outputFile = file;
  return true;
}

bool CreateNewOutputFile() {
  const WChar* path = extractRun.entryName;
  if (LeadsThroughLink(path, false)) return false;  // refused, and reported, the usual way
  extractRun.temporaryName[0] = 0;
  constexpr int mode = File::WriteOnly | File::ShareRead | File::NewOnly;
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    errorHandler.MemoryError();
    return false;
  }
  bool made = file->Create(path, mode);
  if (!made) {
    uint32_t error = os::LastError();
    if (error == os::ERR_PATH_NOT_FOUND || error == os::ERR_FILE_NOT_FOUND) {
      CreateMissingParents(path);
      made = file->Create(path, mode);
    }
  }
  if (!made) {
    delete file;
    return false;
  }
  extractRun.outputFile = file;
  return true;
}

void FlushOutput(const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  extractRun.crc = Crc32(extractRun.crc, bytes, count);
  extractRun.outputFile->Write(bytes, count);
}

void CloseOutputFile() {
  uint32_t attributes = extractRun.entry->attributes & 0x7F;
  bool attributesSet = false;
  if (File* file = extractRun.outputFile) {
    FileTime modified{extractRun.entryTimes[TIME_WRITE]};
    FileTime created{extractRun.entryTimes[TIME_CREATION]};
    FileTime accessed{extractRun.entryTimes[TIME_ACCESS]};
    file->SetTimes(&modified, &created, &accessed);
    // Through the open handle (a read-only file can still be closed after it): by name it
    // would be one more look-up of the path.
    attributesSet = file->SetAttributes(attributes);
    extractRun.outputFile = nullptr;
    struct Discard {
      File* file;
      ~Discard() { delete file; }
    } discard{file};
    file->Close();
  }
  // On the temporary file they move with it over the old one. A close that failed stopped
  // the run: the file is left as it is.
  if (!attributesSet && !errorHandler.Stopped()) SetAttributes(WrittenName(), attributes);
}

EngineCode ExtractEntryData() {
  const WChar* path = extractRun.entryName;
  extractRun.crc = 0xFFFFFFFF;
  if (extractRun.outputFile == nullptr) {  // else CreateNewOutputFile made it
    if (LeadsThroughLink(path, false)) {
      errorHandler.CreateErrorMsg(path);
      return ER_CANNOT_CREATE;
    }
    if (!CreateOutputFile()) {
      if (errorHandler.Stopped()) return ER_ERROR;
      CreateParentFolders(path, true);
      if (!CreateOutputFile()) {
        if (errorHandler.Stopped()) return ER_ERROR;
        errorHandler.CreateErrorMsg(path);
        return ER_CANNOT_CREATE;
      }
    }
  }
  uint64_t size = extractRun.uncompressedSize;
  int64_t packed = EntryBytesLeft(*extractRun.input);
  // Never more than the packed bytes can give, nor than the disk holds: a lying size must not
  // make a huge file before its data fails. A file of up to one window is written in one
  // piece: sizing it ahead would only add calls.
  if (size > WINDOW_SIZE && int64_t(size / 2048) < packed &&
      (size <= SIZE_AHEAD_LIMIT || extractRun.archiveFile->FileLength() > packed) &&
      size <= LargestOutput(extractRun.method, uint64_t(packed)) && FitsFreeSpace(path, size)) {
    extractRun.outputFile->Seek(int64_t(size), 0);
    extractRun.outputFile->Truncate();
    extractRun.outputFile->Seek(0, 0);
  }
  if (errorHandler.Stopped()) return DropStoppedOutput();
  DeferLeftover(*extractRun.input);
  EngineCode result;
  switch (extractRun.method) {
    case METHOD_STORED:
      result = CopyStored();
      break;
    case METHOD_DEFLATE:
    case METHOD_DEFLATE64:
      result = InflateEntry(extractRun.method == METHOD_DEFLATE64);
      break;
    case METHOD_LZMA:
      result = LzmaEntry();
      break;
    default:
      errorHandler.Report(GetMsg(MSG_UNKNOWN_METHOD), path);
      UndeferLeftover(*extractRun.input);
      if (extractRun.aesEntry) DropAesKeys();
      CloseOutputFile();
      if (!errorHandler.Stopped()) DeleteOutput(WrittenName());
      extractRun.temporaryName[0] = 0;
      return ER_WARNING;
  }
  UndeferLeftover(*extractRun.input);
  if (errorHandler.Stopped()) return DropStoppedOutput();
  bool deleteOutput = cancelRequested;
  if (result == ER_DECODER_MEMORY) errorHandler.Report(GetMsg(MSG_NO_MEMORY));
  bool intact = DataIntact(result);  // reads the rest of an AES entry
  if (errorHandler.Stopped()) return DropStoppedOutput();
  if (!intact) {
    if (result <= ER_ERROR) {
      bool encrypted = (extractRun.entry->flags & ENTRY_ENCRYPTED) != 0 || extractRun.aesEntry;
      errorHandler.Report(GetMsg(encrypted ? MSG_ENCRYPTED_CRC_ERROR : MSG_CRC_ERROR), path);
    }
    deleteOutput = true;
    result = ER_ERROR;
  }
  if (result != ER_OK) extractRun.outputFile->Truncate();
  CloseOutputFile();
  if (errorHandler.Stopped()) {  // the close failed: the file stays as it is, not in place
    extractRun.temporaryName[0] = 0;
    return ER_ERROR;
  }
  if (deleteOutput) {
    DeleteOutput(WrittenName());
    extractRun.temporaryName[0] = 0;
  } else if (extractRun.temporaryName[0] != 0) {
    MergeCode(result, PutInPlace());
  }
  return result;
}

void CreateFolderEntry() {
  const WChar* path = extractRun.entryName;
  const CentralEntry& e = *extractRun.entry;
  uint32_t attrs = e.hostSystem == 0 || e.hostSystem == 11 ? e.attributes : 0;
  if (LeadsThroughLink(path, true)) {
    errorHandler.Report(GetMsg(MSG_CANNOT_CREATE_FOLDER), path);
    return;
  }
  if (!FolderExists(path)) {
    if (CreateFolder(path, true, attrs) != 0) {
      CreateParentFolders(path, true);
      if (CreateFolder(path, true, attrs) != 0) {
        errorHandler.Report(GetMsg(MSG_CANNOT_CREATE_FOLDER), path);
        PathLengthHint(path);
        return;
      }
    }
  }
  RunLists& lists = *extractRun.lists;
  lists.folders.AddString(path);
  lists.folderTimes.Push(extractRun.entryTimes[TIME_WRITE]);
  lists.folderTimes.Push(extractRun.entryTimes[TIME_CREATION]);
  lists.folderTimes.Push(extractRun.entryTimes[TIME_ACCESS]);
}

void SetFolderTimes() {
  RunLists& lists = *extractRun.lists;
  lists.folders.Rewind();
  uint32_t i = 0;
  while (const WChar* path = lists.folders.GetString()) {
    FileTime modified{lists.folderTimes[i]}, created{lists.folderTimes[i + 1]};
    FileTime accessed{lists.folderTimes[i + 2]};
    i += 3;
    SetTimesByName(path, &modified, &created, &accessed);
  }
}

// Output files and folders: creating the output (replacing an existing one), sizing it ahead,
// the stored copy and the decoder dispatch, the CRC check, removing a broken output, times and
// attributes, folder entries and the final pass that gives folders their times.
#include <cstring>

#include "codec/crc32.h"
#include "engine/extract_state.h"
#include "engine/run_lists.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"

namespace {

constexpr uint64_t SIZE_AHEAD_LIMIT = 100000000;

// Deletes a file, clearing read-only, hidden and system first.
void DeleteOutput(const WChar* path) {
  uint32_t attributes = GetAttributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES_VALUE && !HasNoProtectiveAttributes(attributes))
    SetAttributes(path, 0);
  DeleteFileByName(path);
}

// Passes the decoders' output on and lets them report progress and see the cancel flag.
class DecoderHost : public InflateHost {
 public:
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    ::FlushOutput(data, size);
    return 0;
  }
  void ReportProgress() override { ::ReportProgress(); }
};

// The decoder's result as an engine code.
int InflateEntry(bool deflate64) {
  DecoderHost host;
  int r = Inflate(*state.inflate, *state.input, host, deflate64 ? DEFLATE64 : DEFLATE);
  if (r == INFLATE_OK) return ER_OK;
  return r == INFLATE_NO_MEMORY ? ER_DECODER_MEMORY : ER_ERROR;
}

// The stored copy: the entry's bytes through the window, written in pieces of WINDOW_SIZE.
int CopyStored() {
  uint32_t filled = 0;
  for (;;) {
    if (state.input->inputCount > 0) {
      uint32_t room = WINDOW_SIZE - filled;
      uint32_t piece =
          state.input->inputCount < int64_t(room) ? uint32_t(state.input->inputCount) : room;
      std::memcpy(state.inflate->window + filled, state.input->inputPtr, piece);
      state.input->inputPtr += piece;
      state.input->inputCount -= piece;
      filled += piece;
    } else {
      int c = NextByte(*state.input);
      if (c < 0) break;
      state.inflate->window[filled++] = uint8_t(c);
    }
    if (filled == WINDOW_SIZE) {
      ReportProgress();
      bool stop = cancelRequested;
      FlushOutput(state.inflate->window, filled);
      filled = 0;
      if (stop) return ER_OK;
    }
  }
  FlushOutput(state.inflate->window, filled);
  return ER_OK;
}

}  // namespace

bool LookUpPath(const WChar* path, PathInfo* info) {
  if (IsWildcard(path)) return false;
  FindData data;
  if (!FastFind(path, data)) return false;
  if (info != nullptr) {
    info->size = data.size;
    info->attributes = data.attributes;
    info->lastWriteTime = data.lastWriteTime.value;
    info->isFolder = data.isDirectory;
  }
  return true;
}

bool FolderExists(const WChar* path) {
  return GetAttributes(path) != INVALID_FILE_ATTRIBUTES_VALUE;
}

int CreateFolder(const WChar* path, bool setAttributes, uint32_t attrs) {
  if (CreateFolder(path)) {
    if (setAttributes) SetAttributes(path, attrs);
    return 0;
  }
  uint32_t error = os::LastError();
  return error == os::ERR_FILE_NOT_FOUND || error == os::ERR_PATH_NOT_FOUND ? 2 : 1;
}

bool CreateParentFolders(const WChar* path, bool onlyParents) {
  if (path == nullptr || path[0] == 0) return false;
  WChar part[PATH_UNITS];
  bool result = true;
  size_t i = 0;
  for (; i < PATH_UNITS - 1 && path[i] != 0; ++i) {
    if (!IsPathSeparator(path[i])) continue;
    if (i == 2 && path[1] == ':') continue;  // the root of a drive
    CopyString(part, path, i + 1);
    result = CreateFolder(part, true, 0) == 0;
  }
  if (!onlyParents && i > 0 && !IsPathSeparator(path[i - 1])) {
    CopyString(part, path, i + 1);
    result = CreateFolder(part, true, 0) == 0;
  }
  return result;
}

bool CreateOutputFile() {
  const WChar* path = state.entryName;
  PathInfo info;
  if (LookUpPath(path, &info)) {
    if (!HasNoProtectiveAttributes(info.attributes)) SetAttributes(path, 0);
    if (!DeleteFileByName(path)) return false;
  }
  File* file = new File;
  if (!file->Create(path, File::WriteOnly | File::ShareRead)) {
    delete file;
    return false;
  }
  state.outputFile = file;
  return true;
}

void FlushOutput(const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  state.crc = Crc32(state.crc, bytes, count);
  state.outputFile->Write(bytes, count);
}

void CloseOutputFile() {
  if (File* file = state.outputFile) {
    FileTime modified{state.entryTimes[TIME_WRITE]};
    FileTime created{state.entryTimes[TIME_CREATION]};
    FileTime accessed{state.entryTimes[TIME_ACCESS]};
    file->SetTimes(&modified, &created, &accessed);
    state.outputFile = nullptr;
    struct Discard {
      File* file;
      ~Discard() { delete file; }
    } discard{file};
    file->Close();
  }
  SetAttributes(state.entryName, state.entry->attributes & 0x7F);
}

int ExtractEntryData() {
  const WChar* path = state.entryName;
  state.crc = 0xFFFFFFFF;
  if (!CreateOutputFile()) {
    CreateParentFolders(path, true);
    if (!CreateOutputFile()) {
      errorHandler.CreateErrorMsg(path);
      return ER_CANNOT_CREATE;
    }
  }
  uint64_t size = state.uncompressedSize;
  int64_t packed = state.input->compressedLeft;
  if (int64_t(size / 2048) < packed &&
      (size <= SIZE_AHEAD_LIMIT || state.archiveFile->FileLength() > packed)) {
    state.outputFile->Seek(int64_t(size), 0);
    state.outputFile->Truncate();
    state.outputFile->Seek(0, 0);
  }
  DeferLeftover(*state.input);
  int result;
  switch (state.method) {
    case 0:
      result = CopyStored();
      break;
    case 8:
    case 9:
      result = InflateEntry(state.method == 9);
      break;
    default:
      errorHandler.Report(GetMsg(MSG_UNKNOWN_METHOD), path);
      UndeferLeftover(*state.input);
      CloseOutputFile();
      DeleteOutput(path);
      return ER_WARNING;
  }
  bool deleteOutput = cancelRequested;
  if (result == ER_DECODER_MEMORY) errorHandler.Report(GetMsg(MSG_NO_MEMORY));
  if (!(state.aesEntry && !state.aesVersion1) && ~state.crc != state.expectedCrc) {
    if (result <= ER_ERROR) {
      bool encrypted = (state.entry->flags & ENTRY_ENCRYPTED) != 0;
      errorHandler.Report(GetMsg(encrypted ? MSG_ENCRYPTED_CRC_ERROR : MSG_CRC_ERROR), path);
    }
    deleteOutput = true;
    result = ER_ERROR;
  }
  if (result != 0) state.outputFile->Truncate();
  CloseOutputFile();
  if (deleteOutput) DeleteOutput(path);
  UndeferLeftover(*state.input);
  return result;
}

void CreateFolderEntry() {
  const WChar* path = state.entryName;
  const CentralEntry& e = *state.entry;
  uint32_t attrs = e.hostSystem == 0 || e.hostSystem == 11 ? e.attributes : 0;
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
  RunLists& lists = *state.lists;
  lists.folders.AddString(path);
  lists.folderTimes.Push(state.entryTimes[TIME_WRITE]);
  lists.folderTimes.Push(state.entryTimes[TIME_CREATION]);
  lists.folderTimes.Push(state.entryTimes[TIME_ACCESS]);
}

void SetFolderTimes() {
  RunLists& lists = *state.lists;
  lists.folders.Rewind();
  uint32_t i = 0;
  while (const WChar* path = lists.folders.GetString()) {
    FileTime modified{lists.folderTimes[i]}, created{lists.folderTimes[i + 1]};
    FileTime accessed{lists.folderTimes[i + 2]};
    i += 3;
    SetTimesByName(path, &modified, &created, &accessed);
  }
}

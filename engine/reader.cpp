// The archive reader: volumes, the 8192-byte block buffer with its aligned seeks, and the
// input byte source that hands out exactly the compressed bytes of the current entry.
#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/strutil.h"

void DecryptBytes(uint8_t* bytes, int64_t count);  // engine/password.cpp

int OpenVolume() {
  File* file = new File;
  if (state.archiveFile != nullptr) delete state.archiveFile;
  state.archiveFile = file;
  if (!file->Open(extractOptions.archivePath, 0)) {
    errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), extractOptions.archivePath);
    return 1;
  }
  return 0;
}

void SetVolumeExtension(int32_t volume) {
  WChar extension[16];
  if (volume == int32_t(state.endRecord.thisDisk) && state.multiVolume)
    CopyString(extension, W("zip"), 16);
  else
    FormatString(extension, 16, volume < 99 ? W("z%02d") : W("z%d"), volume + 1);
  SetExt(extractOptions.archivePath, extension);
}

uint32_t ReadAcrossVolumes(uint8_t* buffer, uint32_t count) {
  if (state.archiveFile == nullptr || !state.archiveFile->IsOpened()) return 0;
  uint32_t done = state.archiveFile->Read(buffer, count);
  if (done < count && state.multiVolume && state.currentDisk != -1 &&
      state.currentDisk < int32_t(state.endRecord.thisDisk)) {
    PathInfo info;
    if (LookUpPath(extractOptions.archivePath, &info)) state.previousVolumesBytes += info.size;
    ++state.currentDisk;
    SetVolumeExtension(state.currentDisk);
    state.archiveFile->Close();
    if (OpenVolume() != 0) return done;
    done += state.archiveFile->Read(buffer + done, count - done);
  }
  return done;
}

uint32_t ReadArchiveBytes(void* target, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(target);
  uint32_t delivered = 0;
  while (delivered < count) {
    if (state.inputCount <= 0) {
      uint32_t read = ReadAcrossVolumes(state.inputBuffer, INPUT_BLOCK);
      state.bufferStart += INPUT_BLOCK;
      state.inputPtr = state.inputBuffer;
      state.inputCount = read;
      if (read == 0) break;
    }
    uint32_t piece = count - delivered;
    if (int64_t(piece) > state.inputCount) piece = uint32_t(state.inputCount);
    for (uint32_t i = 0; i < piece; ++i) out[delivered + i] = state.inputPtr[i];
    state.inputPtr += piece;
    state.inputCount -= piece;
    delivered += piece;
  }
  return delivered;
}

bool SkipArchiveBytes(uint64_t count) {
  while (count > 0) {
    uint8_t scratch[512];
    uint32_t piece = count < sizeof(scratch) ? uint32_t(count) : uint32_t(sizeof(scratch));
    if (ReadArchiveBytes(scratch, piece) != piece) return false;
    count -= piece;
  }
  return true;
}

int SeekArchive(int64_t offset) {
  int64_t target = offset + state.extraBytes;
  if (target < 0) return ER_SEVERE;
  int64_t blockStart = target & ~int64_t(INPUT_BLOCK - 1);
  if (blockStart != state.bufferStart) {
    state.archiveFile->Seek(blockStart, 0);
    state.bufferStart = state.archiveFile->Tell();
    uint32_t read = state.archiveFile->Read(state.inputBuffer, INPUT_BLOCK);
    if (read == 0) {
      // Nothing valid is in the buffer now; the next seek must read again.
      state.bufferStart = -1;
      state.inputCount = 0;
      return ER_END_OF_ARCHIVE;
    }
    state.inputCount = read;
  } else {
    // The block in memory: its valid length is what the pointer and count still tell.
    state.inputCount += state.inputPtr - state.inputBuffer;
  }
  state.inputPtr = state.inputBuffer + (target - blockStart);
  state.inputCount -= target - blockStart;
  return ER_OK;
}

void ReportProgress() {
  if (extractOptions.ui == nullptr || state.archiveFile == nullptr) return;
  int64_t position = state.archiveFile->IsOpened() ? state.archiveFile->Tell() : 0;
  extractOptions.ui->SetProgress(uint64_t(position + state.previousVolumesBytes),
                                 uint64_t(state.totalArchiveBytes));
}

// ---- Input byte source ----

int NextByteSlow() {
  if (state.compressedLeft <= 0) {
    --state.compressedLeft;
    state.inputCount = 0;
    return -1;
  }
  uint32_t read = ReadAcrossVolumes(state.inputBuffer, INPUT_BLOCK);
  if (read == 0) {
    state.inputCount = 0;
    return -1;
  }
  state.bufferStart += INPUT_BLOCK;
  state.inputPtr = state.inputBuffer;
  state.inputCount = read;
  DeferLeftover();
  if ((state.entry->flags & ENTRY_ENCRYPTED) != 0) DecryptBytes(state.inputPtr, state.inputCount);
  --state.inputCount;
  return *state.inputPtr++;
}

void DeferLeftover() {
  int64_t left = state.compressedLeft < 0 ? 0 : state.compressedLeft;
  if (state.inputCount > left) {
    state.leftoverPtr = state.inputPtr + left;
    state.leftoverCount = state.inputCount - left;
    state.inputCount = left;
  } else {
    state.leftoverCount = 0;
  }
  state.compressedLeft -= state.inputCount;
}

// Asking past the end of the data leaves compressedLeft negative; that must not move the
// pointer into the leftover, so it counts as 0 here.
void UndeferLeftover() {
  if (state.compressedLeft < 0) state.compressedLeft = 0;
  if (state.inputCount > 0) state.compressedLeft += state.inputCount;
  if (state.leftoverCount > 0) {
    state.inputCount = state.leftoverCount + state.compressedLeft;
    state.inputPtr = state.leftoverPtr - state.compressedLeft;
    state.leftoverCount = 0;
  } else if (state.inputCount < 0) {
    state.inputCount = 0;
  }
}

// The archive reader: volumes, and the reads and aligned seeks through the 8192-byte block
// buffer of the input byte source (codec/input.h), which the headers share with entry data.
#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/strutil.h"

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
    if (state.input->inputCount <= 0) {
      uint32_t read = ReadAcrossVolumes(state.input->inputBuffer, INPUT_BLOCK);
      state.input->bufferStart += INPUT_BLOCK;
      state.input->inputPtr = state.input->inputBuffer;
      state.input->inputCount = read;
      if (read == 0) break;
    }
    uint32_t piece = count - delivered;
    if (int64_t(piece) > state.input->inputCount) piece = uint32_t(state.input->inputCount);
    for (uint32_t i = 0; i < piece; ++i) out[delivered + i] = state.input->inputPtr[i];
    state.input->inputPtr += piece;
    state.input->inputCount -= piece;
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
  if (blockStart != state.input->bufferStart) {
    state.archiveFile->Seek(blockStart, 0);
    state.input->bufferStart = state.archiveFile->Tell();
    uint32_t read = state.archiveFile->Read(state.input->inputBuffer, INPUT_BLOCK);
    if (read == 0) {
      // Nothing valid is in the buffer now; the next seek must read again.
      state.input->bufferStart = -1;
      state.input->inputCount = 0;
      return ER_END_OF_ARCHIVE;
    }
    state.input->inputCount = read;
  } else {
    // The block in memory: its valid length is what the pointer and count still tell.
    state.input->inputCount += state.input->inputPtr - state.input->inputBuffer;
  }
  state.input->inputPtr = state.input->inputBuffer + (target - blockStart);
  state.input->inputCount -= target - blockStart;
  return ER_OK;
}

void ReportProgress() {
  if (extractOptions.ui == nullptr || state.archiveFile == nullptr) return;
  int64_t position = state.archiveFile->IsOpened() ? state.archiveFile->Tell() : 0;
  extractOptions.ui->SetProgress(uint64_t(position + state.previousVolumesBytes),
                                 uint64_t(state.totalArchiveBytes));
}

// The input byte source refills through the reader, across volume files.
class ArchiveInput : public InputReader {
 public:
  uint32_t ReadInput(uint8_t* buffer, uint32_t size) override {
    return ReadAcrossVolumes(buffer, size);
  }
};

InputReader* ArchiveInputReader() {
  static ArchiveInput reader;
  return &reader;
}

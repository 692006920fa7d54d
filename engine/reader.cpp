// The archive reader: volumes, and the reads and aligned seeks through the 8192-byte block
// buffer of the input byte source (codec/input.h), which the headers share with entry data.
#include <new>

#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/strutil.h"

bool OpenVolume() {
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    errorHandler.MemoryError();
    return false;
  }
  if (extractRun.archiveFile != nullptr) delete extractRun.archiveFile;
  extractRun.archiveFile = file;
  // A pipe or a device given as a volume would be read from without end (or wait for ever).
  if (!file->Open(extractRun.archivePath, 0) || !os::IsRegularFile(file->GetHandle())) {
    errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), extractRun.archivePath);
    return false;
  }
  return true;
}

void VolumeExtension(int32_t volume, bool last, WChar* extension) {
  if (last)
    CopyString(extension, W("zip"), 16);
  else
    FormatString(extension, 16, volume < 99 ? W("z%02d") : W("z%d"), volume + 1);
}

void SetVolumeExtension(int32_t volume) {
  if (extractRun.multiVolume && volume == int32_t(extractRun.endRecord.thisDisk)) {
    CopyString(extractRun.archivePath, extractRun.lastVolumePath, PATH_UNITS);
    return;
  }
  WChar extension[16];
  VolumeExtension(volume, false, extension);
  SetExt(extractRun.archivePath, extension);
}

void VolumePath(int32_t volume, WChar* buffer) {
  CopyString(buffer, extractRun.lastVolumePath, PATH_UNITS);
  WChar extension[16];
  VolumeExtension(volume, false, extension);
  SetExt(buffer, extension);
}

int64_t VolumeAdjustment() {
  bool earlierVolume = extractRun.multiVolume && extractRun.currentDisk != -1 &&
                       extractRun.currentDisk != int32_t(extractRun.endRecord.thisDisk);
  return earlierVolume ? 0 : extractRun.extraBytes;
}

uint32_t ReadAcrossVolumes(uint8_t* buffer, uint32_t count) {
  if (extractRun.archiveFile == nullptr || !extractRun.archiveFile->IsOpened()) return 0;
  FileRead read = extractRun.archiveFile->Read(buffer, count);
  uint32_t done = read.count;
  // A read that failed stopped the run: it is no end of a volume to go on from.
  if (read.ok && done < count && extractRun.multiVolume && extractRun.currentDisk != -1 &&
      extractRun.currentDisk < int32_t(extractRun.endRecord.thisDisk)) {
    PathInfo info;
    if (LookUpPath(extractRun.archivePath, &info)) extractRun.previousVolumesBytes += info.size;
    ++extractRun.currentDisk;
    SetVolumeExtension(extractRun.currentDisk);
    extractRun.archiveFile->Close();
    if (!OpenVolume()) return done;
    // The set's bytes in the last volume start behind whatever the file carries in front.
    int64_t start = VolumeAdjustment();
    if (start > 0) extractRun.archiveFile->Seek(start, os::SEEK_FROM_START);
    done += extractRun.archiveFile->Read(buffer + done, count - done).count;
  }
  return done;
}

uint32_t ReadArchiveBytes(void* target, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(target);
  InputSource& input = *extractRun.input;
  uint32_t delivered = 0;
  while (delivered < count) {
    if (BytesAvailable(input) <= 0) {
      uint32_t read = ReadAcrossVolumes(BlockBuffer(input), INPUT_BLOCK);
      LoadNextBlock(input, read);
      if (read == 0) break;
    }
    delivered += TakeBytes(input, out + delivered, count - delivered);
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

EngineCode SeekArchive(int64_t offset) {
  int64_t target;
  if (!ArchivePosition(offset, VolumeAdjustment(), &target)) return ER_SEVERE;
  int64_t blockStart = target & ~int64_t(INPUT_BLOCK - 1);
  InputSource& input = *extractRun.input;
  // Between the files of a split set a block start names no one file: read again there.
  if (blockStart != BlockStart(input) || extractRun.multiVolume) {
    extractRun.archiveFile->Seek(blockStart, os::SEEK_FROM_START);
    int64_t start = extractRun.archiveFile->Tell();
    uint32_t read = extractRun.archiveFile->Read(BlockBuffer(input), INPUT_BLOCK).count;
    if (read == 0) {
      DropBlock(input);  // nothing valid is in the buffer now; the next seek must read again
      return ER_END_OF_ARCHIVE;
    }
    LoadBlock(input, start, read);
  }
  PlaceReadOffset(input, target - blockStart, BlockLength(input));
  return ER_OK;
}

void ReportProgress(ExtractRun& run) {
  // A stopped run shows nothing more (and lets no message through that could cancel it).
  if (run.ui == nullptr || run.archiveFile == nullptr || run.Stopped()) return;
  // In one archive file the input's read position says how far the run is, without asking
  // the system for the file's position at every report; across volumes the file is asked.
  const InputSource* input = run.input;
  int64_t position = 0;
  if (input != nullptr && !run.multiVolume && BlockStart(*input) >= 0)
    position = ReadPosition(*input);
  else if (run.archiveFile->IsOpened())
    position = run.archiveFile->Tell();
  run.ui->SetProgress(uint64_t(position + run.previousVolumesBytes),
                      uint64_t(run.totalArchiveBytes));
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

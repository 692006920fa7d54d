// The archive reader: volumes, and the reads and aligned seeks through the 8192-byte block
// buffer of the input byte source (codec/input.h), which the headers share with entry data.
#include <new>

#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/strutil.h"

bool OpenVolume(ExtractRun& run) {
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    errorHandler.MemoryError();
    return false;
  }
  if (run.archiveFile != nullptr) delete run.archiveFile;
  run.archiveFile = file;
  // A pipe or a device given as a volume would be read from without end (or wait for ever).
  if (!file->Open(run.archivePath, 0) || !os::IsRegularFile(file->GetHandle())) {
    errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), run.archivePath);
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

void SetVolumeExtension(ExtractRun& run, int32_t volume) {
  if (run.multiVolume && volume == int32_t(run.endRecord.thisDisk)) {
    CopyString(run.archivePath, run.lastVolumePath, PATH_UNITS);
    return;
  }
  WChar extension[16];
  VolumeExtension(volume, false, extension);
  SetExt(run.archivePath, extension);
}

void VolumePath(ExtractRun& run, int32_t volume, WChar* buffer) {
  CopyString(buffer, run.lastVolumePath, PATH_UNITS);
  WChar extension[16];
  VolumeExtension(volume, false, extension);
  SetExt(buffer, extension);
}

int64_t VolumeAdjustment(ExtractRun& run) {
  bool earlierVolume = run.multiVolume && run.currentDisk != -1 &&
                       run.currentDisk != int32_t(run.endRecord.thisDisk);
  return earlierVolume ? 0 : run.extraBytes;
}

uint32_t ReadAcrossVolumes(ExtractRun& run, uint8_t* buffer, uint32_t count) {
  if (run.archiveFile == nullptr || !run.archiveFile->IsOpened()) return 0;
  FileRead read = run.archiveFile->Read(buffer, count);
  uint32_t done = read.count;
  // A read that failed stopped the run: it is no end of a volume to go on from.
  if (read.ok && done < count && run.multiVolume && run.currentDisk != -1 &&
      run.currentDisk < int32_t(run.endRecord.thisDisk)) {
    PathInfo info;
    if (LookUpPath(run.archivePath, &info)) run.previousVolumesBytes += info.size;
    ++run.currentDisk;
    SetVolumeExtension(run, run.currentDisk);
    run.archiveFile->Close();
    if (!OpenVolume(run)) return done;
    // The set's bytes in the last volume start behind whatever the file carries in front.
    int64_t start = VolumeAdjustment(run);
    if (start > 0) run.archiveFile->Seek(start, os::SEEK_FROM_START);
    done += run.archiveFile->Read(buffer + done, count - done).count;
  }
  return done;
}

uint32_t ReadArchiveBytes(ExtractRun& run, void* target, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(target);
  InputSource& input = *run.input;
  uint32_t delivered = 0;
  while (delivered < count) {
    if (BytesAvailable(input) <= 0) {
      uint32_t read = ReadAcrossVolumes(run, BlockBuffer(input), INPUT_BLOCK);
      LoadNextBlock(input, read);
      if (read == 0) break;
    }
    delivered += TakeBytes(input, out + delivered, count - delivered);
  }
  return delivered;
}

bool SkipArchiveBytes(ExtractRun& run, uint64_t count) {
  while (count > 0) {
    uint8_t scratch[512];
    uint32_t piece = count < sizeof(scratch) ? uint32_t(count) : uint32_t(sizeof(scratch));
    if (ReadArchiveBytes(run, scratch, piece) != piece) return false;
    count -= piece;
  }
  return true;
}

EngineCode SeekArchive(ExtractRun& run, int64_t offset) {
  int64_t target;
  if (!ArchivePosition(offset, VolumeAdjustment(run), &target)) return ER_SEVERE;
  int64_t blockStart = target & ~int64_t(INPUT_BLOCK - 1);
  InputSource& input = *run.input;
  // Between the files of a split set a block start names no one file: read again there.
  if (blockStart != BlockStart(input) || run.multiVolume) {
    run.archiveFile->Seek(blockStart, os::SEEK_FROM_START);
    int64_t start = run.archiveFile->Tell();
    uint32_t read = run.archiveFile->Read(BlockBuffer(input), INPUT_BLOCK).count;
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

// The input byte source refills through the reader, across the run's volume files.
class ArchiveInput : public InputReader {
 public:
  ExtractRun* run = nullptr;
  uint32_t ReadInput(uint8_t* buffer, uint32_t size) override {
    return ReadAcrossVolumes(*run, buffer, size);
  }
};

InputReader* ArchiveInputReader(ExtractRun& run) {
  static ArchiveInput reader;
  reader.run = &run;
  return &reader;
}

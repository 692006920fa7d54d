// The journal of a run, and how it is settled.
#include "engine/journal.h"

#include "platform/cleanup.h"
#include "platform/filesys.h"
#include "platform/strutil.h"

namespace {

// Clears read-only, hidden and system, which keep a file from being deleted or replaced.
void ClearProtection(const WChar* path) {
  uint32_t attributes = GetAttributes(path);
  // A path whose attributes cannot be read is left alone, and so is one with nothing to clear.
  if (attributes != INVALID_FILE_ATTRIBUTES_VALUE && !HasNoProtectiveAttributes(attributes))
    SetAttributes(path, 0);
}

bool Exists(const WChar* path) {
  return LookUpPath(path, nullptr);
}

}  // namespace

void RunJournal::Add(WChar kind, const WChar* path, const WChar* kept) {
  WChar record[PATH_UNITS + 1];
  record[0] = kind;
  // Full paths: the run's current folder is not needed to settle it.
  GetFullPath(path, record + 1, PATH_UNITS);
  // Taken before the record is appended, so it is the offset at which Rollback starts reading it.
  starts.Push(records.Units());
  records.AddString(record);
  if (kept != nullptr) {
    GetFullPath(kept, record, PATH_UNITS);
    records.AddString(record);
  }
}

void RunJournal::Clear() {
  records.Reset();
  starts.Reset();
}

void RunJournal::Commit() {
  uint32_t offset = 0;
  while (const WChar* record = records.NextString(offset)) {
    // Only 'R' has a second string; it must be consumed here, or the kept path would be read as
    // the next record.
    if (record[0] != 'R') continue;
    const WChar* kept = records.NextString(offset);
    ClearProtection(kept);
    if (!DeleteFileByName(kept) && Exists(kept)) os::DeleteAtRestart(kept);
  }
  Clear();
}

unsigned RunJournal::Rollback(void (*notRestored)(const WChar* path, void* context),
                              void* context) {
  unsigned failures = 0;
  // Backwards, so files go before the folder made for them; with three records the indexes are 2,
  // 1, 0.
  for (uint32_t i = starts.Size(); i > 0; --i) {
    uint32_t offset = starts[i - 1];
    const WChar* record = records.NextString(offset);
    const WChar* path = record + 1;
    bool restored = true;
    switch (record[0]) {
      case 'F':
        ClearProtection(path);
        // A file already gone counts as undone.
        restored = DeleteFileByName(path) || !Exists(path);
        break;
      case 'R': {
        const WChar* kept = records.NextString(offset);
        ClearProtection(path);
        restored = ReplaceFileByName(kept, path);
        break;
      }
      case 'D':
        // A folder that still holds something stays and counts as a failure.
        restored = RemoveFolder(path) || !Exists(path);
        break;
    }
    if (!restored) {
      ++failures;
      if (notRestored != nullptr) notRestored(path, context);
    }
  }
  // Failed records are dropped too, so a second call retries nothing.
  Clear();
  return failures;
}

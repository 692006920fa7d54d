// The journal of a run: what it changed on disk, so that a cancelled or failed run can be
// undone. The engine tells an ExtractJournal (named by the request) of every folder and file
// it creates and of every file it replaces; a replaced file is then not overwritten but moved
// aside to a kept name beside it, where it stays until the caller settles the run. RunJournal
// records the changes in their order: Commit lets the run stand (the kept files are deleted),
// Rollback undoes it, the last change first.
#pragma once

#include <cstdint>

#include "platform/array.h"
#include "platform/wide.h"

class ExtractJournal {
 public:
  virtual ~ExtractJournal() = default;
  virtual void FolderCreated(const WChar* path) = 0;
  virtual void FileCreated(const WChar* path) = 0;
  // path holds the new file; its old content is at kept until the run is settled.
  virtual void FileReplaced(const WChar* path, const WChar* kept) = 0;
};

class RunJournal : public ExtractJournal {
 public:
  void FolderCreated(const WChar* path) override { Add('D', path, nullptr); }
  void FileCreated(const WChar* path) override { Add('F', path, nullptr); }
  void FileReplaced(const WChar* path, const WChar* kept) override { Add('R', path, kept); }

  // The run stands: every kept old file is deleted (one that cannot be is left for deletion at
  // the next restart). The journal is empty afterwards.
  void Commit();
  // Undoes the run, the last change first: a file it created is deleted, a replaced file gets
  // its old content back (the kept file moved over the new one), a folder it created is
  // removed when it is empty. Every path that could not be put back as it was goes to
  // notRestored; gives their number. The journal is empty afterwards.
  unsigned Rollback(void (*notRestored)(const WChar* path, void* context), void* context);
  // Whether the run changed anything.
  bool Empty() const { return records.ItemsCount() == 0; }

 private:
  // Each record: the kind ('D', 'F', 'R') and the full path in one string, for 'R' followed
  // by the kept name.
  void Add(WChar kind, const WChar* path, const WChar* kept);
  void Clear();
  StringList records;
  Array<uint32_t> starts;  // where each record begins, to walk them backwards
};

// The run's journal: a run told to keep one can be undone, at any point of a cancel, so that
// the destination is as it was (new files and folders gone, replaced files back), or let
// stand, leaving no kept file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/journal.h"
#include "tests/engine/engine_test_util.h"

namespace {

void WriteFile(const WString& path, const std::string& content) {
  File f;
  ASSERT_TRUE(f.Create(path.c_str(), File::WriteOnly)) << U8(path.c_str());
  EXPECT_TRUE(f.Write(content.data(), uint32_t(content.size())));
  f.Close();
}

// What the destination holds before the run: two files the archive replaces, a folder of
// the archive with a file of its own, a folder the archive names that exists already, and a
// file the archive does not know.
void FillBefore(const WString& root) {
  auto at = [&](const WChar* name) {
    WChar full[PATH_UNITS];
    MakeName(root.c_str(), name, full, PATH_UNITS);
    return WString(full);
  };
  CreateFolder(root.c_str());
  WriteFile(at(W("readme.txt")), "mine");
  CreateFolder(at(W("dir")).c_str());
  WriteFile(at(W("dir/second.txt")), "the old second");
  WriteFile(at(W("dir/keep.txt")), "not in the archive");
  CreateFolder(at(W("emptyfolder")).c_str());
  WriteFile(at(W("notes.txt")), "mine too");
}

// Runs python_stored/archive.zip into out with a journal, cancelling at the status call
// cancelAt (-1: never).
RunResult RunWithJournal(const WString& out, RunJournal& journal, int cancelAt) {
  SinkScope scope;
  WChar previous[PATH_UNITS];
  os::GetCurrentFolder(previous, PATH_UNITS);
  EXPECT_TRUE(os::SetCurrentFolder(out.c_str()));
  ScriptedUi ui;
  ui.cancelAtStatus = cancelAt;
  ExtractRequest request;
  WString archive = Fixture("python_stored/archive.zip");
  CopyString(request.archivePath, archive.c_str(), PATH_UNITS);
  request.includeMasks.AddString(W("*"));
  request.journal = &journal;
  RunResult result;
  ExtractResult run = RunExtraction(request, ui);
  result.code = run.code;
  result.exitCode = run.exitCode;
  result.lines = scope.sink.lines;
  os::SetCurrentFolder(previous);
  return result;
}

void CollectPath(const WChar* path, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(U8(path));
}

TEST(RunJournal, UndoneAtAnyCancelLeavesTheDestinationAsItWas) {
  ScratchFolder before(W("journal_before"));
  FillBefore(before.path);
  // Cancelled at the first entry, in the middle of the files, in the folders, after the last.
  for (int cancelAt : {0, 1, 3, 5, 8, 11}) {
    ScratchFolder out(W("journal_cancel"));
    FillBefore(out.path);
    cancelRequested = false;
    RunJournal journal;
    RunResult r = RunWithJournal(out.path, journal, cancelAt);
    EXPECT_EQ(r.exitCode, EXIT_USER_BREAK) << cancelAt;
    std::vector<std::string> failed;
    EXPECT_EQ(journal.Rollback(CollectPath, &failed), 0u) << cancelAt;
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(journal.Empty());
    EXPECT_EQ(CompareTrees(before.path, out.path), "") << "cancelled at " << cancelAt;
    cancelRequested = false;
  }
}

TEST(RunJournal, UndoneAfterACompleteRunAndLetStand) {
  ScratchFolder before(W("journal_before"));
  FillBefore(before.path);
  ScratchFolder out(W("journal_done"));
  FillBefore(out.path);
  RunJournal journal;
  RunResult r = RunWithJournal(out.path, journal, -1);
  ASSERT_EQ(r.code, ER_OK) << r.Lines();
  EXPECT_FALSE(journal.Empty());
  // The new content is in place, the old one kept aside until the run is settled.
  EXPECT_EQ(ReadWholeFile(out.Join(W("readme.txt"))), "Hello from the archive\n");
  EXPECT_NE(CompareTrees(before.path, out.path), "");
  EXPECT_EQ(journal.Rollback(nullptr, nullptr), 0u);
  EXPECT_EQ(CompareTrees(before.path, out.path), "");

  // The same run let stand: the archive's tree with the files it does not know, and no kept
  // file left.
  RunJournal second;
  ASSERT_EQ(RunWithJournal(out.path, second, -1).code, ER_OK);
  second.Commit();
  EXPECT_TRUE(second.Empty());
  ScratchFolder expected(W("journal_expected"));
  FillBefore(expected.path);
  ScriptedUi ui;
  ASSERT_EQ(RunEngine(Fixture("python_stored/archive.zip"), expected.path, ui).code, ER_OK);
  EXPECT_EQ(CompareTrees(expected.path, out.path), "");
  EXPECT_EQ(ReadWholeFile(out.Join(W("dir/keep.txt"))), "not in the archive");
}

TEST(RunJournal, NamesWhatCannotBePutBack) {
  ScratchFolder out(W("journal_foreign"));
  FillBefore(out.path);
  RunJournal journal;
  ASSERT_EQ(RunWithJournal(out.path, journal, -1).code, ER_OK);
  // Something else wrote into a folder the run created: the folder stays, and is named.
  WriteFile(out.Join(W("a/b/c/d/other.txt")), "someone else's");
  std::vector<std::string> failed;
  EXPECT_EQ(journal.Rollback(CollectPath, &failed), 4u);
  ASSERT_EQ(failed.size(), 4u);
  auto slashed = [](std::string path) {
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  };
  std::string root = slashed(U8(out.path));
  // The nearest first, as the run is undone backwards.
  EXPECT_EQ(slashed(failed[0]), root + "/a/b/c/d");
  EXPECT_EQ(slashed(failed[3]), root + "/a");
  for (const std::string& path : failed)
    EXPECT_EQ(slashed(path).rfind(root, 0), 0u) << path << " outside " << root;
  EXPECT_EQ(ReadWholeFile(out.Join(W("a/b/c/d/other.txt"))), "someone else's");
  EXPECT_FALSE(Exists(out.Join(W("a/b/c/d/e"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("readme.txt"))), "mine");
}

}  // namespace

// The engine against failing data and hostile destinations: an existing file survives every
// failure of its successor (and a kill), links in the destination are never followed, lying
// and overlapping entries are refused, names Windows cannot hold are mapped, and the
// reproducers of the overflows found by fuzzing run clean.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/test_seam.h"
#include "tests/engine/child_process.h"
#include "tests/engine/engine_test_util.h"

namespace {

const char kOldContent[] = "old content, must survive\n";

void WriteFile(const WString& path, const std::string& content) {
  File f;
  ASSERT_TRUE(f.Create(path.c_str(), File::WriteOnly)) << U8(path.c_str());
  EXPECT_TRUE(f.Write(content.data(), uint32_t(content.size())));
  f.Close();
}

std::string ReadText(const std::string& fixture) {
  return ReadWholeFile(Fixture(fixture));
}

// The small tmpfs the test set-up mounts where it may (tests/engine/prepare_io.sh).
bool SmallVolumeReady() {
  uint64_t free = 0;
  return FreeSpaceAt(W("small_volume"), &free) && free < (1u << 20);
}

struct ReplaceCase {
  const char* name;
  const char* archive;
  const char* line;    // the start of the expected error line
  bool wrongPassword;  // answer the prompt with the password that passes the check byte
  bool diskFull;       // on the small volume, or with writes limited
  ZIB_EXIT exitCode;
  bool readFails = false;  // the archive's reads fail from the first progress call on
};

// Makes the run's archive reads fail in the middle of the data: the handle under the archive's
// File is closed at the first progress call, as a vanished disk or share leaves it.
class FailingReadsUi : public ScriptedUi {
 public:
  bool failReads = false;
  void SetProgress(uint64_t position, uint64_t total) override {
    if (failReads && progressCalls == 0) os::CloseFile(RunArchiveFile()->GetHandle());
    ScriptedUi::SetProgress(position, total);
  }
};

class ReplaceFailure : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceFailure, LeavesTheExistingFileByteIdenticalAndNoTemporaryFile) {
  const ReplaceCase& c = GetParam();
  // A full disk: the small volume where the set-up could mount it, else a write limit.
  bool onSmallVolume = c.diskFull && SmallVolumeReady();
  ScratchFolder out(onSmallVolume ? W("small_volume/replace_out") : W("replace_out"));
  WString keep = out.Join(W("keep.txt"));
  WriteFile(keep, kOldContent);
  bool limited = c.diskFull && !onSmallVolume;
  if (limited && !LimitWrites(256 * 1024))
    GTEST_SKIP() << "neither a small volume nor a write limit here";
  FailingReadsUi ui;
  ui.failReads = c.readFails;
  if (c.wrongPassword) ui.passwords = {ReadText("replace/wrongpass.txt")};
  RunResult r = RunEngine(Fixture(c.archive), out.path, ui);
  if (limited) RemoveWriteLimit();
  EXPECT_EQ(ReadWholeFile(keep), kOldContent) << c.name << "\n" << r.Lines();
  EXPECT_EQ(Tree(out.path), std::vector<std::string>{"keep.txt"}) << c.name;
  EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.Lines();
  // A failed write or read stops the run with its own exit code and line: never a checksum
  // error of the data it cut short.
  if (c.diskFull || c.readFails) {
    EXPECT_EQ(r.code, ER_STOPPED) << c.name;
    for (const std::string& line : r.lines)
      EXPECT_EQ(line.find("Checksum error"), std::string::npos) << c.name << "\n" << r.Lines();
  }
  bool reported = false;
  for (const std::string& line : r.lines) reported |= line.rfind(c.line, 0) == 0;
  EXPECT_TRUE(reported) << c.name << "\n" << r.Lines();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReplaceFailure,
    testing::Values(ReplaceCase{"crc_error", "replace/crc.zip", "Checksum error in keep.txt", false,
                                false, EXIT_CORRUPT},
                    ReplaceCase{"corrupt_data", "replace/corrupt.zip", "Checksum error in keep.txt",
                                false, false, EXIT_CORRUPT},
                    ReplaceCase{"unknown_method", "replace/method.zip",
                                "Unknown method in keep.txt", false, false, EXIT_WARNING},
                    ReplaceCase{"wrong_password_passing_the_check", "replace/wrongpass.zip",
                                "Checksum error in the encrypted file keep.txt", true, false,
                                EXIT_CORRUPT},
                    ReplaceCase{"disk_full", "replace/big.zip", "Write error in the file", false,
                                true, EXIT_WRITE_ERROR},
                    ReplaceCase{"disk_full_deflated", "replace/big_deflated.zip",
                                "Write error in the file", false, true, EXIT_WRITE_ERROR},
                    ReplaceCase{"read_error", "replace/big.zip", "Read error in the file ", false,
                                false, EXIT_FATAL, true}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

TEST(ReplaceSafely, CheckedDataReplacesAReadOnlyFileAndLeavesNoTemporaryFile) {
  ScratchFolder out(W("replace_good"));
  WString keep = out.Join(W("keep.txt"));
  WriteFile(keep, kOldContent);
  SetAttributes(keep.c_str(), ATTRIBUTE_READONLY);
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("replace/good.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_OK) << r.Lines();
  EXPECT_EQ(ui.overwriteQuestions, 1);
  EXPECT_EQ(ReadWholeFile(keep), "new content\n");
  EXPECT_EQ(Tree(out.path), std::vector<std::string>{"keep.txt"});
}

// The child half of the kill test: extracts the big entry over keep.txt and dies at its third
// progress call, in the middle of the data.
class KillingUi : public ScriptedUi {
 public:
  void SetProgress(uint64_t position, uint64_t total) override {
    if (++progressCalls == 3) KillThisProcess();
    ScriptedUi::SetProgress(position, total);
  }
};

TEST(ReplaceSafely, DISABLED_ChildKilledWhileExtracting) {
  const char* folder = std::getenv("KESTOV_KILL_INTO");
  if (folder == nullptr) GTEST_SKIP() << "only as the child of KilledExtractionKeepsTheOldFile";
  KillingUi ui;
  RunEngine(Fixture("kill/archive.zip"), Wide(folder), ui);
  ADD_FAILURE() << "the extraction ended before its third progress call";
}

TEST(ReplaceSafely, KilledExtractionKeepsTheOldFile) {
  ScratchFolder out(W("replace_killed"));
  WString keep = out.Join(W("keep.txt"));
  WriteFile(keep, kOldContent);
  int code = RunTestsInChild("ReplaceSafely.DISABLED_ChildKilledWhileExtracting",
                             "KESTOV_KILL_INTO", U8(out.path));
  EXPECT_EQ(code, 137);
  EXPECT_EQ(ReadWholeFile(keep), kOldContent);
}

// A run killed in the middle of an entry leaves nothing damaged under the entry's name, new
// or replaced: only its temporary file, which the next run removes once the entry is in place.
TEST(ReplaceSafely, KilledExtractionLeavesOnlyATemporaryFileThatTheNextRunRemoves) {
  for (bool old : {false, true}) {
    ScratchFolder out(W("killed_rerun"));
    WString keep = out.Join(W("keep.txt"));
    if (old) WriteFile(keep, kOldContent);
    int code = RunTestsInChild("ReplaceSafely.DISABLED_ChildKilledWhileExtracting",
                               "KESTOV_KILL_INTO", U8(out.path));
    EXPECT_EQ(code, 137);
    // Compared as a truth value: a damaged file is megabytes of noise in a message.
    EXPECT_TRUE(ReadWholeFile(keep) == (old ? kOldContent : "<missing>")) << old;
    EXPECT_EQ(Tree(out.path), old ? (std::vector<std::string>{"keep.txt", "keep.txt.~0.tmp"})
                                  : std::vector<std::string>{"keep.txt.~0.tmp"});
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture("kill/archive.zip"), out.path, ui);
    EXPECT_EQ(r.exitCode, EXIT_OK) << old << "\n" << r.Lines();
    EXPECT_EQ(Tree(out.path), std::vector<std::string>{"keep.txt"}) << old;
    EXPECT_EQ(Stat(keep).size, 1u << 22) << old;
  }
}

// links/dest holds "inside", a link to the folder links/outside, "flink.txt", a link to
// links/outside/victim.txt, and "dlink.txt", a link to the missing links/outside/missing.txt
// (made by tests/engine/prepare_io.sh before the tests run).
TEST(DestinationLinks, AreNeverFollowed) {
  const WString dest = W("links/dest"), outside = W("links/outside");
  if (!IsLinkOrReparsePoint(W("links/dest/inside")))
    GTEST_SKIP() << "run through ctest: its set-up makes the links";
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("links/archive.zip"), dest, ui);
  EXPECT_TRUE(r.HasLine("Cannot create inside\\evil.txt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("Cannot create folder inside")) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_CREATE_ERROR) << r.Lines();
  // Nothing was written outside the destination.
  EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(ReadWholeFile(W("links/outside/victim.txt")), "outside, untouched\n");
  // The file link was replaced by a regular file, not written through.
  EXPECT_FALSE(IsLinkOrReparsePoint(W("links/dest/flink.txt")));
  EXPECT_EQ(ReadWholeFile(W("links/dest/flink.txt")), "a regular file now\n");
  // So was the dangling one: its target was not created (the tree above has only victim.txt).
  EXPECT_FALSE(IsLinkOrReparsePoint(W("links/dest/dlink.txt")));
  EXPECT_EQ(ReadWholeFile(W("links/dest/dlink.txt")), "not through the link\n");
  EXPECT_EQ(ReadWholeFile(W("links/dest/plain.txt")), "plain\n");
  EXPECT_TRUE(IsLinkOrReparsePoint(W("links/dest/inside")));
}

#if !defined(_WIN32)
// A path for the POSIX calls (the platform layer's paths may hold backslashes).
std::string Native(const WString& path) {
  std::string text = U8(path.c_str());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A destination and a folder outside it side by side in one scratch folder; the links the
// tests make are removed before the scratch folder is (its removal would follow them).
struct LinkScene {
  ScratchFolder root{W("link_scene")};
  WString dest = root.Join(W("dest")), outside = root.Join(W("outside"));
  std::vector<std::string> links;
  LinkScene() {
    CreateFolder(dest.c_str());
    CreateFolder(outside.c_str());
  }
  ~LinkScene() {
    for (const std::string& link : links) unlink(link.c_str());
  }
  std::string In(const WString& folder, const char* name) const {
    return Native(folder) + "/" + name;
  }
  void Link(const char* name) {
    links.push_back(In(dest, name));
    EXPECT_EQ(symlink(Native(outside).c_str(), links.back().c_str()), 0);
  }
};

// Renames dest/dir away at the first progress call, in the middle of dir/big.bin, and puts a
// link to the outside folder in its place.
class SwappingUi : public ScriptedUi {
 public:
  LinkScene* scene = nullptr;
  void SetProgress(uint64_t position, uint64_t total) override {
    if (progressCalls == 0) {
      EXPECT_EQ(
          rename(scene->In(scene->dest, "dir").c_str(), scene->In(scene->dest, "moved").c_str()),
          0);
      scene->Link("dir");
    }
    ScriptedUi::SetProgress(position, total);
  }
};

TEST(DestinationLinks, AFolderSwappedForALinkAfterItsFirstEntryIsRefused) {
  LinkScene scene;
  struct stat before;
  ASSERT_EQ(stat(Native(scene.outside).c_str(), &before), 0);
  SwappingUi ui;
  ui.scene = &scene;
  RunResult r = RunEngine(Fixture("swap/archive.zip"), scene.dest, ui);
  EXPECT_GT(ui.progressCalls, 0);
  EXPECT_TRUE(r.HasLine("Cannot create dir\\late.txt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("Cannot create dir\\sub\\late2.txt")) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_CREATE_ERROR) << r.Lines();
  // Nothing was written through the link, and the folder's time was not given to its target.
  EXPECT_EQ(Tree(scene.outside), std::vector<std::string>{});
  struct stat after;
  ASSERT_EQ(stat(Native(scene.outside).c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  // What was open when the name changed went on into the folder itself.
  EXPECT_EQ(Tree(scene.root.Join(W("dest/moved"))),
            (std::vector<std::string>{"big.bin", "first.txt"}));
}

// Swaps dest/a with a link to the outside folder as fast as it can while 2,000 entries go
// into a/ and b/ by turns: no entry may land outside.
TEST(DestinationLinks, ARaceSwappingAFolderWithALinkIsNeverWon) {
  LinkScene scene;
  CreateFolder(scene.root.Join(W("dest/a")).c_str());
  scene.Link("alink");
  std::string a = scene.In(scene.dest, "a"), alink = scene.In(scene.dest, "alink");
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!done) {
      if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, alink.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("race/archive.zip"), scene.dest, ui);
  done = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(Tree(scene.outside), std::vector<std::string>{}) << "after " << swaps << " swaps";
  // The b/ entries never met a link.
  std::vector<std::string> b = Tree(scene.root.Join(W("dest/b")));
  EXPECT_EQ(b.size(), 1000u);
  // Each a/ entry is in the real folder, under whichever name it has now, or was refused.
  struct stat st;
  std::string real = lstat(a.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? alink : a;
  size_t written = Tree(Wide(real)).size(), refused = 0;
  for (const std::string& line : r.lines) refused += line.rfind("Cannot create a\\", 0) == 0;
  EXPECT_EQ(written + refused, 1000u) << r.Lines();
}

#endif

// A file with two names: outside/victim.txt, read-only, and dest/keep.txt, which an entry
// replaces. The other name keeps its content and its attributes.
TEST(ReplaceSafely, ReplacingAHardLinkLeavesTheOtherNameAlone) {
  ScratchFolder root(W("hard_link"));
  WString dest = root.Join(W("dest")), outside = root.Join(W("outside"));
  CreateFolder(dest.c_str());
  CreateFolder(outside.c_str());
  WString victim = root.Join(W("outside/victim.txt")), keep = root.Join(W("dest/keep.txt"));
  WriteFile(victim, kOldContent);
  SetAttributes(victim.c_str(), ATTRIBUTE_READONLY);
#if defined(_WIN32)
  ASSERT_TRUE(CreateHardLinkW(keep.c_str(), victim.c_str(), nullptr));
#else
  ASSERT_EQ(link(Native(victim).c_str(), Native(keep).c_str()), 0);
#endif
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("replace/good.zip"), dest, ui);
  EXPECT_EQ(r.exitCode, EXIT_OK) << r.Lines();
  EXPECT_EQ(ReadWholeFile(keep), "new content\n");
  EXPECT_EQ(ReadWholeFile(victim), kOldContent);
  EXPECT_NE(GetAttributes(victim.c_str()) & ATTRIBUTE_READONLY, 0u);
  SetAttributes(victim.c_str(), 0);
}
TEST(LyingEntries, CentralEntriesOverOneLocalEntryAreRefused) {
  for (const char* archive : {"overlap/names.zip", "overlap/same.zip"}) {
    ScratchFolder out(W("overlap_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(archive), out.path, ui);
    EXPECT_EQ(r.exitCode, EXIT_CORRUPT) << archive;
    // Only the one real entry was written, once.
    EXPECT_EQ(Tree(out.path), std::vector<std::string>{"real.bin"}) << archive;
    EXPECT_EQ(Stat(out.Join(W("real.bin"))).size, 100000u) << archive;
    size_t corrupt = 0;
    for (const std::string& line : r.lines)
      corrupt += line.find("header is corrupt") != std::string::npos;
    EXPECT_EQ(corrupt, 999u) << archive;
  }
  ScratchFolder out(W("overlap_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("overlap/names.zip"), out.path, ui);
  EXPECT_TRUE(r.HasLine("The file \"copy001.bin\" header is corrupt")) << r.Lines();
}

TEST(LyingEntries, AnEntryInsideTheBytesOfEntriesBackToBackIsRefused) {
  ScratchFolder out(W("overlap_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("overlap/adjacent.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_CORRUPT) << r.Lines();
  EXPECT_EQ(Tree(out.path), (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_EQ(ReadWholeFile(out.Join(W("second.txt"))), "second\n");
  EXPECT_TRUE(r.HasLine("The file \"second.txt\" header is corrupt")) << r.Lines();
}

TEST(LyingEntries, EntriesOutOfOrderAreTakenAndCopiesOfThemRefused) {
  ScratchFolder out(W("overlap_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("overlap/out_of_order.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_CORRUPT) << r.Lines();
  EXPECT_EQ(Tree(out.path), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(ReadWholeFile(out.Join(W("a.txt"))), std::string(40, 'a') + "\n");
  EXPECT_EQ(ReadWholeFile(out.Join(W("d.txt"))), std::string(40, 'd') + "\n");
  EXPECT_TRUE(r.HasLine("The file \"c.txt\" header is corrupt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("The file \"d.txt\" header is corrupt")) << r.Lines();
}

TEST(LyingEntries, LocalHeaderThatDisagreesWithTheCentralOneIsCorrupt) {
  ScratchFolder out(W("mismatch_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("overlap/mismatch.zip"), out.path, ui);
  EXPECT_TRUE(r.HasLine("The file \"liar.txt\" header is corrupt")) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_CORRUPT);
  EXPECT_EQ(Tree(out.path), std::vector<std::string>{"first.txt"});
}

TEST(LyingEntries, CentralHeaderRunningIntoTheEndRecordIsCorrupt) {
  ScratchFolder out(W("into_end_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("overlap/into_end.zip"), out.path, ui);
  EXPECT_TRUE(r.HasLine("The archive is corrupt")) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_CORRUPT);
  EXPECT_EQ(Tree(out.path), std::vector<std::string>{"first.txt"});
}

// A stored archive of n empty entries named "x" whose local headers lie in descending order
// with a byte between each two (so that no claimed range joins its neighbour).
std::string DescendingArchive(uint32_t n) {
  auto put16 = [](std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  const uint32_t stride = 30 + 1 + 1;
  std::string out;
  out.reserve(size_t(n) * (stride + 47) + 22);
  for (uint32_t i = 0; i < n; ++i) {
    put32(out, 0x04034B50);
    put16(out, 20);
    for (int k = 0; k < 4; ++k) put16(out, 0);  // flags, method, time, date
    for (int k = 0; k < 3; ++k) put32(out, 0);  // crc, sizes
    put16(out, 1);
    put16(out, 0);
    out += "x";
    out += '\0';  // the gap
  }
  uint32_t central = uint32_t(out.size());
  for (uint32_t i = 0; i < n; ++i) {
    put32(out, 0x02014B50);
    put16(out, 20);
    put16(out, 20);
    for (int k = 0; k < 4; ++k) put16(out, 0);
    for (int k = 0; k < 3; ++k) put32(out, 0);
    put16(out, 1);
    for (int k = 0; k < 4; ++k) put16(out, 0);  // extra, comment, disk, internal
    put32(out, 0);
    put32(out, (n - 1 - i) * stride);
    out += "x";
  }
  uint32_t size = uint32_t(out.size()) - central;
  put32(out, 0x06054B50);
  put32(out, 0);
  put16(out, n & 0xFFFF);
  put16(out, n & 0xFFFF);
  put32(out, size);
  put32(out, central);
  put16(out, 0);
  return out;
}

// The claimed ranges of a million entries in descending order are checked in a time that
// grows as n log n (a sorted array took quadratic time in moves). In freshen mode each entry
// is claimed and then skipped, as nothing of its name exists.
TEST(BoundedWork, AMillionEntriesInDescendingOrderAreAllClaimed) {
#if defined(_WIN32)
  const uint32_t n = 20000;  // every look-up crosses into the Wine server
#else
  const uint32_t n = 1000000;
#endif
  ScratchFolder root(W("descending"));
  WString archive = root.Join(W("archive.zip"));
  WriteFile(archive, DescendingArchive(n));
  ScratchFolder out(W("descending_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(archive, out.path, ui, false, true);
  EXPECT_EQ(ui.statusNames.size(), n);
  EXPECT_TRUE(r.lines.empty()) << r.lines.size() << " lines, the first: " << r.lines[0];
  EXPECT_EQ(Tree(out.path), std::vector<std::string>{});
}

TEST(BoundedWork, ANameLongerThanAPathIsRefusedNotCut) {
  ScratchFolder out(W("long_names_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("long_names/archive.zip"), out.path, ui);
  EXPECT_EQ(Tree(out.path), std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(r.exitCode, EXIT_CREATE_ERROR) << r.Lines();
  const std::string starts[] = {"Cannot create " + std::string(100, 'q'), "Cannot create d\\d\\d\\",
                                "Cannot create " + std::string(50, 'u')};
  for (const std::string& start : starts) {
    size_t found = 0;
    for (const std::string& line : r.lines) found += line.rfind(start, 0) == 0;
    EXPECT_EQ(found, 1u) << start.substr(0, 40) << "\n" << r.Lines().substr(0, 2000);
  }
  size_t hints = 0;
  for (const std::string& line : r.lines)
    hints += line == "Total path and file name length must not exceed 2047 characters";
  EXPECT_EQ(hints, 3u);
}

#if !defined(_WIN32)
// A split archive whose middle volume is a FIFO: nothing is read from it (an open would wait
// for a writer for ever); it is reported as a volume that cannot be opened.
TEST(BoundedWork, AFifoAsAVolumeIsRefused) {
  ScratchFolder root(W("fifo_volume"));
  for (const char* v : {"z01", "z03", "z04", "z05", "zip"}) {
    std::string name = std::string("archive.") + v;
    WriteFile(root.Join(Wide(name).c_str()), ReadWholeFile(Fixture("split/" + name)));
  }
  WString fifo = root.Join(W("archive.z02"));
  ASSERT_EQ(mkfifo(Native(fifo).c_str(), 0600), 0);
  ScratchFolder out(W("fifo_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(root.Join(W("archive.zip")), out.path, ui);
  EXPECT_TRUE(r.HasLine("Cannot open " + U8(fifo.c_str()))) << r.Lines();
  EXPECT_GE(r.code, ER_ERROR);
}
#endif

TEST(SizingAhead, NeverBeyondWhatThePackedBytesCanGive) {
  struct Case {
    uint16_t method;
    uint64_t packed, largest;
  };
  const Case cases[] = {
      {0, 1200000, 1200000},                  // stored: exactly its bytes
      {8, 1200000, 1200000ull * 1032 + 258},  // Deflate: 1032 to 1 at best
      {9, 1000, 1000ull * 29128 + 65538},     // Deflate64's longer matches
      {8, UINT64_MAX / 2, UINT64_MAX},        // no wrap-around
      {6, 1000, 0},                           // no decoder: nothing ahead
  };
  for (const Case& c : cases)
    EXPECT_EQ(LargestOutput(c.method, c.packed), c.largest) << c.method << " " << c.packed;
  // The 1.2 MB archive that claimed 2,000,000,000 bytes is not sized ahead any more.
  EXPECT_LT(LargestOutput(8, 1200000), 2000000000u);
}

TEST(WindowsNames, EachPartIsMappedToANameWindowsCanHold) {
  struct Case {
    const char* name;
    const char* mapped;  // "" when unchanged
    // Where the system drops trailing dots and spaces (Windows); nullptr: as mapped.
    const char* mappedWhereTrailingLost = nullptr;
  };
  const Case cases[] = {
      {"notes.txt.", "", "notes.txt._"},
      {"notes.txt ", "", "notes.txt _"},
      {"Draft \\c.txt", "", "Draft _\\c.txt"},
      {"a.. \\b", "", "a.. _\\b"},
      {"dir\\...\\f", "", "dir\\..._\\f"},
      {"a\\.\\b", ""},
      {"aux.", "_aux.", "_aux._"},
      {"CON", "_CON"},
      {"con", "_con"},
      {"aux.txt", "_aux.txt"},
      {"dir\\nul\\x.txt", "dir\\_nul\\x.txt"},
      {"NUL\\file", "_NUL\\file"},
      {"dir\\PRN", "dir\\_PRN"},
      {"Com1.log", "_Com1.log"},
      {"lpt9", "_lpt9"},
      {"COM\xC2\xB9", "_COM\xC2\xB9"},
      {"conin$", "_conin$"},
      {"CONOUT$.txt", "_CONOUT$.txt"},
      {"prn .txt", "_prn .txt"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"a<b>c.txt", "a_b_c.txt"},
      {"q?\"|*.txt", "q____.txt"},
      {"\x01tab\x1f", "_tab_"},
      {":stream", "_stream"},
      {"dir\\con\\aux\\f", "dir\\_con\\_aux\\f"},
      {"com10.txt", ""},
      {"com0", ""},
      {"console.txt", ""},
      {"nul2", ""},
      {"xcon", ""},
      {"dir\\file.txt", ""},
  };
  for (const Case& c : cases) {
    for (bool trailingLost : {false, true}) {
      const char* mapped = trailingLost && c.mappedWhereTrailingLost != nullptr
                               ? c.mappedWhereTrailingLost
                               : c.mapped;
      WChar name[PATH_UNITS];
      CopyString(name, Wide(c.name).c_str(), PATH_UNITS);
      bool changed = MapToWindowsName(name, trailingLost);
      std::string expected = mapped[0] != 0 ? mapped : c.name;
      EXPECT_EQ(changed, mapped[0] != 0) << c.name << " " << trailingLost;
      EXPECT_EQ(U8(name), expected) << c.name << " " << trailingLost;
    }
  }
}

TEST(WindowsNames, ArchiveWithSuchNamesExtractsMappedWithExitZero) {
  ScratchFolder out(W("reserved_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("reserved_names/archive.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_OK) << r.Lines();
  const std::vector<std::string> expected = {
      "_CON",        "_CONOUT$.txt",   "_Com1.log",      "_aux.txt",
      "_conin$",     "_ctl_.txt",      "_lpt9",          "_prn .txt",
      "_stream.txt", "a_b_c.txt",      "com10.txt",      "console.txt",
      "dir/",        "dir/_con/",      "dir/_con/_aux/", "dir/_con/_aux/file.txt",
      "dir/_nul/",   "dir/_nul/x.txt", "nul2",           "q____.txt"};
  EXPECT_EQ(Tree(out.path), expected);
  EXPECT_EQ(ReadWholeFile(out.Join(W("_CON"))), "CON\n");
  // Each changed name once, none of the others.
  EXPECT_EQ(r.lines.size(), 13u) << r.Lines();
  EXPECT_TRUE(
      r.HasLine("dir\\con\\aux\\file.txt cannot be a name on Windows; extracted as "
                "dir\\_con\\_aux\\file.txt"))
      << r.Lines();
}

// Reproducers of undefined behaviour the fuzzer found: they must run clean (in the sanitizer
// build too) and end with the right report.
TEST(FuzzRegressions, OverflowingOffsetsAndTimes) {
  {
    ScratchFolder out(W("overflow_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture("overflow/offset.exe"), out.path, ui);
    EXPECT_TRUE(r.HasLine("The archive is corrupt")) << r.Lines();
    EXPECT_NE(r.exitCode, EXIT_OK) << r.Lines();
    EXPECT_TRUE(Tree(out.path).empty());
  }
  ScratchFolder out(W("overflow_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("overflow/ntfs_times.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_OK) << r.Lines();
  EXPECT_EQ(ReadWholeFile(out.Join(W("late.txt"))), "late\n");
}

}  // namespace

// The extraction run end to end on archives made by Info-ZIP zip and Python's zipfile, and on
// crafted ones: byte-identical trees, self-extracting layouts and their repairs, hostile
// names, times and attributes, and the failures with their messages and exit codes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "tests/engine/engine_test_util.h"

namespace {

struct TreeCase {
  const char* name;     // fixture case
  const char* archive;  // file in it
};

class ExtractTree : public testing::TestWithParam<TreeCase> {};

TEST_P(ExtractTree, ExtractsByteIdentical) {
  const TreeCase& c = GetParam();
  ScratchFolder out(W("tree_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture(std::string(c.name) + "/" + c.archive), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << c.name << "\n" << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_OK) << c.name;
  EXPECT_TRUE(r.lines.empty()) << c.name << "\n" << r.Lines();
  EXPECT_EQ(CompareTrees(Fixture(std::string(c.name) + "/expected"), out.path), "") << c.name;
  EXPECT_EQ(ui.overwriteQuestions, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, ExtractTree,
    testing::Values(
        TreeCase{"infozip_stored", "archive.zip"}, TreeCase{"python_stored", "archive.zip"},
        TreeCase{"three_blocks", "archive.zip"}, TreeCase{"utf8_names", "archive.zip"},
        TreeCase{"infozip_utf8_names", "archive.zip"}, TreeCase{"python_zip64", "archive.zip"},
        TreeCase{"infozip_zip64", "archive.zip"}, TreeCase{"python_descriptors", "archive.zip"},
        TreeCase{"python_descriptors_zip64", "archive.zip"},
        TreeCase{"infozip_descriptors", "archive.zip"}, TreeCase{"split", "archive.zip"},
        TreeCase{"infozip_deflate", "archive.zip"}, TreeCase{"python_deflate", "archive.zip"},
        TreeCase{"7z_deflate64", "archive.zip"}, TreeCase{"7z_lzma", "archive.zip"},
        TreeCase{"7z_lzma", "no_marker.zip"}, TreeCase{"7z_lzma", "small_dictionary.zip"},
        TreeCase{"sfx", "relative.exe"}, TreeCase{"sfx", "adjusted.exe"},
        TreeCase{"split_long", "archive.zip"}, TreeCase{"split_sfx", "archive.exe"},
        TreeCase{"split_long_sfx", "archive.exe"}),
    [](const testing::TestParamInfo<TreeCase>& info) {
      std::string n = std::string(info.param.name) + "_" + info.param.archive;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(ExtractRun, ThreeBlocksReachEntry129AndShowEveryName) {
  ScratchFolder out(W("blocks_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("three_blocks/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  ASSERT_EQ(ui.statusNames.size(), 141u);  // the folder and 140 files
  EXPECT_EQ(ui.statusNames.back(), "many\\file139.txt");
}

TEST(ExtractRun, SplitArchiveNamesTheLastVolumeAndCountsAllVolumes) {
  ScratchFolder out(W("split_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("split/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  EXPECT_EQ(U8(GetExt(r.archivePath.c_str())), ".zip");
  uint64_t total = 0;
  for (const char* v : {"z01", "z02", "z03", "z04", "z05", "zip"})
    total += Stat(Fixture(std::string("split/archive.") + v)).size;
  EXPECT_EQ(ui.lastTotal, total);
  EXPECT_GT(ui.progressCalls, 0);
}

TEST(ExtractRun, MissingVolumeReportsCannotOpenForItsEntries) {
  ScratchFolder out(W("missing_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("split_missing/archive.zip"), out.path, ui);
  std::string missing = U8(Fixture("split_missing/archive.z02").c_str());
  EXPECT_TRUE(r.HasLine("Cannot open " + missing)) << r.Lines();
  EXPECT_TRUE(r.HasLine("The archive is corrupt")) << r.Lines();
  EXPECT_GE(r.code, ER_ERROR);
  // small.txt starts in the missing volume; part08.bin lies wholly in the next one.
  EXPECT_FALSE(Exists(out.Join(W("small.txt"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("part08.bin"))),
            ReadWholeFile(Fixture("split/expected/part08.bin")));
}

TEST(ExtractRun, CrcMismatchRemovesTheOutput) {
  ScratchFolder out(W("crc_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("crc_error/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_ERROR);
  EXPECT_EQ(r.exitCode, EXIT_CORRUPT);
  EXPECT_TRUE(r.HasLine("Checksum error in bad.txt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("Checksum error in readonly_bad.txt")) << r.Lines();
  EXPECT_FALSE(Exists(out.Join(W("bad.txt"))));
  EXPECT_FALSE(Exists(out.Join(W("readonly_bad.txt"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("good.txt"))), "good\n");
}

// The check before the start dialog offers to extract: an archive is found without a line;
// a file without one gets the run's line and exit code, and nothing is written.
TEST(ArchivePresent, FindsTheEndRecordOrReportsAsARun) {
  struct Case {
    const char* archive;
    bool present;
    const char* line;
  } cases[] = {
      {"sfx/adjusted.exe", true, ""},
      {"empty/archive.zip", true, ""},
      {"damaged_end/archive.zip", false, "The archive is either in unknown format or damaged"},
      {"damaged_end/later_directory.bin", false,
       "The archive is either in unknown format or damaged"},
      {"damaged_end/more_on_last.bin", false, "The archive is either in unknown format or damaged"},
      {"no/such/archive.zip", false, "Cannot open "},
  };
  for (const Case& c : cases) {
    SinkScope scope;
    ScratchFolder out(W("present_out"));
    WChar previous[PATH_UNITS];
    os::GetCurrentFolder(previous, PATH_UNITS);
    ASSERT_TRUE(os::SetCurrentFolder(out.path));
    EXPECT_EQ(ArchivePresent(Fixture(c.archive).c_str()), c.present) << c.archive;
    os::SetCurrentFolder(previous);
    EXPECT_EQ(errorHandler.GetExitCode(), c.present ? EXIT_OK : EXIT_OPEN_ERROR) << c.archive;
    if (c.present) {
      EXPECT_TRUE(scope.sink.lines.empty()) << c.archive;
    } else {
      ASSERT_EQ(scope.sink.lines.size(), 1u) << c.archive;
      EXPECT_EQ(scope.sink.lines[0].rfind(c.line, 0), 0u) << scope.sink.lines[0];
    }
    std::vector<std::string> items;
    ListTree(out.path, "", items);
    EXPECT_TRUE(items.empty()) << c.archive;
  }
}

struct FailureCase {
  const char* name;
  const char* archive;
  int code;
  ZIB_EXIT exitCode;
  const char* line;  // expected error line, or "" for none at all
};

class ExtractFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ExtractFailure, ReportsAndExits) {
  const FailureCase& c = GetParam();
  ScratchFolder out(W("failure_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture(c.archive), out.path, ui);
  EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.Lines();
  EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
  if (c.line[0] == 0)
    EXPECT_TRUE(r.lines.empty()) << c.name << "\n" << r.Lines();
  else
    EXPECT_TRUE(r.HasLine(c.line)) << c.name << "\n" << r.Lines();
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ExtractFailure,
    testing::Values(FailureCase{"damaged_end", "damaged_end/archive.zip", ER_NO_ARCHIVE,
                                EXIT_OPEN_ERROR,
                                "The archive is either in unknown format or damaged"},
                    FailureCase{"short_file", "damaged_end/short.zip", ER_NO_ARCHIVE,
                                EXIT_OPEN_ERROR,
                                "The archive is either in unknown format or damaged"},
                    FailureCase{"empty_archive", "empty/archive.zip", ER_WARNING, EXIT_WARNING, ""},
                    FailureCase{"unknown_methods", "methods/archive.zip", ER_UNSUPPORTED,
                                EXIT_WARNING, "Unknown method in method12.txt"},
                    FailureCase{"local_offsets_from_file_start", "repair/local_file_offsets.exe",
                                ER_ERROR, EXIT_CORRUPT, "The archive is corrupt"},
                    FailureCase{"mixed_offsets", "repair/mixed_offsets.exe", ER_ERROR, EXIT_CORRUPT,
                                "The archive is corrupt"},
                    FailureCase{"junk_before_end", "repair/junk_before_end.exe", ER_ERROR,
                                EXIT_CORRUPT, "The archive is corrupt"},
                    FailureCase{"zero_directory_offset", "repair/zero_directory_offset.zip",
                                ER_ERROR, EXIT_CORRUPT, "The archive is corrupt"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ExtractRun, MethodWithoutDecoderLeavesNoFile) {
  ScratchFolder out(W("method_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("methods/archive.zip"), out.path, ui);
  EXPECT_TRUE(r.HasLine("Unknown method in method6.txt")) << r.Lines();
  EXPECT_FALSE(Exists(out.Join(W("method6.txt"))));
  EXPECT_FALSE(Exists(out.Join(W("method12.txt"))));
  EXPECT_TRUE(r.HasLine("Unknown method in method95.txt")) << r.Lines();
  EXPECT_FALSE(Exists(out.Join(W("method95.txt"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("stored.txt"))), "stored\n");
}

// Damaged LZMA streams are checksum errors like damaged Deflate streams: the entry's output is
// removed, the other entries come out, the run exits as corrupt.
TEST(ExtractRun, DamagedLzmaIsAChecksumError) {
  struct Case {
    const char* archive;
    const char* entry;
    const WChar* removed;
    const char* kept;
  } cases[] = {
      {"7z_lzma/damaged.zip", "text.txt", W("text.txt"), "sub/far.txt"},
      {"7z_lzma/short_stream.zip", "sub\\far.txt", W("sub/far.txt"), "text.txt"},
  };
  for (const Case& c : cases) {
    ScratchFolder out(W("lzma_damaged_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(c.archive), out.path, ui);
    EXPECT_EQ(r.code, ER_ERROR) << c.archive << "\n" << r.Lines();
    EXPECT_EQ(r.exitCode, EXIT_CORRUPT) << c.archive;
    ASSERT_EQ(r.lines.size(), 1u) << r.Lines();
    EXPECT_EQ(r.lines[0], std::string("Checksum error in ") + c.entry);
    EXPECT_FALSE(Exists(out.Join(c.removed))) << c.archive;
    EXPECT_EQ(ReadWholeFile(out.Join(Wide(c.kept).c_str())),
              ReadWholeFile(Fixture(std::string("7z_lzma/expected/") + c.kept)));
  }
}

TEST(ExtractRun, MissingArchiveAndFolderAsArchive) {
  ScratchFolder out(W("noarchive_out"));
  ScriptedUi ui;
  WString missing = out.Join(W("none.zip"));
  RunResult r = RunEngine(missing, out.path, ui);
  EXPECT_EQ(r.code, ER_NO_ARCHIVE);
  EXPECT_EQ(r.exitCode, EXIT_OPEN_ERROR);
  EXPECT_TRUE(r.HasLine("Cannot open " + U8(missing.c_str()))) << r.Lines();
  r = RunEngine(out.path, out.path, ui);
  EXPECT_EQ(r.code, ER_OK);
  EXPECT_EQ(r.lines.size(), 1u) << r.Lines();
}

// The certificate table of a signed module is not covered by its signature: an archive planted
// there is never found, and impossible table bounds end the run before anything is written.
TEST(ExtractRun, SignedModulesAreSearchedOnlyInFrontOfTheirCertificateTable) {
  ScratchFolder out(W("signed_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("signed/signed.exe"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  EXPECT_EQ(ReadWholeFile(out.Join(W("signed.txt"))), "signed\n");
  EXPECT_FALSE(Exists(out.Join(W("planted.txt"))));

  ScratchFolder bad(W("signed_bad_out"));
  r = RunEngine(Fixture("signed/past_end.exe"), bad.path, ui);
  EXPECT_EQ(r.code, ER_NO_ARCHIVE);
  EXPECT_EQ(r.exitCode, EXIT_OPEN_ERROR);
  EXPECT_TRUE(r.HasLine("The archive is corrupt")) << r.Lines();
  EXPECT_FALSE(Exists(bad.Join(W("signed.txt"))));
  EXPECT_FALSE(Exists(bad.Join(W("planted.txt"))));
}

TEST(ExtractRun, RepairedArchivesStillExtractEveryEntry) {
  for (const char* archive : {"repair/local_file_offsets.exe", "repair/mixed_offsets.exe",
                              "repair/junk_before_end.exe", "repair/zero_directory_offset.zip"}) {
    ScratchFolder out(W("repair_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(archive), out.path, ui);
    EXPECT_EQ(ReadWholeFile(out.Join(W("r1.txt"))), "one\n") << archive;
    EXPECT_EQ(ReadWholeFile(out.Join(W("r2.txt"))), "two\n") << archive;
    EXPECT_EQ(ReadWholeFile(out.Join(W("r3.txt"))), "three\n") << archive;
    size_t corrupt = std::count(r.lines.begin(), r.lines.end(), "The archive is corrupt");
    // The mixed case needs a second repair (the saved adjustment for its last entries); the
    // junk case reports the directory not closed by the end record as well.
    bool twice = std::string(archive) == "repair/mixed_offsets.exe" ||
                 std::string(archive) == "repair/junk_before_end.exe";
    EXPECT_EQ(corrupt, twice ? 2u : 1u) << archive << "\n" << r.Lines();
  }
}

TEST(ExtractRun, HostileNamesStayInsideTheDestination) {
  ScratchFolder sandbox(W("sandbox"));
  WString dest = sandbox.Join(W("dest"));
  WChar inner[PATH_UNITS];
  MakeName(dest.c_str(), W("inner"), inner, PATH_UNITS);
  CreateFolder(dest.c_str());
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("hostile_names/archive.zip"), inner, ui);
  std::vector<std::string> items;
  ListTree(sandbox.path, "", items);
  const std::vector<std::string> expected = {
      "dest/",
      "dest/inner/",
      "dest/inner/..abc11",
      "dest/inner/a10.txt",
      "dest/inner/abs/",
      "dest/inner/abs/escape3.txt",
      "dest/inner/b12.txt",
      "dest/inner/b8.txt",
      "dest/inner/dir/",
      "dest/inner/dir/file5.txt",
      "dest/inner/dir/file6.txt",
      "dest/inner/dir/name_stream9",
      "dest/inner/escape1.txt",
      "dest/inner/escape2.txt",
      "dest/inner/escape4.txt",
      "dest/inner/escdir/",
      "dest/inner/file7.txt",
      "dest/inner/sub/",
      "dest/inner/x13.txt",
      "dest/inner/x14.txt",
  };
  EXPECT_EQ(items, expected) << r.Lines();
  EXPECT_EQ(ReadWholeFile(WString(inner) + W("/escape1.txt")), "../../escape1.txt\n");
  // The entry named ".." has no output name at all.
  EXPECT_TRUE(r.HasLine("Cannot create ")) << r.Lines();
  // Nothing was written at either absolute name, whichever system reads it as absolute.
  EXPECT_FALSE(Exists(W("C:\\escape4.txt")));
  EXPECT_FALSE(Exists(W("/abs/escape3.txt")));
}

TEST(ExtractRun, TimesAndAttributes) {
  ScratchFolder out(W("times_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("times_attributes/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  const uint64_t w2020 = 132223104000000000ULL, w2010 = 129067776000000000ULL;
  EXPECT_EQ(Stat(out.Join(W("folder/ntfs.txt"))).lastWriteTime.value, w2020 + 1234567);
  // DOS 2021-03-04 05:06:08 in local time.
  FileTime local, utc;
  ASSERT_TRUE(
      os::DosDateTimeToFileTime((41 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 4, &local));
  ASSERT_TRUE(os::LocalFileTimeToFileTime(&local, &utc));
  EXPECT_EQ(Stat(out.Join(W("folder/dos.txt"))).lastWriteTime.value, utc.value);
  // The folder gets its time after the files in it were written.
  FindData folder = Stat(out.Join(W("folder")));
  EXPECT_TRUE(folder.isDirectory);
  EXPECT_EQ(folder.lastWriteTime.value, w2010);

  EXPECT_NE(Stat(out.Join(W("readonly.txt"))).attributes & ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Stat(out.Join(W("plain.txt"))).attributes & ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Stat(out.Join(W("unix.txt"))).attributes & ATTRIBUTE_READONLY, 0u);
  // The POSIX backend reports every file as archived; Windows keeps the entry's bit.
  EXPECT_NE(Stat(out.Join(W("readonly.txt"))).attributes & ATTRIBUTE_ARCHIVE, 0u);
  EXPECT_NE(Stat(out.Join(W("unix.txt"))).attributes & ATTRIBUTE_ARCHIVE, 0u);
  // A second run replaces the read-only file (the prompt says yes).
  ScriptedUi again;
  r = RunEngine(Fixture("times_attributes/archive.zip"), out.path, again);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  EXPECT_EQ(again.overwriteQuestions, 5);
}

// The DOS times of both halves of the year, each with the offset in force on its date; only
// meaningful in a zone with daylight saving, so ctest runs it again with TZ=Europe/Berlin.
TEST(ExtractRun, DosTimesTakeTheOffsetOfTheirDate) {
  ScratchFolder out(W("dos_times_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("dos_times/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  const char* zone = std::getenv("TZ");
  if (zone == nullptr || std::string(zone) != "Europe/Berlin") GTEST_SKIP() << "TZ not Berlin";
  // 2020-01-15 12:00 CET is 11:00 UTC; 2020-07-15 12:00 CEST is 10:00 UTC.
  const uint64_t winterUtc = 132235596000000000ULL, summerUtc = 132392808000000000ULL;
  EXPECT_EQ(Stat(out.Join(W("winter.txt"))).lastWriteTime.value, winterUtc);
  EXPECT_EQ(Stat(out.Join(W("summer.txt"))).lastWriteTime.value, summerUtc);
}

TEST(ExtractRun, LinkEntriesAreReportedAndNotExtracted) {
  struct LinkCase {
    const char* archive;
    const char* link;
    const char* line;
    const char* other;
  };
  for (const LinkCase& c : {LinkCase{"symlink/archive.zip", "link.txt",
                                     "Cannot create symbolic link link.txt", "other.txt"},
                            LinkCase{"hardlink/archive.zip", "hard.txt",
                                     "Cannot create hard link hard.txt", "target.txt"}}) {
    ScratchFolder out(W("links_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(c.archive), out.path, ui);
    EXPECT_EQ(r.code, ER_WARNING) << c.archive << "\n" << r.Lines();
    EXPECT_EQ(r.exitCode, EXIT_WARNING) << c.archive;
    EXPECT_TRUE(r.HasLine(c.line)) << r.Lines();
    EXPECT_EQ(r.lines.size(), 1u) << r.Lines();
    EXPECT_FALSE(Exists(out.Join(Wide(c.link).c_str()))) << c.archive;
    EXPECT_TRUE(Exists(out.Join(Wide(c.other).c_str()))) << c.archive;
  }
}

// Archives as other tools write or rewrite them, which the engine once refused.
TEST(WildArchives, CommentAddedByZipToSevenZipArchivesKeepsEveryEntry) {
  for (const char* archive :
       {"7z-plain.zip", "7z-zipcrypto.zip", "7z-aes.zip", "7z-aes-adjusted.exe"}) {
    ScratchFolder out(W("wild_out"));
    ScriptedUi ui;
    ui.passwords = {"pass word"};
    RunResult r = RunEngine(Fixture(std::string("wild_zip_comment/") + archive), out.path, ui);
    EXPECT_EQ(r.exitCode, EXIT_OK) << archive << "\n" << r.Lines();
    EXPECT_TRUE(r.lines.empty()) << archive << "\n" << r.Lines();
    EXPECT_EQ(CompareTrees(Fixture("wild_zip_comment/expected"), out.path), "") << archive;
  }
}

TEST(WildArchives, HeadersThatDifferOnlyInHowTheyStateTheSameData) {
  struct Case {
    const char* archive;
    std::vector<std::string> tree;
  } cases[] = {
      {"central_descriptor.zip", {"described.txt", "second.txt"}},
      {"extra_padding.zip", {"padded.txt"}},
  };
  for (const Case& c : cases) {
    ScratchFolder out(W("wild_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(std::string("wild/") + c.archive), out.path, ui);
    EXPECT_EQ(r.exitCode, EXIT_OK) << c.archive << "\n" << r.Lines();
    EXPECT_EQ(Tree(out.path), c.tree) << c.archive;
  }
}

TEST(WildArchives, DataBeyondTheStatedSizeIsDamageAndLeavesNoFile) {
  for (const char* archive : {"beyond_size_stored.zip", "beyond_size_deflated.zip"}) {
    ScratchFolder out(W("wild_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(std::string("wild/") + archive), out.path, ui);
    EXPECT_EQ(r.exitCode, EXIT_CORRUPT) << archive << "\n" << r.Lines();
    EXPECT_TRUE(r.HasLine("The data of grows.txt is longer than its header states"))
        << archive << "\n"
        << r.Lines();
    EXPECT_TRUE(Tree(out.path).empty()) << archive;
  }
}

TEST(WildArchives, NamesFlaggedUtf8ThatAreNotAreReadFromTheCodePage) {
  ScratchFolder out(W("wild_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("wild/latin1_flagged.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_OK) << r.Lines();
  EXPECT_EQ(ui.overwriteQuestions, 0);
  // Each byte a character of the OEM page (0xE9 is theta there): three whole, distinct names.
  const std::vector<std::string> expected = {"r\u0398ponse.txt", "r\u0398sum\u0398.txt",
                                             "\u0398t\u0398.txt"};
  EXPECT_EQ(Tree(out.path), expected);
  EXPECT_EQ(ReadWholeFile(out.Join(W("r\u0398sum\u0398.txt"))), "resume\n");
}

TEST(WildArchives, TrailingDotsAndSpacesNeverMeetAnotherName) {
  ScratchFolder out(W("wild_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("wild/trailing_dots.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_OK) << r.Lines();
  EXPECT_EQ(ui.overwriteQuestions, 0);
  // A changed name is a notice: on the list, not counted as an error.
  EXPECT_EQ(r.errors, 0u) << r.Lines();
  if (os::NamesLoseTrailingDots()) {
    const std::vector<std::string> expected = {"Draft _/", "Draft _/c.txt", "notes.txt",
                                               "notes.txt _", "notes.txt._"};
    EXPECT_EQ(Tree(out.path), expected);
    EXPECT_EQ(ReadWholeFile(out.Join(W("notes.txt._"))), "notes.txt.\n");
    EXPECT_EQ(ReadWholeFile(out.Join(W("notes.txt"))), "notes.txt\n");
    EXPECT_EQ(r.lines.size(), 3u) << r.Lines();
  } else {
    const std::vector<std::string> expected = {"Draft /", "Draft /c.txt", "notes.txt", "notes.txt ",
                                               "notes.txt."};
    EXPECT_EQ(Tree(out.path), expected);
    EXPECT_TRUE(r.lines.empty()) << r.Lines();
  }
}

TEST(WildArchives, TheEndRecordIsTheOneWhoseCommentReachesTheEnd) {
  for (const char* archive : {"comment_false_record.zip", "comment_hidden_archive.zip"}) {
    ScratchFolder out(W("wild_out"));
    ScriptedUi ui;
    RunResult r = RunEngine(Fixture(std::string("wild/") + archive), out.path, ui);
    EXPECT_EQ(r.exitCode, EXIT_OK) << archive << "\n" << r.Lines();
    EXPECT_EQ(Tree(out.path), std::vector<std::string>{"real.txt"}) << archive;
  }
}

TEST(ExtractRun, OemNameKeepsBoxDrawingAndGreekLetters) {
  ScratchFolder out(W("oem_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("oem_name/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  const std::string name = "\u2554\u2550\u2557 \u03b1\u0393\u03a3\u03c0\u03a9.txt";
  ASSERT_EQ(ui.statusNames.size(), 1u);
  EXPECT_EQ(ui.statusNames[0], name);
  EXPECT_EQ(ReadWholeFile(out.Join(Wide(name).c_str())), "oem\n");
}

TEST(ExtractRun, UnicodePathFieldOnlyWhenItsCrcMatches) {
  ScratchFolder out(W("unicode_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("unicode_field/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  std::vector<std::string> items;
  ListTree(out.path, "", items);
  const std::vector<std::string> expected = {"caf\u00e9-\u65e5.txt", "other.txt", "up/",
                                             "up/other2.txt"};
  EXPECT_EQ(items, expected);
}

TEST(ExtractRun, OverwritePromptAnswers) {
  ScratchFolder out(W("prompt_out"));
  ScriptedUi first;
  ASSERT_EQ(RunEngine(Fixture("crc_error/archive.zip"), out.path, first).code, ER_ERROR);
  WString good = out.Join(W("good.txt"));
  {
    File f;
    ASSERT_TRUE(f.Create(good.c_str(), File::WriteOnly));
    EXPECT_TRUE(f.Write("mine", 4));
    f.Close();
  }
  // "N" keeps the file.
  ScriptedUi skip;
  skip.overwriteAnswers = {OVERWRITE_SKIP};
  RunEngine(Fixture("crc_error/archive.zip"), out.path, skip);
  EXPECT_EQ(skip.overwriteQuestions, 1);
  EXPECT_EQ(ReadWholeFile(good), "mine");
  // "R" to a name that exists asks again; "R" to a new name extracts there.
  ScriptedUi rename;
  rename.overwriteAnswers = {OVERWRITE_RENAMED, OVERWRITE_RENAMED};
  rename.renameTargets = {"good.txt", "renamed.txt"};
  RunEngine(Fixture("crc_error/archive.zip"), out.path, rename);
  EXPECT_EQ(rename.overwriteQuestions, 2);
  EXPECT_EQ(ReadWholeFile(good), "mine");
  EXPECT_EQ(ReadWholeFile(out.Join(W("renamed.txt"))), "good\n");
  // Update mode: the existing file is as new or newer, so it is skipped without a question.
  ScriptedUi update;
  RunEngine(Fixture("crc_error/archive.zip"), out.path, update, true);
  EXPECT_EQ(update.overwriteQuestions, 0);
  EXPECT_EQ(ReadWholeFile(good), "mine");
  // Freshen mode: entries whose file does not exist are skipped.
  ScratchFolder fresh(W("fresh_out"));
  ScriptedUi freshen;
  RunEngine(Fixture("crc_error/archive.zip"), fresh.path, freshen, false, true);
  EXPECT_FALSE(Exists(fresh.Join(W("good.txt"))));
  // "C" stops: the status line came first, the rest is untouched, exit code 255.
  ScriptedUi cancel;
  cancel.overwriteAnswers = {OVERWRITE_CANCEL};
  RunResult r = RunEngine(Fixture("crc_error/archive.zip"), out.path, cancel);
  EXPECT_EQ(cancel.statusNames.size(), 1u);
  EXPECT_EQ(r.exitCode, EXIT_USER_BREAK);
  EXPECT_EQ(ReadWholeFile(good), "mine");
}

TEST(ExtractPassword, OnePromptForTwoEntriesWithOnePassword) {
  for (const char* archive :
       {"encrypted/archive.zip", "encrypted/deflated.zip", "encrypted/7z.zip"}) {
    ScratchFolder out(W("password_out"));
    ScriptedUi ui;
    ui.passwords = {"pass word"};
    RunResult r = RunEngine(Fixture(archive), out.path, ui);
    EXPECT_EQ(r.code, ER_OK) << archive << "\n" << r.Lines();
    EXPECT_EQ(ui.passwordRequests.size(), 1u) << archive;
    EXPECT_EQ(CompareTrees(Fixture("encrypted/expected"), out.path), "") << archive;
  }
}

TEST(ExtractPassword, WrongPasswordLeavesTheExistingFile) {
  ScratchFolder out(W("wrong_out"));
  WString existing = out.Join(W("secret1.txt"));
  {
    File f;
    ASSERT_TRUE(f.Create(existing.c_str(), File::WriteOnly));
    EXPECT_TRUE(f.Write("mine", 4));
    f.Close();
  }
  ScriptedUi ui;
  ui.passwords = {"wrong", "wrong again"};
  RunResult r = RunEngine(Fixture("encrypted/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_BAD_PASSWORD) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_WARNING);
  EXPECT_TRUE(r.HasLine("Wrong password for secret1.txt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("Wrong password for secret2.bin")) << r.Lines();
  EXPECT_EQ(ui.passwordRequests.size(), 2u);
  EXPECT_EQ(ReadWholeFile(existing), "mine");
  EXPECT_FALSE(Exists(out.Join(W("secret2.bin"))));
}

TEST(ExtractPassword, DamagedEncryptedDataIsAChecksumErrorOfTheEncryptedFile) {
  ScratchFolder out(W("damaged_out"));
  ScriptedUi ui;
  ui.passwords = {"pass word"};
  RunResult r = RunEngine(Fixture("encrypted/damaged.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_ERROR) << r.Lines();
  ASSERT_EQ(r.lines.size(), 1u) << r.Lines();
  EXPECT_EQ(r.lines[0].rfind("Checksum error in the encrypted file ", 0), 0u) << r.Lines();
  EXPECT_EQ(ui.passwordRequests.size(), 1u);
}

TEST(ExtractPassword, CancelledPromptEndsTheRun) {
  ScratchFolder out(W("nopass_out"));
  ScriptedUi ui;  // no password: the prompt is cancelled
  RunResult r = RunEngine(Fixture("encrypted/archive.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_USER_BREAK);
  EXPECT_EQ(ui.passwordRequests.size(), 1u);
  std::vector<std::string> items;
  ListTree(out.path, "", items);
  EXPECT_TRUE(items.empty());
}

// AES archives of 7-Zip (AE-2: stored and deflated at each strength) and bsdtar (AE-1, with
// a data descriptor): the password is asked once and opens every entry byte-identical.
class ExtractAes : public ::testing::TestWithParam<const char*> {};

TEST_P(ExtractAes, OnePromptOpensEveryEntry) {
  ScratchFolder out(W("aes_out"));
  ScriptedUi ui;
  ui.passwords = {"pass word"};
  RunResult r = RunEngine(Fixture(std::string("aes/") + GetParam()), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_OK);
  EXPECT_EQ(ui.passwordRequests.size(), 1u);
  EXPECT_EQ(CompareTrees(Fixture("aes/expected"), out.path), "");
}

INSTANTIATE_TEST_SUITE_P(Archivers, ExtractAes,
                         ::testing::Values("7z-aes128-stored.zip", "7z-aes128-deflated.zip",
                                           "7z-aes192-stored.zip", "7z-aes192-deflated.zip",
                                           "7z-aes256-stored.zip", "7z-aes256-deflated.zip",
                                           "bsdtar-aes128.zip", "bsdtar-aes256.zip"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// LZMA entries under either cipher of 7-Zip: one prompt, every entry byte for byte.
TEST(ExtractPassword, EncryptedLzmaOpensEveryEntry) {
  for (const char* archive : {"7z_lzma/aes.zip", "7z_lzma/zipcrypto.zip"}) {
    ScratchFolder out(W("encrypted_lzma_out"));
    ScriptedUi ui;
    ui.passwords = {"pass word"};
    RunResult r = RunEngine(Fixture(archive), out.path, ui);
    EXPECT_EQ(r.code, ER_OK) << archive << "\n" << r.Lines();
    EXPECT_EQ(ui.passwordRequests.size(), 1u) << archive;
    EXPECT_EQ(CompareTrees(Fixture("7z_lzma/expected"), out.path), "") << archive;
  }
}

TEST(ExtractPassword, WrongAesPasswordWritesNothing) {
  ScratchFolder out(W("aes_wrong_out"));
  ScriptedUi ui;
  ui.passwords = {"pass worD", "pass word ", "pass", "pass word\t"};
  RunResult r = RunEngine(Fixture("aes/7z-aes256-deflated.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_WARNING) << r.Lines();  // the folder entry sub/ was extracted
  // Each of the four encrypted entries: the held password fails, the prompt is asked again.
  EXPECT_EQ(ui.passwordRequests.size(), 4u);
  EXPECT_TRUE(r.HasLine("Wrong password for text.txt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("Wrong password for random.bin")) << r.Lines();
  EXPECT_FALSE(Exists(out.Join(W("text.txt"))));
  EXPECT_FALSE(Exists(out.Join(W("random.bin"))));
  EXPECT_FALSE(Exists(out.Join(W("empty.txt"))));
}

TEST(ExtractPassword, DamagedAesDataFailsTheCodeAndIsRemoved) {
  ScratchFolder out(W("aes_damaged_out"));
  ScriptedUi ui;
  ui.passwords = {"pass word"};
  RunResult r = RunEngine(Fixture("aes/damaged.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_ERROR) << r.Lines();
  ASSERT_EQ(r.lines.size(), 1u) << r.Lines();
  EXPECT_EQ(r.lines[0],
            "Checksum error in the encrypted file text.txt. Corrupt file or wrong password.");
  EXPECT_FALSE(Exists(out.Join(W("text.txt"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("sub/short.txt"))), "17 bytes of text.");
}

TEST(ExtractPassword, AesFieldsOutsideTheRulesAreRefusedWithoutAPrompt) {
  ScratchFolder out(W("aes_crafted_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("aes_crafted/archive.zip"), out.path, ui);
  EXPECT_TRUE(r.HasLine("Unknown method in strength0.txt")) << r.Lines();
  EXPECT_TRUE(
      r.HasLine("Checksum error in the encrypted file short.txt. Corrupt file or wrong password."))
      << r.Lines();
  EXPECT_TRUE(ui.passwordRequests.empty());
  EXPECT_FALSE(Exists(out.Join(W("strength0.txt"))));
  EXPECT_FALSE(Exists(out.Join(W("short.txt"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("plain.txt"))), "not encrypted\n");
}

// An entry with strong encryption is left out and counted like an unknown method: the plain
// entries around it are extracted and the run does not end as a success.
TEST(ExtractPassword, StrongEncryptionAmongPlainEntriesExitsWithOne) {
  ScratchFolder out(W("strong_out"));
  ScriptedUi ui;
  RunResult r = RunEngine(Fixture("strong_encryption/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_UNSUPPORTED) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_WARNING);
  EXPECT_EQ(r.lines, std::vector<std::string>{"Unknown encryption method in strong.bin"});
  EXPECT_EQ(CompareTrees(Fixture("strong_encryption/expected"), out.path), "");
}

// A password that does not fit is asked again until it fits; the later entry then needs no
// question.
TEST(ExtractPassword, AWrongPasswordIsAskedAgain) {
  ScratchFolder out(W("again_out"));
  ScriptedUi ui;
  ui.passwords = {"wrong"};
  ui.passwordsAgain = {"still wrong", "pass word"};
  RunResult r = RunEngine(Fixture("encrypted/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_OK) << r.Lines();
  EXPECT_EQ(ui.passwordRequests.size(), 1u);
  ASSERT_EQ(ui.againRequests.size(), 2u);
  EXPECT_EQ(ui.againRequests[0], ui.passwordRequests[0]);  // both for the first entry
  EXPECT_EQ(ui.againRequests[1], ui.passwordRequests[0]);
  EXPECT_EQ(CompareTrees(Fixture("encrypted/expected"), out.path), "");
}

// Three passwords for one entry at most: then the entry fails, and the next entry is asked
// afresh.
TEST(ExtractPassword, ThreeTriesForOneEntry) {
  ScratchFolder out(W("tries_out"));
  ScriptedUi ui;
  ui.passwords = {"w1", "pass word"};
  ui.passwordsAgain = {"w2", "w3", "never asked"};
  RunResult r = RunEngine(Fixture("encrypted/archive.zip"), out.path, ui);
  EXPECT_EQ(ui.passwordRequests.size(), 2u);
  EXPECT_EQ(ui.againRequests.size(), 2u);
  ASSERT_EQ(ui.passwordsAgain.size(), 1u);
  EXPECT_EQ(r.lines.size(), 1u) << r.Lines();
  // The archive holds secret2.bin first.
  EXPECT_TRUE(r.HasLine("Wrong password for secret2.bin")) << r.Lines();
  EXPECT_FALSE(Exists(out.Join(W("secret2.bin"))));
  EXPECT_EQ(ReadWholeFile(out.Join(W("secret1.txt"))),
            ReadWholeFile(Fixture("encrypted/expected/secret1.txt")));
}

// OK on an empty field is no cancel: each entry fails as with a wrong password, the run goes
// on and ends with exit code 1.
TEST(ExtractPassword, AnEmptyPromptFailsEachEntry) {
  ScratchFolder out(W("empty_out"));
  ScriptedUi ui;
  ui.emptyFieldConfirmed = true;
  RunResult r = RunEngine(Fixture("encrypted/archive.zip"), out.path, ui);
  EXPECT_EQ(r.code, ER_BAD_PASSWORD) << r.Lines();
  EXPECT_EQ(r.exitCode, EXIT_WARNING);
  EXPECT_FALSE(cancelRequested);
  EXPECT_EQ(r.lines.size(), 2u) << r.Lines();
  EXPECT_TRUE(r.HasLine("Wrong password for secret1.txt")) << r.Lines();
  EXPECT_TRUE(r.HasLine("Wrong password for secret2.bin")) << r.Lines();
  EXPECT_EQ(ui.passwordRequests.size(), 2u);
  EXPECT_TRUE(ui.againRequests.empty());
}

TEST(ExtractRun, CancelAtTheFirstEntryLeavesTheRestAndGives255) {
  ScratchFolder out(W("cancel_out"));
  ScriptedUi ui;
  ui.cancelAtStatus = 0;
  RunResult r = RunEngine(Fixture("python_stored/archive.zip"), out.path, ui);
  EXPECT_EQ(r.exitCode, EXIT_USER_BREAK);
  std::vector<std::string> items;
  ListTree(out.path, "", items);
  EXPECT_TRUE(items.empty());
}

}  // namespace

// The run's log file: its lines and the options line.
#include <gtest/gtest.h>

#include <string>

#include "process/sfx_options.h"
#include "tests/support/test_util.h"
#include "ui/run_log.h"

namespace {

// Collects the file block by block until a read reports a count of 0, so the result holds the raw
// bytes, with line ends and UTF-8 sequences as they are on disk.
std::string ReadAll(const std::basic_string<WChar>& path) {
  File file;
  EXPECT_TRUE(file.Open(path.c_str(), 0));
  std::string bytes;
  char block[4096];
  while (uint32_t got = file.Read(block, sizeof(block)).count) bytes.append(block, got);
  file.Close();
  return bytes;
}

TEST(RunLog, WritesUtf8LinesWithTimeAndKind) {
  ScratchFolder scratch(W("run-log-lines"));
  std::basic_string<WChar> path = scratch.Join(W("run.log"));
  // An older file of the name is emptied.
  {
    File old;
    ASSERT_TRUE(old.Create(path.c_str(), File::WriteOnly));
    // The 28 is the length of the literal: 26 characters of text, then CR and LF.
    EXPECT_TRUE(old.Write("older content that must go\r\n", 28));
    old.Close();
  }
  RunLog log;
  EXPECT_FALSE(log.IsOpen());
  log.Line(W("nothing is written before Open"));
  ASSERT_TRUE(log.Open(path.c_str()));
  // A fixed time makes the lines predictable, and its one-digit fields show the padding: month 3
  // becomes 03 and millisecond 8 becomes 008.
  LogTime time;
  time.year = 2026;
  time.month = 3;
  time.day = 4;
  time.hour = 5;
  time.minute = 6;
  time.second = 7;
  time.millisecond = 8;
  // The third case holds a bare LF and a CR LF. Both become " / ", so one message stays one line
  // of the log.
  struct Case {
    const char* text;
    bool isError;
    const char* line;
  } cases[] = {
      {"Extracting files to \"C:\\Program Files\\App\" folder", false,
       "2026-03-04 05:06:07.008 info Extracting files to \"C:\\Program Files\\App\" folder"},
      {"Cannot open missing.exe", true, "2026-03-04 05:06:07.008 error Cannot open missing.exe"},
      {"Errors encountered\nLook at the list\r\nthird", true,
       "2026-03-04 05:06:07.008 error Errors encountered / Look at the list / third"},
      {"Grüße \xe2\x82\xac \xf0\x9f\x98\x80", false,
       "2026-03-04 05:06:07.008 info Grüße \xe2\x82\xac \xf0\x9f\x98\x80"},
  };
  std::string expected;
  for (const Case& c : cases) {
    log.Line(Wide(c.text).c_str(), c.isError, time);
    expected += std::string(c.line) + "\r\n";
  }
  log.Close();
  log.Line(W("nothing after Close"));
  // The whole file is compared, so leftovers of the old content, or a line written before Open or
  // after Close, would fail here.
  EXPECT_EQ(ReadAll(path), expected);
}

TEST(RunLog, OpenFailsWhereNoFileCanBe) {
  ScratchFolder scratch(W("run-log-open"));
  RunLog log;
  // The parent folder does not exist, and Open is expected to fail instead of making it.
  EXPECT_FALSE(log.Open(scratch.Join(W("no such folder/run.log")).c_str()));
  EXPECT_FALSE(log.Open(W("")));
  EXPECT_FALSE(log.IsOpen());
}

TEST(RunLog, DescribesTheRunOptions) {
  // The second and third cases differ in overwriteAll: an unattended run without a choice keeps
  // existing files, while overwriteAll turns that into replace.
  struct Case {
    void (*set)(SfxOptions&);
    const char* described;
  } cases[] = {
      {[](SfxOptions&) {}, "silent mode 0, existing files: ask"},
      {[](SfxOptions& o) {
         o.silentMode = 1;
         o.quietMode = true;
       },
       "silent mode 1, unattended, existing files: keep (unattended)"},
      {[](SfxOptions& o) {
         o.quietMode = true;
         o.silentMode = 1;
         o.overwriteAll = true;
         o.tempMode = true;
         o.hasSetupCommand = true;
       },
       "silent mode 1, unattended, existing files: replace, temporary folder, setup program"},
      {[](SfxOptions& o) {
         o.silentMode = 2;
         o.skipAll = true;
         o.updateMode = true;
         o.freshenMode = true;
       },
       "silent mode 2, existing files: keep, update, freshen"},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so that flags set by one do not show up in the next
    // description.
    SfxOptions options;
    c.set(options);
    WChar out[LINE_UNITS];
    DescribeRunOptions(options, out, LINE_UNITS);
    EXPECT_EQ(U8(out), c.described);
  }
}

}  // namespace

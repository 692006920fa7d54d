// The exit-code merge rule, reports, the string table and the failures that stop a run.
#include <gtest/gtest.h>

#include "platform/array.h"
#include "platform/error.h"
#include "platform/file.h"
#include "tests/support/test_util.h"

TEST(ExitCode, MergeRule) {
  struct Case {
    std::vector<ZIB_EXIT> codes;
    ZIB_EXIT expected;
  };
  const Case cases[] = {
      {{}, EXIT_OK},
      {{EXIT_WARNING}, EXIT_WARNING},
      {{EXIT_FATAL, EXIT_WARNING}, EXIT_FATAL},            // a warning never replaces
      {{EXIT_WARNING, EXIT_FATAL}, EXIT_FATAL},            // fatal replaces a warning
      {{EXIT_WRITE_ERROR, EXIT_FATAL}, EXIT_WRITE_ERROR},  // ...but no specific code
      {{EXIT_CREATE_ERROR, EXIT_CORRUPT}, EXIT_CORRUPT},   // specific codes: the last wins
      {{EXIT_CORRUPT, EXIT_CREATE_ERROR}, EXIT_CREATE_ERROR},
      {{EXIT_CORRUPT, EXIT_USER_BREAK}, EXIT_CORRUPT},  // a user break never replaces
      {{EXIT_USER_BREAK, EXIT_WARNING}, EXIT_USER_BREAK},
      {{EXIT_USER_BREAK, EXIT_FATAL}, EXIT_USER_BREAK},
      {{EXIT_USER_BREAK, EXIT_NO_MEMORY}, EXIT_NO_MEMORY},
      {{EXIT_FATAL, EXIT_OPEN_ERROR, EXIT_WARNING}, EXIT_OPEN_ERROR},
  };
  for (const Case& c : cases) {
    SinkScope scope;
    std::string trail;
    for (ZIB_EXIT code : c.codes) {
      errorHandler.SetExitCode(code);
      trail += std::to_string(code) + " ";
    }
    EXPECT_EQ(errorHandler.GetExitCode(), c.expected) << "codes: " << trail;
  }
}

TEST(ExitCode, RaiseExitMergesAndStops) {
  SinkScope scope;
  errorHandler.SetExitCode(EXIT_WRITE_ERROR);
  StopRecord record{};
  {
    StopScope stop(&record);
    errorHandler.RaiseExit(EXIT_FATAL);
    EXPECT_TRUE(stop.Stopped());
    errorHandler.RaiseExit(EXIT_NO_MEMORY);  // once stopped, nothing more is recorded
    errorHandler.Report(GetMsg(MSG_CRC_ERROR), W("a.txt"));  // nor reported
  }
  EXPECT_FALSE(errorHandler.Stopped());                     // the scope took the stop with it...
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_WRITE_ERROR);  // ...the code stays merged
  EXPECT_TRUE(scope.sink.lines.empty());
  // The scope's record keeps the failure that stopped it, with that failure's own code.
  EXPECT_TRUE(record.stopped);
  EXPECT_EQ(record.exitCode, EXIT_FATAL);
}

// Only the innermost scope's record is marked: a set-up step's scope inside a run takes its
// failure without stopping the run, and the run's record is marked again once it is innermost.
TEST(ExitCode, TheInnermostScopeRecordsTheStop) {
  SinkScope scope;
  StopRecord run{};
  StopScope outer(&run);
  {
    StopScope step;  // keeps no record
    errorHandler.RaiseExit(EXIT_FATAL);
    EXPECT_TRUE(step.Stopped());
  }
  EXPECT_FALSE(run.stopped);
  EXPECT_FALSE(outer.Stopped());
  errorHandler.RaiseExit(EXIT_NO_MEMORY);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.exitCode, EXIT_NO_MEMORY);
  // A scope opened while the stop is raised starts stopped, with the recorded code.
  StopRecord late{};
  StopScope inner(&late);
  EXPECT_TRUE(late.stopped);
  EXPECT_EQ(late.exitCode, EXIT_NO_MEMORY);
}

// Outside every stop scope nothing could wind down: the process ends with the recorded code.
TEST(ExitCodeDeathTest, RaiseExitOutsideAScopeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        errorHandler.SetExitCode(EXIT_CORRUPT);
        errorHandler.RaiseExit(EXIT_FATAL);
      },
      ::testing::ExitedWithCode(EXIT_CORRUPT), "");
}

TEST(Report, AddsCountedLinesUnlessCancelledOrEmpty) {
  SinkScope scope;
  errorHandler.Report(GetMsg(MSG_CRC_ERROR), W("a.txt"));
  errorHandler.Report(GetMsg(MSG_SEEK_ERROR), W("a.txt"));   // id without text
  errorHandler.Report(GetMsg(MSG_ENTRY_EMPTY), W("a.txt"));  // id without text
  errorHandler.Report(W(""));
  cancelRequested = true;
  errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), W("b.txt"));
  errorHandler.NoMemoryMessage();  // bypasses the cancel rule
  EXPECT_EQ(scope.sink.lines,
            (std::vector<std::string>{"Checksum error in a.txt", "Not enough memory"}));
  EXPECT_EQ(scope.sink.errorCount, 2u);
}

TEST(Report, KeepsLastErrorAndCutsLongMessages) {
  SinkScope scope;
  os::SetLastError(os::ERR_PATH_NOT_FOUND);
  std::basic_string<WChar> longName(5000, W('x'));
  errorHandler.Report(W("%s"), longName.c_str());
  EXPECT_EQ(os::LastError(), os::ERR_PATH_NOT_FOUND);
  ASSERT_EQ(scope.sink.lines.size(), 1u);
  EXPECT_EQ(scope.sink.lines[0].size(), REPORT_UNITS - 1);
}

TEST(Report, ReportTextFormatsFixedTexts) {
  SinkScope scope;
  errorHandler.ReportText(W("%s failed"), W("CryptProtectMemory"));
  EXPECT_EQ(scope.sink.lines, std::vector<std::string>{"CryptProtectMemory failed"});
}

TEST(Report, CreateErrorAddsPathLengthHint) {
  SinkScope scope;
  std::basic_string<WChar> name = W("C:\\") + std::basic_string<WChar>(300, W('n'));
  os::SetLastError(os::ERR_PATH_NOT_FOUND);
  errorHandler.CreateErrorMsg(name.c_str());
  ASSERT_EQ(scope.sink.lines.size(), 2u);
  EXPECT_EQ(scope.sink.lines[1], "Total path and file name length must not exceed 260 characters");

  os::SetLastError(os::ERR_ACCESS_DENIED);  // another cause: no hint
  errorHandler.CreateErrorMsg(name.c_str());
  EXPECT_EQ(scope.sink.lines.size(), 3u);
}

TEST(StringTable, TextsById) {
  struct Case {
    unsigned id;
    const char* text;
  };
  const Case cases[] = {
      {100, "Select destination folder"},
      {104, "The file \"%s\" header is corrupt"},
      {151,
       "Errors encountered while performing the operation\n"
       "Look at the information window for more details"},
      {170, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
      {225, "You may need to run this self-extracting archive as administrator"},
      {516, ""},
      {835, ""},
      {99, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(GetMsg(c.id)), c.text) << "id " << c.id;
}

TEST(StringTable, GetMsgRingOfEight) {
  const WChar* first = GetMsg(100);
  for (int i = 0; i < 7; ++i) EXPECT_NE(GetMsg(101), first);
  const WChar* ninth = GetMsg(102);
  EXPECT_EQ(ninth, first);
  EXPECT_EQ(U8(first), "Skipping %s");  // the ninth call refilled the first buffer
}

namespace {
void Upper(WChar* text, size_t) {
  UpperString(text);
}
}  // namespace

TEST(StringTable, TranslatorIsApplied) {
  SetMessageTranslator(Upper);
  std::string text = U8(GetMsg(150));
  SetMessageTranslator(nullptr);
  EXPECT_EQ(text, "ERROR");
}

// Failures of an open File stop the run after their line; the failed operation reads or
// writes nothing, and nothing after it does either.
TEST(FileFailure, ReadWriteCloseStop) {
  ScratchFolder folder(W("failures"));
  std::basic_string<WChar> name = folder.Join(W("data.bin"));
  {
    File f;
    ASSERT_TRUE(f.Create(name.c_str(), File::WriteOnly | File::ShareRead));
    EXPECT_TRUE(f.Write("abc", 3));
    f.Close();
  }
  struct Case {
    const char* what;
    ZIB_EXIT code;
    std::string line;
  };
  const Case cases[] = {
      {"read", EXIT_FATAL, "Read error in the file " + U8(name.c_str())},
      {"write", EXIT_WRITE_ERROR,
       "Write error in the file " + U8(name.c_str()) + ". Probably the disk is full"},
      {"close", EXIT_FATAL, "File close error"},
  };
  for (const Case& c : cases) {
    SinkScope scope;
    File f;
    std::string what = c.what;
    // Reading needs read access and writing write access; close fails on a dead handle.
    ASSERT_TRUE(f.Open(name.c_str(), what == "read" ? File::WriteOnly : 0)) << c.what;
    char buffer[16];
    {
      StopScope stop;
      if (what == "read") {
        EXPECT_EQ(f.Read(buffer, sizeof(buffer)).count, 0u) << c.what;
      }
      if (what == "write") {
        EXPECT_FALSE(f.Write("x", 1));
      }
      if (what == "close") {
        os::CloseFile(f.GetHandle());
        EXPECT_FALSE(f.Close());
      }
      EXPECT_TRUE(stop.Stopped()) << c.what;
      EXPECT_FALSE(f.Write("y", 1));  // no second question, no second line
      EXPECT_EQ(f.Read(buffer, sizeof(buffer)).count, 0u) << c.what;
    }
    EXPECT_EQ(errorHandler.GetExitCode(), c.code) << c.what;
    EXPECT_EQ(scope.sink.lines, std::vector<std::string>{c.line}) << c.what;
  }
}

TEST(FileFailure, WriteRetryAsksAgain) {
  ScratchFolder folder(W("retry"));
  std::basic_string<WChar> name = folder.Join(W("ro.bin"));
  {
    File f;
    ASSERT_TRUE(f.Create(name.c_str(), File::WriteOnly));
    f.Close();
  }
  SinkScope scope;
  scope.sink.retryAnswers = 2;  // Retry twice, then Cancel
  File f;
  ASSERT_TRUE(f.Open(name.c_str(), 0));
  StopScope stop;
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_TRUE(stop.Stopped());
  EXPECT_EQ(scope.sink.retryQuestions, 3);
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_WRITE_ERROR);
}

TEST(FileFailure, SeekAndTellWithoutHandle) {
  SinkScope scope;
  File f;
  StopScope stop;
  f.Seek(10, os::SEEK_FROM_START);  // nothing to move: no failure
  EXPECT_FALSE(stop.Stopped());
  f.Tell();
  EXPECT_TRUE(stop.Stopped());
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_FATAL);
  EXPECT_TRUE(scope.sink.lines.empty());  // the seek error has no text
}

TEST(ArrayMemory, ExhaustionEndsTheRunWithCode8) {
  SinkScope scope;
  struct Megabyte {
    char bytes[1 << 20];
  };
  Array<Megabyte> big;  // a terabyte: more than any address space here will give
  StopScope stop;
  EXPECT_FALSE(big.Add(1u << 20));
  EXPECT_TRUE(stop.Stopped());
  EXPECT_EQ(big.Size(), 0u);  // unchanged
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_NO_MEMORY);
  EXPECT_EQ(scope.sink.lines, std::vector<std::string>{"Not enough memory"});
}

// RunScriptPhase: the commands at their phases, the options they set and the host calls they make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process/sfx_options.h"
#include "script/script_executor.h"
#include "script/script_parser.h"
#include "tests/script/recording_host.h"
#include "tests/support/test_util.h"

namespace {

RecordingScriptHost host(true);  // a window's host

void ResetOptions() {
  std::free(sfxOptions.startText);
  std::free(sfxOptions.licenseText);
  sfxOptions = SfxOptions();
  hookCalls.clear();
}

void RunPhases(const std::string& script, std::initializer_list<PhaseCode> phases) {
  std::basic_string<WChar> text = Wide(script);
  for (PhaseCode phase : phases) RunScriptPhase(host, text.c_str(), phase);
}

class Executor : public ::testing::Test {
 protected:
  void SetUp() override { ResetOptions(); }
  void TearDown() override { ResetOptions(); }
};

TEST_F(Executor, SilentModes) {
  struct Case {
    const char* name;
    int initial;
    std::string script;
    std::initializer_list<PhaseCode> phases;
    int silentMode;
  } cases[] = {
      {"no value", 0, "Silent", {PHASE_LOAD}, 2},
      {"letter", 0, "Silent=x", {PHASE_LOAD}, 2},
      {"zero", 2, "Silent=0", {PHASE_LOAD}, 0},
      {"seven", 0, "Silent=7", {PHASE_LOAD}, 7},
      {"-s2 then Silent=1", 2, "Silent=1", {PHASE_LOAD}, 1},
      {"1 is fixed", 1, "Silent=0\r\nTempMode", {PHASE_LOAD, PHASE_DIALOG}, 1},
      {"TempMode then Silent=0", 0, "TempMode\r\nSilent=0", {PHASE_LOAD}, 0},
      {"Silent=0 then TempMode, load", 0, "Silent=0\r\nTempMode", {PHASE_LOAD}, 2},
      {"Silent=0 then TempMode, dialog", 0, "Silent=0\r\nTempMode", {PHASE_LOAD, PHASE_DIALOG}, 0},
      {"TempMode keeps a set mode", 1, "TempMode", {PHASE_LOAD}, 1},
      {"acts in every phase", 0, "Silent=3", {PHASE_SHORTCUT}, 3},
  };
  for (const Case& c : cases) {
    ResetOptions();
    sfxOptions.silentMode = c.initial;
    RunPhases(c.script, c.phases);
    EXPECT_EQ(sfxOptions.silentMode, c.silentMode) << c.name;
  }
}

TEST_F(Executor, TempModeIsSetInTheLoadPhaseOnly) {
  RunPhases("TempMode", {PHASE_DIALOG, PHASE_PREPARE});
  EXPECT_FALSE(sfxOptions.tempMode);
  RunPhases("TempMode", {PHASE_LOAD});
  EXPECT_TRUE(sfxOptions.tempMode);
}

TEST_F(Executor, OverwriteAndUpdate) {
  struct Case {
    const char* name;
    bool overwriteAll, skipAll, updateMode, freshenMode;  // before
    std::string script;
    bool wantOverwriteAll, wantSkipAll, wantUpdate, wantFreshen;
  } cases[] = {
      {"Overwrite", false, true, false, false, "Overwrite", true, false, false, false},
      {"Overwrite=", false, true, false, false, "Overwrite=", true, false, false, false},
      {"Overwrite=1", false, false, false, false, "Overwrite=1", true, false, false, false},
      {"Overwrite=0", true, true, false, false, "Overwrite=0", false, false, false, false},
      {"Overwrite=2", true, false, false, false, "Overwrite=2", false, true, false, false},
      {"Overwrite=3", true, true, false, false, "Overwrite=3", true, true, false, false},
      {"Update=f", false, false, false, false, "Update=f", false, false, false, true},
      {"Update=U keeps F", false, false, false, false, "Update=F\r\nUpdate=U", false, false, true,
       true},
      {"Update=x", false, false, true, true, "Update=x", false, false, false, false},
      {"Update", false, false, true, true, "Update", false, false, false, false},
  };
  for (const Case& c : cases) {
    ResetOptions();
    sfxOptions.overwriteAll = c.overwriteAll;
    sfxOptions.skipAll = c.skipAll;
    sfxOptions.updateMode = c.updateMode;
    sfxOptions.freshenMode = c.freshenMode;
    RunPhases(c.script, {PHASE_DELETE});
    EXPECT_EQ(sfxOptions.overwriteAll, c.wantOverwriteAll) << c.name;
    EXPECT_EQ(sfxOptions.skipAll, c.wantSkipAll) << c.name;
    EXPECT_EQ(sfxOptions.updateMode, c.wantUpdate) << c.name;
    EXPECT_EQ(sfxOptions.freshenMode, c.wantFreshen) << c.name;
  }
}

TEST_F(Executor, FlagCommands) {
  RunPhases("SavePath\r\nSilent=1", {PHASE_LOAD});
  EXPECT_TRUE(sfxOptions.savePath);
  EXPECT_EQ(sfxOptions.silentMode, 1);
  ResetOptions();
  RunPhases("SavePath\r\nSetupCode", {PHASE_DIALOG, PHASE_PREPARE});
  EXPECT_FALSE(sfxOptions.savePath);  // SavePath acts in the load phase only
  EXPECT_TRUE(sfxOptions.useSetupExitCode);
  ResetOptions();
  RunPhases("Presetup=x.exe", {PHASE_LOAD});
  EXPECT_TRUE(sfxOptions.hasSetupCommand);
}

// One script with every command; each phase hands the host its own commands only.
TEST_F(Executor, DispatchByPhase) {
  const std::string script =
      "Delete=old\\*.tmp\r\n"
      "Title=My title\r\n"
      "Path=C:\\Apps, Sub\r\n"
      "Setup=\"setup.exe\" /q\r\n"
      "TempMode=Ask?, Question\r\n"
      "License=Terms\r\n{\r\nAgree\r\n}\r\n"
      "Presetup=pre.exe\r\n"
      "Shortcut=D, \"app.exe\" /s, Sub Folder, Desc, Name\r\n"
      "Unknown=1\r\n";
  struct Case {
    PhaseCode phase;
    std::vector<std::string> calls;
  } cases[] = {
      {PHASE_LOAD, {}},
      {PHASE_DIALOG, {"title:w|My title", "path:C:\\Apps, Sub"}},
      {PHASE_LICENSE, {"title:w|Terms"}},
      {PHASE_PREPARE, {"tempmode:Ask?|Question||||"}},
      {PHASE_PRESETUP, {"presetup:pre.exe"}},
      {PHASE_DELETE, {"delete:old\\*.tmp"}},
      {PHASE_SHORTCUT, {"shortcut:D|app.exe /s|Sub Folder|Desc|Name|"}},
      {PHASE_SETUP, {"setup:\"setup.exe\" /q"}},
  };
  for (const Case& c : cases) {
    ResetOptions();
    RunPhases(script, {c.phase});
    EXPECT_EQ(hookCalls, c.calls) << "phase " << c.phase;
    EXPECT_TRUE(sfxOptions.hasSetupCommand) << "phase " << c.phase;
  }
}

TEST_F(Executor, PathIsOnlyOfferedWithADestinationSwitch) {
  CopyString(sfxOptions.commandLineDestination, W("D:\\Given"), PATH_UNITS);
  RunPhases("Path=C:\\Apps", {PHASE_DIALOG});
  EXPECT_EQ(hookCalls, std::vector<std::string>{"offer:C:\\Apps"});
}

TEST_F(Executor, SetupMarkerRunsNothing) {
  RunPhases("Setup=<>", {PHASE_LOAD, PHASE_SETUP});
  EXPECT_TRUE(sfxOptions.hasSetupCommand);
  EXPECT_TRUE(hookCalls.empty());
}

TEST_F(Executor, StartText) {
  struct Case {
    const char* name;
    std::string script;
    const char* startText;  // null: none
  } cases[] = {
      {"two lines joined", "Text=One\r\nText=Two", "One<br>Two"},
      {"block", "Text\r\n{\r\nFirst\r\nSecond\r\n}", "First\r\nSecond\r\n"},
      {"block then value", "Text\r\nA\r\n}\r\nText=B", "A\r\n<br>B"},
      {"empty value counts", "Text=\r\nText=B", "<br>B"},
      {"block to the end", "Text\r\nA", "A\r\n"},
      {"none", "Title=x", nullptr},
  };
  for (const Case& c : cases) {
    ResetOptions();
    RunPhases(c.script, {PHASE_DIALOG});
    if (c.startText == nullptr) {
      EXPECT_EQ(sfxOptions.startText, nullptr) << c.name;
    } else {
      ASSERT_NE(sfxOptions.startText, nullptr) << c.name;
      EXPECT_EQ(U8(sfxOptions.startText), c.startText) << c.name;
    }
  }
}

// A README or a license pasted into the script stays text: its lines that look like commands
// do nothing in any phase, and the commands behind the block still act.
TEST_F(Executor, BlockLinesAreNeverCommands) {
  const std::string commandLines =
      "Delete=*.txt\r\nSetup=x.exe\r\nPresetup=y.exe\r\nShortcut=D,x.exe,,,x\r\n"
      "Silent=5\r\nTempMode\r\nTitle=planted\r\nText=planted\r\nLicense=planted\r\n";
  const std::string script = "Text\r\n{\r\n" + commandLines + "}\r\nLicense=Terms\r\n{\r\n" +
                             commandLines + "}\r\nTitle=after";
  const std::initializer_list<PhaseCode> everyPhase = {PHASE_LOAD,    PHASE_DIALOG,  PHASE_PREPARE,
                                                       PHASE_LICENSE, PHASE_DELETE,  PHASE_PRESETUP,
                                                       PHASE_SETUP,   PHASE_SHORTCUT};
  RunPhases(script, everyPhase);
  EXPECT_EQ(hookCalls, (std::vector<std::string>{"title:w|after", "title:w|Terms"}));
  EXPECT_EQ(sfxOptions.silentMode, 0);
  EXPECT_FALSE(sfxOptions.tempMode);
  EXPECT_FALSE(sfxOptions.hasSetupCommand);
  ASSERT_NE(sfxOptions.startText, nullptr);
  EXPECT_EQ(U8(sfxOptions.startText), commandLines);
  ASSERT_NE(sfxOptions.licenseText, nullptr);
  EXPECT_EQ(U8(sfxOptions.licenseText), commandLines);
}

// A block without its closing brace runs to the end of the script: nothing behind its start
// acts, even a Setup line far down.
TEST_F(Executor, AnUnclosedBlockHoldsTheRestOfTheScript) {
  RunPhases("License\r\nterms\r\n\r\nSetup=x.exe\r\nDelete=*", {PHASE_DELETE, PHASE_SETUP});
  EXPECT_TRUE(hookCalls.empty());
  EXPECT_FALSE(sfxOptions.hasSetupCommand);
}

TEST_F(Executor, LicenseText) {
  struct Case {
    const char* name;
    std::string script;
    std::string licenseText;
    std::vector<std::string> calls;
  } cases[] = {
      {"last line of the script", "Silent=2\r\nLicense=Terms", "", {"title:w|Terms"}},
      {"block without brace", "License\r\nA\r\nB\r\n}\r\nTitle=x", "A\r\nB\r\n", {}},
      {"block with braces", "License=T\r\n{\r\nA\r\n}", "A\r\n", {"title:w|T"}},
  };
  for (const Case& c : cases) {
    ResetOptions();
    RunPhases(c.script, {PHASE_LICENSE});
    ASSERT_NE(sfxOptions.licenseText, nullptr) << c.name;
    EXPECT_EQ(U8(sfxOptions.licenseText), c.licenseText) << c.name;
    EXPECT_EQ(hookCalls, c.calls) << c.name;
  }
}

TEST_F(Executor, NoScriptReturnsAtOnce) {
  RunScriptPhase(host, nullptr, PHASE_SETUP);
  EXPECT_TRUE(hookCalls.empty());
}

void* FailingRealloc(void*, size_t) {
  return nullptr;
}

// A text that cannot be allocated ends the process with exit code 8.
TEST(ExecutorDeathTest, OutOfMemoryForATextEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* scripts[] = {"Text\r\nA", "Text=A", "License=x"};
  for (const char* script : scripts) {
    EXPECT_EXIT(
        {
          scriptRealloc = FailingRealloc;
          RunPhases(script, {PHASE_DIALOG, PHASE_LICENSE});
        },
        ::testing::ExitedWithCode(8), "")
        << script;
  }
}

}  // namespace

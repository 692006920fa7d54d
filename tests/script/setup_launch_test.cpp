// Setup and Presetup: splitting the command, the parameters of -sp, the ".exe" rule of
// Presetup, the waits, the setup code and the exit delays, against a recording host.
#include <gtest/gtest.h>

#include <vector>

#include "script/setup_launch.h"
#include "tests/script/installer_support.h"

namespace {

TEST(SplitSetupCommand, FileAndParameters) {
  struct Case {
    const char* command;
    const char* file;
    const char* parameters;  // null: none
  } cases[] = {
      {"setup.exe -x", "setup.exe", "-x"},
      {"\"C:\\My Setup\\setup.exe\" /s", "C:\\My Setup\\setup.exe", " /s"},
      {"\"C:\\My Setup\\setup.exe\"", "C:\\My Setup\\setup.exe", ""},
      {"setup.exe", "setup.exe", nullptr},
      {"\"C:\\x y\\a.exe", "C:\\x y\\a.exe", nullptr},
      {"notepad readme.txt", "notepad", "readme.txt"},
      {"a  b", "a", " b"},
      {"setup.exe/s", "setup.exe/s", "/s"},
      {"C:\\\"My Setup\"\\s.exe /q", "C:\\\"My Setup", "\\s.exe /q"},
  };
  for (const Case& c : cases) {
    WChar command[LINE_UNITS];
    CopyString(command, Wide(c.command).c_str(), LINE_UNITS);
    WChar* file;
    const WChar* parameters;
    SplitSetupCommand(command, file, parameters);
    EXPECT_EQ(U8(file), c.file) << c.command;
    if (c.parameters == nullptr)
      EXPECT_EQ(parameters, nullptr) << c.command;
    else if (parameters != nullptr)
      EXPECT_EQ(U8(parameters), c.parameters) << c.command;
    else
      ADD_FAILURE() << c.command << ": no parameters";
  }
}

class RecordingLaunchHost : public LaunchHost {
 public:
  bool startResult = true;
  bool visible = true;
  bool hasProcess = true;
  bool exitCodeReadable = true;
  std::vector<uint32_t> exitCodes;  // one per start, in order
  std::vector<std::string> calls;
  std::vector<std::string> systemPrograms = {"notepad"};  // found as SYS\\<name>.exe

  bool FindSystemProgram(const WChar* name, WChar* path, size_t size) override {
    calls.push_back("find " + U8(name));
    for (const std::string& program : systemPrograms)
      if (U8(name) == program) {
        CopyString(path, Wide("SYS\\" + program + ".exe").c_str(), size);
        return true;
      }
    return false;
  }
  bool Start(const WChar* file, const WChar* parameters, const WChar* verb,
             void** process) override {
    calls.push_back("start " + U8(file) + "|" + U8(parameters) + "|" +
                    (verb != nullptr ? U8(verb) : "-"));
    *process = hasProcess ? reinterpret_cast<void*>(uintptr_t(++starts)) : nullptr;
    return startResult;
  }
  bool HideWindow(WindowHandle) override {
    calls.push_back("hide");
    bool was = visible;
    visible = false;
    return was;
  }
  void ShowWindow(WindowHandle) override {
    calls.push_back("show");
    visible = true;
  }
  void WaitForEnd(void*) override { calls.push_back("wait"); }
  bool ExitCode(void* process, uint32_t* code) override {
    if (process == nullptr || !exitCodeReadable) return false;
    size_t index = size_t(uintptr_t(process)) - 1;
    *code = index < exitCodes.size() ? exitCodes[index] : 0;
    return true;
  }
  void Close(void*) override { calls.push_back("close"); }

 private:
  unsigned starts = 0;
};

class SetupLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetInstallerState(); }
  void TearDown() override { ResetInstallerState(); }
  CurrentScratch scratch{W("setup_launch")};
};

struct LaunchCase {
  const char* name;
  std::vector<const char*> files;  // made in the destination first
  const char* command;
  bool isPresetup;
  bool tempMode;
  bool setupCode;
  const char* setupParameters;
  std::vector<std::string> calls;  // "start {D}\file|parameters|verb", {D} the destination
  uint32_t exitDelay;
};

TEST_F(SetupLaunchTest, Launches) {
  std::string d = FullU8(W("x"));
  d.pop_back();
  LaunchCase cases[] = {
      {"extracted program with parameters",
       {"setup.exe"},
       "setup.exe /silent",
       false,
       false,
       false,
       "",
       {"start {D}setup.exe|/silent|-", "close"},
       0},
      {"-sp reaches a Setup line without parameters",
       {"setup.exe"},
       "setup.exe",
       false,
       false,
       false,
       "/quiet",
       {"start {D}setup.exe|/quiet|-", "close"},
       0},
      {"-sp does not replace the line's parameters",
       {"setup.exe"},
       "setup.exe /x",
       false,
       false,
       false,
       "/quiet",
       {"start {D}setup.exe|/x|-", "close"},
       0},
      {"Presetup never takes -sp",
       {"pre.exe"},
       "pre.exe",
       true,
       false,
       false,
       "/quiet",
       {"start {D}pre.exe||-", "hide", "wait", "close", "show"},
       0},
      {"Presetup runs only what it finds", {}, "cmd /c del x.tmp", true, false, false, "", {}, 0},
      {"Presetup takes the name whose .exe form exists, by its full path",
       {"tool.exe"},
       "tool /q",
       true,
       false,
       false,
       "",
       {"start {D}tool.exe|/q|-", "hide", "wait", "close", "show"},
       0},
      {"Setup takes a bare name whose .exe form was extracted, by its full path",
       {"install.exe"},
       "install",
       false,
       false,
       false,
       "",
       {"start {D}install.exe||-", "close"},
       0},
      {"Setup takes a bare name it does not find here from the system",
       {},
       "notepad readme.txt",
       false,
       false,
       false,
       "",
       {"find notepad", "start SYS\\notepad.exe|readme.txt|-", "close"},
       0},
      {"Setup runs no bare name that neither the destination nor the system has",
       {},
       "msiexec /i app.msi",
       false,
       false,
       false,
       "",
       {"find msiexec"},
       0},
      {"Setup looks no further for a path with a folder",
       {},
       "sub\\setup.exe",
       false,
       false,
       false,
       "",
       {},
       0},
      {"a URL goes to the shell as it is (split at its slashes as every command)",
       {},
       "https://example.com/",
       false,
       false,
       false,
       "",
       {"start https://example.com/|//example.com/|-", "close"},
       1000},
      {"a document opens and delays the end",
       {"readme.txt"},
       "readme.txt",
       false,
       false,
       false,
       "",
       {"start {D}readme.txt||-", "close"},
       1000},
      {"a document in temporary mode waits and delays longer",
       {"readme.txt"},
       "readme.txt",
       false,
       true,
       false,
       "",
       {"start {D}readme.txt||-", "hide", "wait", "close"},
       7000},
      {"an .inf file is installed",
       {"driver.INF"},
       "driver.INF",
       false,
       false,
       false,
       "",
       {"start {D}driver.INF||Install", "close"},
       1000},
      {"SetupCode waits for Setup and the window stays hidden",
       {"setup.exe"},
       "setup.exe",
       false,
       false,
       true,
       "",
       {"start {D}setup.exe||-", "hide", "wait", "close"},
       0},
      {"an empty command runs nothing", {}, "", false, false, false, "", {}, 0},
  };
  for (const LaunchCase& c : cases) {
    ResetInstallerState();
    for (const char* file : c.files) MakeFile(Wide(file));
    sfxOptions.tempMode = c.tempMode;
    sfxOptions.useSetupExitCode = c.setupCode;
    CopyString(sfxOptions.setupParameters, Wide(c.setupParameters).c_str(), PATH_UNITS);
    RecordingLaunchHost host;
    RunSetupProgram(host, Wide(c.command).c_str(), nullptr, c.isPresetup);
    std::vector<std::string> expected;
    for (std::string call : c.calls) {
      size_t at = call.find("{D}");
      if (at != std::string::npos) call.replace(at, 3, d);
      expected.push_back(call);
    }
    EXPECT_EQ(host.calls, expected) << c.name;
    EXPECT_EQ(exitDelay, c.exitDelay) << c.name;
    for (const char* file : c.files) DeleteFileByName(Wide(file).c_str());
  }
}

TEST_F(SetupLaunchTest, CommandLengthLimit) {
  for (size_t length : {2037u, 2038u}) {
    RecordingLaunchHost host;
    std::string command(length, 'a');
    host.systemPrograms = {command};
    RunSetupProgram(host, Wide(command).c_str(), nullptr, false);
    EXPECT_EQ(host.calls.size(), length < 2038 ? 3u : 0u) << length;
  }
}

TEST_F(SetupLaunchTest, SetupCodeKeepsTheHighestCodePlus1000) {
  MakeFile(W("pre.exe"));
  MakeFile(W("setup.exe"));
  struct Case {
    std::vector<uint32_t> codes;  // Presetup's, then Setup's
    int expected;
  } cases[] = {{{2, 0}, 1002}, {{2, 5}, 1005}, {{0, 0}, 1000}, {{3, 1}, 1003}};
  for (const Case& c : cases) {
    ResetInstallerState();
    sfxOptions.useSetupExitCode = true;
    RecordingLaunchHost host;
    host.exitCodes = c.codes;
    RunSetupProgram(host, W("pre.exe"), nullptr, true);
    RunSetupProgram(host, W("setup.exe"), nullptr, false);
    EXPECT_EQ(setupExitCode, c.expected) << c.codes[0] << "," << c.codes[1];
  }
}

TEST_F(SetupLaunchTest, NoCodeWithoutSetupCodeOrAProcess) {
  MakeFile(W("setup.exe"));
  struct Case {
    bool setupCode, hasProcess, readable;
  } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    ResetInstallerState();
    sfxOptions.useSetupExitCode = c.setupCode;
    sfxOptions.tempMode = true;
    RecordingLaunchHost host;
    host.hasProcess = c.hasProcess;
    host.exitCodeReadable = c.readable;
    host.exitCodes = {7};
    RunSetupProgram(host, W("setup.exe"), nullptr, false);
    EXPECT_EQ(setupExitCode, 0);
  }
}

TEST_F(SetupLaunchTest, AFailedStartWaitsForNothingAndDelaysNothing) {
  MakeFile(W("readme.txt"));
  sfxOptions.useSetupExitCode = true;
  RecordingLaunchHost host;
  host.startResult = false;
  RunSetupProgram(host, W("readme.txt"), nullptr, true);
  EXPECT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(exitDelay, 0u);
  EXPECT_EQ(setupExitCode, 0);
}

// A Setup program that cannot be found, or that the shell fails to start, is reported and
// fails the run even with SetupCode and an earlier Presetup code of 1000.
TEST_F(SetupLaunchTest, ASetupProgramThatCannotRunFailsTheRun) {
  MakeFile(W("pre.exe"));
  MakeFile(W("setup.exe"));
  struct Case {
    const char* command;
    bool startResult;
    size_t starts;  // Presetup's and Setup's
  } cases[] = {{"missing.exe /q", true, 1}, {"setup.exe", false, 2}};
  for (const Case& c : cases) {
    ResetInstallerState();
    SinkScope errors;
    sfxOptions.useSetupExitCode = true;
    RecordingLaunchHost host;
    host.exitCodes = {0};
    RunSetupProgram(host, W("pre.exe"), nullptr, true);
    ASSERT_EQ(setupExitCode, 1000);
    host.startResult = c.startResult;
    RunSetupProgram(host, Wide(c.command).c_str(), nullptr, false);
    size_t starts = 0;
    for (const std::string& call : host.calls) starts += call.rfind("start ", 0) == 0;
    EXPECT_EQ(starts, c.starts) << c.command;
    std::string program = c.startResult ? "missing.exe" : FullU8(W("setup.exe"));
    EXPECT_EQ(errors.sink.lines, std::vector<std::string>{"Cannot open " + program}) << c.command;
    EXPECT_EQ(errorHandler.GetExitCode(), EXIT_OPEN_ERROR) << c.command;
    EXPECT_EQ(setupExitCode, 0) << c.command;
  }
}

TEST_F(SetupLaunchTest, AHiddenWindowIsNotShownAfterPresetup) {
  MakeFile(W("pre.exe"));
  RecordingLaunchHost host;
  host.visible = false;
  RunSetupProgram(host, W("pre.exe"), nullptr, true);
  EXPECT_EQ(host.calls.back(), "close");
}

}  // namespace

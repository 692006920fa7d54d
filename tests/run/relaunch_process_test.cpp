// The elevated relaunch between real processes under Wine. The test program plays every part:
// run plainly it is the test (and the first process); started with -el it is the elevated copy,
// which reads the block and its switches and writes what it got into copy.txt in its
// destination; started with --first-process it relaunches from a command line of the test's
// choosing.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/strutil.h"
#include "process/relaunch_block.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "run/command_line.h"
#include "run/relaunch_win32.h"
#include "tests/support/test_util.h"
#include "ui/license_dialog.h"
#include "ui/start_flow.h"

namespace {

const wchar_t kPassword[] = L"pa\"ss word";
const wchar_t kParameters[] = L"/S /D=x";

std::wstring ModulePath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::string SpecialFolder(int folder) {
  PIDLIST_ABSOLUTE items = nullptr;
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folder, &items)) && items != nullptr) {
    SHGetPathFromIDListW(items, path);
    CoTaskMemFree(items);
  }
  return U8(path);
}

// The copy's start button with everything around it recorded: what an elevated copy leaves out.
class CopyHost : public StartHost {
 public:
  std::string calls;
  bool TempMode() override { return false; }
  bool ElevatedCopy() override { return sfxOptions.elevatedCopy; }
  bool HasScript() override { return true; }
  int SilentMode() override { return sfxOptions.silentMode; }
  void ReadDestination(WChar* out, size_t size) override {
    CopyString(out, sfxOptions.commandLineDestination, size);
  }
  void EndDialog(int) override {}
  void ClearTextArea() override {}
  void FocusTextArea() override {}
  void FocusDestination() override {}
  void EnterExtractionLayout() override {}
  void EnableStartButton(bool) override {}
  void SetStartButtonText(unsigned) override {}
  void ShowForAbort() override {}
  bool WindowHidden() override { return false; }
  void PressStartButton() override {}
  void ShowWarning(const WChar*) override { calls += "warning,"; }
  void AddLogLine(const WChar*, bool) override {}
  unsigned ErrorCount() override { return 0; }
  void CountError() override {}
  bool LogStarted() override { return true; }
  void StoreSavedPath(const WChar*) override { calls += "save,"; }
  bool CreateFolders(const WChar*) override { return true; }
  bool MakeCurrentFolder(const WChar*) override { return true; }
  bool CreateProbeFile() override {
    calls += "probe,";
    return true;
  }
  uint32_t LastError() override { return 0; }
  void DescribeError(uint32_t, WChar* out, size_t) override { out[0] = 0; }
  bool DriveMissing(const WChar*) override { return false; }
  bool Relaunch(const WChar*) override {
    calls += "relaunch,";
    return false;
  }
  void RunPhase(StartPhase) override {}
  bool ExtractArchive() override {
    calls += "extract,";
    return true;
  }
  bool ExtractionFailed() override { return false; }
  unsigned UndoExtraction() override { return 0; }
  void KeepExtraction() override {}
  bool AskCancel() override { return false; }
  void ShowEndStatus(unsigned, bool) override {}
  int ExitCode() override { return 0; }
};

// The elevated copy: reads what it was given and reports it.
int RunAsCopy() {
  ParseCommandLine(GetCommandLineW());
  bool read = ReadRelaunchBlock();
  wchar_t password[PASSWORD_UNITS];
  sfxOptions.commandLinePassword.Get(password, PASSWORD_UNITS);
  // Wine keeps the size of the buffer in 16 bits of bytes: 16384 units, not more.
  static wchar_t sfxcmd[16384];
  DWORD sfxcmdLength = GetEnvironmentVariableW(L"sfxcmd", sfxcmd, 16384);
  CopyHost host;
  OnStartButton(host);

  std::wstring report = std::wstring(sfxOptions.commandLineDestination) + L"\\copy.txt";
  std::ofstream out(report.c_str(), std::ios::binary);
  out << "elevated=" << sfxOptions.elevatedCopy << "\n"
      << "silent=" << sfxOptions.silentMode << "\n"
      << "read=" << read << "\n"
      << "key=" << U8(sfxOptions.relaunchKey) << "\n"
      << "destination=" << U8(sfxOptions.commandLineDestination) << "\n"
      << "password=" << U8(password) << "\n"
      << "parameters=" << U8(sfxOptions.setupParameters) << "\n"
      << "sfxcmd=" << (sfxcmdLength == 0 ? std::string("<unset>") : U8(sfxcmd)) << "\n"
      << "startup=" << U8(relaunchBlock.startupFolder) << "\n"
      << "programs=" << U8(relaunchBlock.programsFolder) << "\n"
      << "desktop=" << U8(relaunchBlock.desktopFolder) << "\n"
      << "license=" << LicenseDialogWanted(sfxOptions.silentMode, sfxOptions.elevatedCopy) << "\n"
      << "calls=" << host.calls << "\n";
  return out.good() ? 0 : 1;
}

// A first process with a command line of the test's choosing: relaunches for the destination
// and waits for the copy.
int RunAsFirstProcess(const wchar_t* destination) {
  sfxOptions.commandLinePassword.Set(kPassword);
  CopyString(sfxOptions.setupParameters, kParameters, PATH_UNITS);
  if (!RelaunchElevated(nullptr, destination)) return 2;
  if (runState.elevatedProcess == nullptr) return 3;
  return WaitForSingleObject(runState.elevatedProcess, 60000) == WAIT_OBJECT_0 ? 0 : 4;
}

std::map<std::string, std::string> ReadReport(const std::wstring& folder) {
  std::map<std::string, std::string> values;
  std::ifstream in((folder + L"\\copy.txt").c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// A fresh folder whose name holds spaces, below the temporary folder.
std::wstring MakeDestination(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"kestov relaunch " + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW((folder + L"\\copy.txt").c_str());
  return folder;
}

// Runs commandLine (the test program itself) and waits for its end; gives its exit code.
DWORD RunSelf(const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + ModulePath() + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 1000;
  DWORD code = 1001;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

class RelaunchProcesses : public ::testing::Test {
 protected:
  RelaunchRandom saved = relaunchRandom;
  void SetUp() override {
    SetEnvironmentVariableW(L"sfxcmd", nullptr);
    runState.elevatedProcess = nullptr;
    sfxOptions.elevatedCopy = false;
  }
  void TearDown() override {
    if (runState.elevatedProcess != nullptr)
      CloseHandle(static_cast<HANDLE>(runState.elevatedProcess));
    runState.elevatedProcess = nullptr;
    sfxOptions.commandLinePassword.Set(L"");
    sfxOptions.setupParameters[0] = 0;
  }
};

TEST_F(RelaunchProcesses, TheBlockAndTheSwitchesReachTheCopyWhole) {
  std::wstring destination = MakeDestination(L"round trip");
  sfxOptions.commandLinePassword.Set(kPassword);
  CopyString(sfxOptions.setupParameters, kParameters, PATH_UNITS);
  ASSERT_TRUE(RelaunchElevated(nullptr, destination.c_str()));
  ASSERT_NE(runState.elevatedProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(runState.elevatedProcess), 60000),
            WAIT_OBJECT_0);

  auto report = ReadReport(destination);
  EXPECT_EQ(report["elevated"], "1");
  EXPECT_EQ(report["silent"], "2");
  EXPECT_EQ(report["read"], "1");
  EXPECT_EQ(report["destination"], U8(destination.c_str()));
  EXPECT_EQ(report["password"], U8(kPassword));
  EXPECT_EQ(report["parameters"], U8(kParameters));
  EXPECT_EQ(report["sfxcmd"], U8(GetCommandLineW()));
  EXPECT_EQ(report["startup"], SpecialFolder(CSIDL_STARTUP));
  EXPECT_EQ(report["programs"], SpecialFolder(CSIDL_PROGRAMS));
  EXPECT_EQ(report["desktop"], SpecialFolder(CSIDL_DESKTOPDIRECTORY));
  EXPECT_FALSE(report["desktop"].empty());
  EXPECT_EQ(report["license"], "0");
  EXPECT_EQ(report["calls"], "extract,");
}

TEST_F(RelaunchProcesses, ALongCommandLineIsCutAt8191Units) {
  std::wstring destination = MakeDestination(L"long line");
  std::wstring arguments = L"--first-process \"" + destination + L"\" " + std::wstring(9000, L'x');
  ASSERT_EQ(RunSelf(arguments), 0u);
  auto report = ReadReport(destination);
  EXPECT_EQ(report["read"], "1");
  std::wstring firstCommandLine = L"\"" + ModulePath() + L"\" " + arguments;
  EXPECT_EQ(report["sfxcmd"].size(), 8191u);
  EXPECT_TRUE(Wide(report["sfxcmd"]) == firstCommandLine.substr(0, 8191));
  EXPECT_EQ(report["destination"], U8(destination.c_str()));
}

TEST_F(RelaunchProcesses, WithoutABlockTheCopyStillLeavesOutLicenseSavingAndProbe) {
  std::wstring destination = MakeDestination(L"no block");
  ASSERT_EQ(RunSelf(L"-el -s2 \"-d" + destination + L"\" \"-p\" \"-sp\""), 0u);
  auto report = ReadReport(destination);
  EXPECT_EQ(report["elevated"], "1");
  EXPECT_EQ(report["read"], "0");
  EXPECT_EQ(report["sfxcmd"], "<unset>");
  EXPECT_EQ(report["startup"], "");
  EXPECT_EQ(report["programs"], "");
  EXPECT_EQ(report["desktop"], "");
  EXPECT_EQ(report["password"], "");
  EXPECT_EQ(report["parameters"], "");
  EXPECT_EQ(report["destination"], U8(destination.c_str()));
  EXPECT_EQ(report["license"], "0");
  EXPECT_EQ(report["calls"], "extract,");
}

// A squatter's block: valid in form, with folders that exist, so only its name keeps it out.
struct Squatter {
  HANDLE mapping = nullptr;
  uint8_t* bytes = nullptr;
  explicit Squatter(const wchar_t* name) {
    // Open to everyone, with the creator as owner (Wine records no owner without a
    // descriptor).
    PSECURITY_DESCRIPTOR security = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                         &security, nullptr);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                 RELAUNCH_BLOCK_BYTES, name);
    LocalFree(security);
    if (mapping == nullptr) return;
    bytes =
        static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, RELAUNCH_BLOCK_BYTES));
    if (bytes == nullptr) return;
    static RelaunchBlock planted;
    std::memset(&planted, 0, sizeof(planted));
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    StoreRelaunchText(planted.commandLine, RELAUNCH_COMMAND_UNITS, L"planted.exe /evil");
    for (WChar* folder : {planted.startupFolder, planted.programsFolder, planted.desktopFolder})
      StoreRelaunchText(folder, PATH_UNITS, windows);
    WriteRelaunchBytes(planted, bytes);
  }
  ~Squatter() {
    if (bytes != nullptr) UnmapViewOfFile(bytes);
    if (mapping != nullptr) CloseHandle(mapping);
  }
  bool Untouched() const {
    static RelaunchBlock planted;
    return ReadRelaunchBytes(bytes, planted) &&
           lstrcmpW(planted.commandLine, L"planted.exe /evil") == 0;
  }
};

// The fixed name of earlier versions: a block made under it beforehand is neither written nor
// read; the copy gets the block of its own first process.
TEST_F(RelaunchProcesses, ABlockUnderTheOldFixedNameIsNeverRead) {
  Squatter squatter(L"kestovsfxmappingfile.tmp");
  ASSERT_NE(squatter.bytes, nullptr);
  std::wstring destination = MakeDestination(L"old name");
  ASSERT_TRUE(RelaunchElevated(nullptr, destination.c_str()));
  ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(runState.elevatedProcess), 60000),
            WAIT_OBJECT_0);
  auto report = ReadReport(destination);
  EXPECT_EQ(report["read"], "1");
  EXPECT_EQ(report["sfxcmd"], U8(GetCommandLineW()));
  EXPECT_EQ(report["desktop"], SpecialFolder(CSIDL_DESKTOPDIRECTORY));
  EXPECT_TRUE(squatter.Untouched());
}

// Random bytes an attacker knows in advance, so the name of the block is squatted before the
// relaunch: the first process does not use a block it did not make, and the copy, told no key,
// reads none.
bool PredictableRandom(uint8_t* bytes, size_t count) {
  std::memset(bytes, 0x42, count);
  return true;
}

TEST_F(RelaunchProcesses, ASquattedNameIsNotUsedAndItsBlockNotRead) {
  uint8_t random[RELAUNCH_KEY_BYTES];
  PredictableRandom(random, sizeof(random));
  WChar key[RELAUNCH_KEY_UNITS], name[RELAUNCH_NAME_UNITS];
  FormatRelaunchKey(random, key);
  ASSERT_TRUE(RelaunchMappingName(key, name));
  Squatter squatter(name);
  ASSERT_NE(squatter.bytes, nullptr);

  relaunchRandom = PredictableRandom;
  std::wstring destination = MakeDestination(L"squatted");
  bool started = RelaunchElevated(nullptr, destination.c_str());
  relaunchRandom = saved;
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(runState.elevatedProcess), 60000),
            WAIT_OBJECT_0);
  auto report = ReadReport(destination);
  EXPECT_EQ(report["destination"], U8(destination.c_str()));  // the copy ran with its switches
  EXPECT_EQ(report["key"], "");
  EXPECT_EQ(report["read"], "0");
  EXPECT_EQ(report["sfxcmd"], "<unset>");
  EXPECT_EQ(report["startup"], "");
  EXPECT_EQ(report["desktop"], "");
  EXPECT_TRUE(squatter.Untouched());
}

// A block of the right key whose contents fail the checks is not taken.
TEST_F(RelaunchProcesses, ABlockThatFailsItsChecksIsNotTaken) {
  uint8_t random[RELAUNCH_KEY_BYTES];
  for (size_t i = 0; i < sizeof(random); ++i) random[i] = uint8_t(i * 7 + 1);
  WChar key[RELAUNCH_KEY_UNITS], name[RELAUNCH_NAME_UNITS];
  FormatRelaunchKey(random, key);
  ASSERT_TRUE(RelaunchMappingName(key, name));
  Squatter block(name);
  ASSERT_NE(block.bytes, nullptr);
  std::wstring destination = MakeDestination(L"checked");
  const std::wstring copy = L"-el -ek" + std::wstring(key) + L" -s2 \"-d" + destination + L"\"";
  // As made, the block passes (its maker, this test, is the copy's parent)...
  EXPECT_EQ(RunSelf(copy), 0u);
  EXPECT_EQ(ReadReport(destination)["read"], "1");
  // ...and with one folder that does not exist it is not taken at all.
  const wchar_t* missing = L"C:\\no such folder\\Desktop";
  for (size_t i = 0; i < PATH_UNITS; ++i) {
    WChar unit = i < size_t(lstrlenW(missing)) ? WChar(missing[i]) : WChar(0);
    block.bytes[RELAUNCH_DESKTOP_OFFSET + 2 * i] = uint8_t(unit & 0xFF);
    block.bytes[RELAUNCH_DESKTOP_OFFSET + 2 * i + 1] = uint8_t(unit >> 8);
  }
  EXPECT_EQ(RunSelf(copy), 0u);
  auto report = ReadReport(destination);
  EXPECT_EQ(report["key"], U8(key));
  EXPECT_EQ(report["read"], "0");
  EXPECT_EQ(report["sfxcmd"], "<unset>");
  EXPECT_EQ(report["startup"], "");
}

TEST(RelaunchCopy, AnElevatedCopyNeverRelaunches) {
  sfxOptions.elevatedCopy = true;
  runState.elevatedProcess = nullptr;
  EXPECT_FALSE(RelaunchElevated(nullptr, L"C:\\x"));
  EXPECT_EQ(runState.elevatedProcess, nullptr);
  sfxOptions.elevatedCopy = false;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    if (lstrcmpW(arguments[i], L"--first-process") == 0 && i + 1 < count)
      return RunAsFirstProcess(arguments[i + 1]);
    if (lstrcmpiW(arguments[i], L"-el") == 0) return RunAsCopy();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The Win32 halves with the real system: shell links saved and read back, programs started
// through the shell and waited for, and Delete on a program that is running.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "script/setup_launch.h"
#include "script/shortcut.h"
#include "script/temp_mode.h"
#include "tests/script/installer_support.h"

namespace {

// The recorder program (tests/programs) as a Windows path.
std::wstring Recorder() {
  std::wstring path = L"Z:" KESTOV_RECORDER;
  for (wchar_t& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string ReadText(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ComScope {
 public:
  ComScope() { ::CoInitialize(nullptr); }
  ~ComScope() { ::CoUninitialize(); }
};

struct LinkFields {
  std::string path, arguments, description, folder, icon;
};

LinkFields ReadLink(const std::wstring& link) {
  LinkFields fields;
  IShellLinkW* shellLink = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
    return fields;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Load(link.c_str(), STGM_READ))) {
      wchar_t text[MAX_PATH * 4];
      int index;
      if (SUCCEEDED(shellLink->GetPath(text, MAX_PATH * 4, nullptr, SLGP_RAWPATH)))
        fields.path = U8(text);
      if (SUCCEEDED(shellLink->GetArguments(text, MAX_PATH * 4))) fields.arguments = U8(text);
      if (SUCCEEDED(shellLink->GetDescription(text, MAX_PATH * 4))) fields.description = U8(text);
      if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH * 4))) fields.folder = U8(text);
      if (SUCCEEDED(shellLink->GetIconLocation(text, MAX_PATH * 4, &index))) fields.icon = U8(text);
    }
    persist->Release();
  }
  shellLink->Release();
  return fields;
}

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override { ResetInstallerState(); }
  void TearDown() override { ResetInstallerState(); }
  ComScope com;
  CurrentScratch scratch{W("installer_win32")};
};

TEST_F(Win32Test, ShortcutCommandSavesAWorkingLink) {
  MakeFile(W("bin\\app.exe"));
  MakeFile(W("app.ico"));
  std::wstring desktop = scratch.Join(W("Desktop"));
  CreateFolder(desktop.c_str());
  CopyString(relaunchBlock.desktopFolder, desktop.c_str(), PATH_UNITS);
  ScriptFields fields = {};
  const wchar_t* values[] = {L"D",   L"bin\\app.exe -x", L"My App", L"Runs the app",
                             L"App", L"app.ico"};
  for (int i = 0; i < SCRIPT_FIELD_COUNT; ++i) CopyString(fields.field[i], values[i], LINE_UNITS);

  MakeShortcut(SystemShortcutHost(), fields);

  std::wstring link = desktop + L"\\My App\\App.lnk";
  ASSERT_TRUE(PathExists(link));
  LinkFields read = ReadLink(link);
  EXPECT_EQ(read.path, U8(scratch.Join(W("bin\\app.exe")).c_str()));
  EXPECT_EQ(read.arguments, "-x");
  EXPECT_EQ(read.description, "Runs the app");
  EXPECT_EQ(read.folder, U8(scratch.Join(W("bin")).c_str()));
  EXPECT_EQ(read.icon, U8(scratch.Join(W("app.ico")).c_str()));

  // The same name again replaces the link.
  CopyString(fields.field[1], L"bin\\app.exe -y", LINE_UNITS);
  MakeShortcut(SystemShortcutHost(), fields);
  EXPECT_EQ(ReadLink(link).arguments, "-y");
}

TEST_F(Win32Test, TheSystemNamesTheSpecialFolders) {
  for (ShortcutFolder folder : {SHORTCUT_DESKTOP, SHORTCUT_PROGRAMS, SHORTCUT_STARTUP}) {
    WChar path[PATH_UNITS];
    ASSERT_TRUE(SystemShortcutHost().SpecialFolderPath(folder, path)) << int(folder);
    EXPECT_TRUE(IsFullPath(path)) << U8(path);
  }
}

TEST_F(Win32Test, SetupProgramsRunInTheDestinationAndGiveTheirCode) {
  std::wstring record = scratch.Join(W("record.txt"));
  ::SetEnvironmentVariableW(L"KESTOV_RECORD", record.c_str());
  ASSERT_TRUE(::CopyFileW(Recorder().c_str(), scratch.Join(W("pre3.exe")).c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(Recorder().c_str(), scratch.Join(W("setup5.exe")).c_str(), FALSE));
  sfxOptions.useSetupExitCode = true;
  CopyString(sfxOptions.setupParameters, L"/quiet --from-sp", PATH_UNITS);

  RunSetupProgram(SystemLaunchHost(), L"pre3", nullptr, true);
  EXPECT_EQ(setupExitCode, 1003);
  RunSetupProgram(SystemLaunchHost(), L"setup5.exe", nullptr, false);
  EXPECT_EQ(setupExitCode, 1005);
  ::SetEnvironmentVariableW(L"KESTOV_RECORD", nullptr);

  std::string text = ReadText(record);
  std::string cwd = "cwd=" + U8(scratch.Path()) + "\r\n";
  size_t second = text.find("begin", 1);
  ASSERT_NE(second, std::string::npos) << text;
  std::string pre = text.substr(0, second), setup = text.substr(second);
  EXPECT_NE(pre.find(cwd), std::string::npos) << pre;
  EXPECT_NE(pre.find("exit=3"), std::string::npos);
  EXPECT_EQ(pre.find("--from-sp"), std::string::npos) << "Presetup takes no -sp parameters";
  EXPECT_NE(setup.find(cwd), std::string::npos) << setup;
  EXPECT_NE(setup.find("/quiet --from-sp"), std::string::npos) << setup;
  // Presetup was given by the full path of its ".exe" form: no delay for a program.
  std::string exe = "exe=" + U8(scratch.Join(W("pre3.exe")).c_str()) + "\r\n";
  EXPECT_NE(pre.find(exe), std::string::npos) << pre;
  EXPECT_EQ(exitDelay, 0u);
}

TEST_F(Win32Test, DeleteRenamesAProgramThatIsRunning) {
  std::wstring busy = scratch.Join(W("busy.exe"));
  std::wstring flag = scratch.Join(W("flag"));
  std::wstring record = scratch.Join(W("busy.record"));
  ASSERT_TRUE(::CopyFileW(Recorder().c_str(), busy.c_str(), FALSE));
  MakeFile(W("busy.exe.0.tmp"));  // the first free number is taken
  ::SetEnvironmentVariableW(L"KESTOV_RECORD", record.c_str());
  std::wstring command = L"\"" + busy + L"\" --hold=" + flag;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  ::SetEnvironmentVariableW(L"KESTOV_RECORD", nullptr);
  // The recorder writes its record before it starts holding.
  for (int i = 0; i < 1200 && !PathExists(record); ++i) ::Sleep(50);
  ASSERT_TRUE(PathExists(record));

  DeleteScriptMatches(L"busy.exe");
  bool stillThere = PathExists(busy);
  bool renamed = PathExists(scratch.Join(W("busy.exe.1.tmp")));

  MakeFile(W("flag"));
  ::WaitForSingleObject(process.hProcess, 60000);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  EXPECT_FALSE(stillThere);
  EXPECT_TRUE(renamed);
}

}  // namespace

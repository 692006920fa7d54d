// Process entry of the module: start-up, the one modal start dialog, and shutdown, in their
// fixed order. The portable steps live in command_line.cpp and shutdown.cpp.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/ole.h"
#include "platform/strutil.h"
#include "platform/system_library.h"
#include "process/exit_state.h"
#include "process/module_path.h"
#include "process/relaunch_block.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "run/command_line.h"
#include "run/relaunch_win32.h"
#include "run/shutdown.h"
#include "script/wait_process.h"

#include "ui/html_view_win32.h"
#include "ui/localization.h"
#include "ui/message_log_win32.h"
#include "ui/prompts_win32.h"
#include "ui/run_log.h"
#include "ui/start_dialog_win32.h"

namespace {

// The last line of the run's log.
void LogExitCode(int code) {
  if (!runLog.IsOpen()) return;
  wchar_t line[MSG_UNITS];
  FormatString(line, MSG_UNITS, GetMsg(MSG_LOG_EXIT_CODE), code);
  runLog.Line(line);
  runLog.Close();
}

// After a failure outside every stop scope (a text of the script that cannot be allocated, in
// the middle of a dialog's set-up): the clean-up of shutdown that still matters, then the end.
void EndModuleProcess(ZIB_EXIT code) {
  ReleaseScriptState(typedPassword);
  LogExitCode(code);
  std::exit(code);
}

// Where no window can be made nothing can show text: it goes to the error output, else to the
// console of a caller that has one, else to the debug output.
void WriteErrorOutput(const wchar_t* text) {
  DWORD written;
  HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  char* bytes = length > 1 ? static_cast<char*>(std::malloc(size_t(length))) : nullptr;
  bool sent = false;
  if (bytes != nullptr) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, length, nullptr, nullptr);
    sent = output != nullptr && output != INVALID_HANDLE_VALUE &&
           ::WriteFile(output, bytes, DWORD(length - 1), &written, nullptr);
    std::free(bytes);
  }
  if (sent) return;
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    bool shown = console != INVALID_HANDLE_VALUE &&
                 ::WriteConsoleW(console, text, DWORD(StrLen(text)), &written, nullptr);
    if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
    ::FreeConsole();
    if (shown) return;
  }
  ::OutputDebugStringW(text);
}

// The start dialog could not be made (no display, no window station) before anything ran.
void ReportNoWindow(DWORD error) {
  wchar_t text[256];
  FormatString(text, 256,
               L"Kestov SFX: the window cannot be created (error %u); nothing was extracted.\r\n",
               unsigned(error));
  WriteErrorOutput(text);
}

void CountHeldLine(const wchar_t* text, bool, void* units) {
  *static_cast<size_t*>(units) += StrLen(text) + 2;
}
void AppendHeldLine(const wchar_t* text, bool, void* out) {
  wchar_t* end = static_cast<wchar_t*>(out);
  end += StrLen(end);
  size_t length = StrLen(text);
  std::memcpy(end, text, length * sizeof(wchar_t));
  end[length] = '\r';
  end[length + 1] = '\n';
  end[length + 2] = 0;
}

// A run in silent mode 1 that found no window for a question went on as -sq does: its
// information lines (the answers among them) and what it extracted go to the error output.
void ReportRunWithoutWindow(int exitCode) {
  wchar_t last[PATH_UNITS + 256];
  FormatString(last, PATH_UNITS + 256,
               L"Kestov SFX: the window cannot be created (error %u), so the run answered its "
               L"questions as with -sq: %u files were extracted to %s; exit code %d.\r\n",
               unsigned(messageLog.noWindowError), FilesExtracted(), windowlessStart.destination,
               exitCode);
  size_t units = StrLen(last) + 1;
  messageLog.ForEachHeldLine(CountHeldLine, &units);
  auto* text = static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
  if (text == nullptr) {
    WriteErrorOutput(last);
    return;
  }
  text[0] = 0;
  messageLog.ForEachHeldLine(AppendHeldLine, text);
  std::memcpy(text + StrLen(text), last, (StrLen(last) + 1) * sizeof(wchar_t));
  WriteErrorOutput(text);
  std::free(text);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Before anything can load a library: the system folder only, never the folder of the module
  // (a Downloads folder) or the current folder.
  os::RestrictLibrarySearch();
  errorHandler.SetUnscopedExitHandler(EndModuleProcess);
  std::memset(&relaunchBlock, 0, sizeof(relaunchBlock));

  // The switches, and "sfxcmd": the command line that started the run (in an elevated copy
  // that of the first process, handed over in the relaunch block).
  const wchar_t* commandLine = ::GetCommandLineW();
  if (commandLine != nullptr && commandLine[0] != 0) {
    ParseCommandLine(commandLine);
    if (sfxOptions.elevatedCopy) {
      ReadRelaunchBlock();  // sets "sfxcmd" from the block
    } else {
      ::SetEnvironmentVariableW(L"sfxcmd", commandLine);
    }
  }

  DWORD pathLength = ::GetModuleFileNameW(nullptr, modulePath, PATH_UNITS);
  if (pathLength >= PATH_UNITS) pathLength = PATH_UNITS - 1;  // cut: terminated by hand
  modulePath[pathLength] = 0;
  ::SetEnvironmentVariableW(L"sfxname", modulePath);

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  LoadModuleLocalization(modulePath);
  // -log: opened before anything can fail, against the folder the module was started in.
  if (sfxOptions.logPath[0] != 0 && runLog.Open(sfxOptions.logPath)) {
    wchar_t switches[PATH_UNITS], line[PATH_UNITS + MSG_UNITS];
    DescribeSwitches(commandLine, switches, PATH_UNITS);
    FormatString(line, PATH_UNITS + MSG_UNITS, GetMsg(MSG_LOG_COMMAND_LINE), switches);
    runLog.Line(line);
  }
  HtmlView startView, licenseView;
  startTextView = &startView;
  licenseTextView = &licenseView;
  relaunchHandler = Relaunch;
  // In silent mode 1 the run goes without a window, and the dialog is made only when the run
  // leaves it open. Under Wine the first window (OLE's too) starts the desktop process, and the
  // window libraries and the dialog cost more than a small archive's whole extraction.
  bool showDialog = StartWindowless();
  if (showDialog) {
    PrepareDialogs();
    startView.dpiPercent = licenseView.dpiPercent = ScaleX(100);
    if (::DialogBoxParamW(instance, L"STARTDLG", nullptr, StartDialogProc, 0) == -1) {
      ReportNoWindow(::GetLastError());
      errorHandler.SetExitCode(EXIT_FATAL);
    }
  }
  startTextView = licenseTextView = nullptr;
  startView.Shutdown();
  licenseView.Shutdown();
  ReleaseDialogs();  // ends the window controls' OLE reference

  ReleaseScriptState(typedPassword);
  SettleCancelExitCode();
  // The elevated copy did the run: its exit code is the run's.
  int exitCode = ProcessExitCode();
  if (runState.elevatedProcess != nullptr) {
    WaitForProcess(runState.elevatedProcess);
    DWORD copyCode;
    if (::GetExitCodeProcess(runState.elevatedProcess, &copyCode)) exitCode = int(copyCode);
    ::CloseHandle(runState.elevatedProcess);
    runState.elevatedProcess = nullptr;
  }
  if (messageLog.noWindowError != 0) ReportRunWithoutWindow(exitCode);
  LogExitCode(exitCode);
  if (exitDelay != 0) ::Sleep(exitDelay);
  // OLE is initialized twice and uninitialized twice: once for the whole process, on its first
  // need (ended here, after the wait for the elevated copy), and once by the window controls
  // for the dialogs (PrepareWindowControls and ReleaseWindowControls).
  os::EndOle();
  return exitCode;
}

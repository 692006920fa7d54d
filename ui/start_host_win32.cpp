// The start button's host over the start dialog and the module, and the set-up sequence that
// both starts share.
#include "ui/start_host_win32.h"

#include <commctrl.h>
#include <richedit.h>

#include <cstdlib>

#include "engine/extract.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "process/module_path.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "res/resource.h"
#include "script/destination.h"
#include "script/sfx_script.h"
#include "ui/dialog_model.h"
#include "ui/dialog_script_host_win32.h"
#include "ui/message_log_win32.h"
#include "ui/prompts_win32.h"
#include "ui/run_log.h"

RelaunchFunction relaunchHandler = nullptr;

void NoteUnattended(unsigned messageId, const WChar* name) {
  wchar_t line[PATH_UNITS + MSG_UNITS];
  FormatString(line, PATH_UNITS + MSG_UNITS, GetMsg(messageId), name != nullptr ? name : L"");
  messageLog.AddLogLine(line, false);
}

namespace {

// The engine's user interface: the start dialog (or, without a window, the held lines and
// status).
class DialogExtractUi : public ExtractUi {
 public:
  bool ShowStatus(const WChar* name) override { return ::ShowStatus(name); }
  void SetProgress(uint64_t position, uint64_t total) override { ::SetProgress(position, total); }
  OverwriteAnswer AskOverwrite(WChar* path, uint64_t newSize, uint32_t newDosTime) override {
    // Unattended, a file the script says nothing about is kept: the safe answer.
    if (!sfxOptions.overwriteAll && !sfxOptions.skipAll && messageLog.Unattended()) {
      NoteUnattended(MSG_QUIET_KEPT, path);
      return OVERWRITE_SKIP;
    }
    if (!sfxOptions.overwriteAll && !sfxOptions.skipAll) ::ShowStatusNow(path);  // asked next
    return ::AskOverwrite(path, newSize, newDosTime, sfxOptions.overwriteAll, sfxOptions.skipAll);
  }
  bool AskPassword(const WChar* name, SecPassword& out) override {
    // Until the prompt has been shown once, only -p can have set the password.
    if (!askedBefore) passwordFromSwitch = sfxOptions.commandLinePassword.IsSet();
    askedBefore = true;
    if (!sfxOptions.commandLinePassword.IsSet() && messageLog.Unattended()) {
      NoteUnattended(MSG_QUIET_NO_PASSWORD, name);
      return false;  // the entry fails as one with a wrong password; the run goes on
    }
    if (!sfxOptions.commandLinePassword.IsSet()) ::ShowStatusNow(name);  // asked next
    return ::AskPassword(name, out, sfxOptions.commandLinePassword);
  }
  bool AskPasswordAgain(const WChar* name, SecPassword& out) override {
    if (passwordFromSwitch || sfxOptions.quietMode) return false;
    return ::AskPasswordAgain(name, out, sfxOptions.commandLinePassword);
  }

 private:
  bool askedBefore = false, passwordFromSwitch = false;
};
DialogExtractUi dialogUi;

// What the current run changed, to let it stand or undo it; and how many files it put in place.
class CountingJournal : public RunJournal {
 public:
  void FileCreated(const WChar* path) override {
    ++files;
    RunJournal::FileCreated(path);
  }
  void FileReplaced(const WChar* path, const WChar* kept) override {
    ++files;
    RunJournal::FileReplaced(path, kept);
  }
  unsigned files = 0;
};
CountingJournal runJournal;

// The folders of destination that do not exist yet, the top one first, into the journal: a
// run that is undone removes them again (each only when empty).
void JournalMissingFolders(const wchar_t* destination) {
  wchar_t full[PATH_UNITS];
  GetFullPath(destination, full, PATH_UNITS);
  size_t ends[PATH_UNITS / 2];
  size_t count = 0;
  size_t length = StrLen(full);
  while (length > 3 && count < PATH_UNITS / 2) {
    wchar_t saved = full[length];
    full[length] = 0;
    bool present = FolderExists(full);
    full[length] = saved;
    if (present) break;
    ends[count++] = length;
    while (length > 0 && !IsPathSeparator(full[length - 1])) --length;
    while (length > 0 && IsPathSeparator(full[length - 1])) --length;
  }
  while (count > 0) {
    size_t end = ends[--count];
    wchar_t saved = full[end];
    full[end] = 0;
    runJournal.FolderCreated(full);
    full[end] = saved;
  }
}

void NoteNotRestored(const WChar* path, void*) {
  wchar_t line[PATH_UNITS + MSG_UNITS];
  FormatString(line, PATH_UNITS + MSG_UNITS, GetMsg(MSG_NOT_RESTORED), path);
  messageLog.AddLogLine(line, true);
}

// The script phase that the start button's phase runs.
PhaseCode ScriptPhaseOf(StartPhase phase) {
  static const PhaseCode codes[] = {PHASE_PRESETUP, PHASE_DELETE, PHASE_SHORTCUT, PHASE_SETUP};
  return codes[phase];
}

}  // namespace

unsigned FilesExtracted() {
  return runJournal.files;
}

bool WindowStartHost::TempMode() {
  return sfxOptions.tempMode;
}
bool WindowStartHost::ElevatedCopy() {
  return sfxOptions.elevatedCopy;
}
bool WindowStartHost::HasScript() {
  return sfxScript.length > 0;
}
int WindowStartHost::SilentMode() {
  return sfxOptions.silentMode;
}

void WindowStartHost::ReadDestination(WChar* out, size_t size) {
  out[0] = 0;
  GetDlgItemTextW(dialog, ID_DESTINATION, out, int(size));
}
void WindowStartHost::EndDialog(int result) {
  runState.dialogEnded = true;
  ::EndDialog(dialog, result);
}
void WindowStartHost::ClearTextArea() {
  HWND list = GetDlgItem(dialog, ID_INFO_LIST);
  SendMessageW(list, EM_SETSEL, 0, -1);
  SendMessageW(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}
void WindowStartHost::FocusTextArea() {
  SetFocus(GetDlgItem(dialog, ID_INFO_LIST));
}
void WindowStartHost::FocusDestination() {
  SetFocus(GetDlgItem(dialog, ID_DESTINATION));
}
void WindowStartHost::EnterExtractionLayout() {
  ShowWindow(GetDlgItem(dialog, ID_BROWSE), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, ID_DESTINATION), SW_HIDE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  ShowWindow(GetDlgItem(dialog, ID_LINE), SW_SHOW);
  HWND label = GetDlgItem(dialog, ID_STATUS_LABEL);
  SetWindowTextW(label, L"");
  SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOPREFIX);
}
void WindowStartHost::EnableStartButton(bool enable) {
  EnableWindow(GetDlgItem(dialog, IDOK), enable ? TRUE : FALSE);
}
void WindowStartHost::SetStartButtonText(unsigned messageId) {
  SetDlgItemTextW(dialog, IDOK, GetMsg(messageId));
  // Beside "Close" there is nothing left to cancel.
  if (messageId == MSG_CLOSE) EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
}
void WindowStartHost::ShowForAbort() {
  ShowWindow(dialog, SW_SHOWNORMAL);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
}
bool WindowStartHost::WindowHidden() {
  return !IsWindowVisible(dialog);
}
void WindowStartHost::PressStartButton() {
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
}
void WindowStartHost::ShowWarning(const WChar* text) {
  if (messageLog.Unattended()) {
    NoteUnattended(MSG_QUIET_NOT_SHOWN, text);
    return;
  }
  MessageBoxW(dialog, text, GetMsg(MSG_ERROR), MB_ICONWARNING);
}

void WindowStartHost::AddLogLine(const WChar* text, bool isError) {
  messageLog.AddLogLine(text, isError);
}
unsigned WindowStartHost::ErrorCount() {
  return messageLog.errorCount;
}
void WindowStartHost::CountError() {
  ++messageLog.errorCount;
}
bool WindowStartHost::LogStarted() {
  return messageLog.logStarted;
}

void WindowStartHost::StoreSavedPath(const WChar* destination) {
  WriteSavedPath(destination);
}
bool WindowStartHost::CreateFolders(const WChar* destination) {
  runJournal.Commit();  // a new start: nothing of an earlier one to settle
  JournalMissingFolders(destination);
  return CreateParentFolders(destination, false);
}
bool WindowStartHost::MakeCurrentFolder(const WChar* destination) {
  return os::SetCurrentFolder(destination);
}
bool WindowStartHost::CreateProbeFile() {
  wchar_t name[64];
  FormatString(name, 64, L"__tmp_zib_sfx_access_check_%u", unsigned(GetTickCount()));
  File probe;  // destroyed open, which deletes the probe file again
  return probe.Create(name, File::Update | File::ShareRead);
}
uint32_t WindowStartHost::LastError() {
  return GetLastError();
}
void WindowStartHost::DescribeError(uint32_t error, WChar* out, size_t size) {
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, out, DWORD(size), nullptr);
  while (length > 0 &&
         (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == ' '))
    --length;
  out[length] = 0;
  if (length == 0) FormatString(out, size, L"%u", unsigned(error));
}
bool WindowStartHost::DriveMissing(const WChar* destination) {
  wchar_t full[PATH_UNITS], root[PATH_UNITS];
  DWORD length = GetFullPathNameW(destination, PATH_UNITS, full, nullptr);
  if (length == 0 || length >= PATH_UNITS) return false;
  GetPathRoot(full, root, PATH_UNITS);
  if (root[0] == 0) return false;
  AddEndSlash(root, PATH_UNITS);
  return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}
bool WindowStartHost::Relaunch(const WChar* destination) {
  // The system would ask for the rights: unattended, the folder is reported instead.
  if (messageLog.Unattended()) {
    NoteUnattended(MSG_QUIET_NO_ELEVATION);
    return false;
  }
  return relaunchHandler != nullptr && relaunchHandler(destination);
}
void WindowStartHost::RunPhase(StartPhase phase) {
  RunScript(ScriptPhaseOf(phase));
}
bool WindowStartHost::ExtractArchive() {
  runCode = ER_OK;
  ExtractRequest request;
  {
    StopScope scope;  // out of memory here: reported, exit code 8, the abort finish
    CopyString(request.archivePath, modulePath, PATH_UNITS);
    request.includeMasks.AddString(L"*");
    request.updateMode = sfxOptions.updateMode;
    request.freshenMode = sfxOptions.freshenMode;
    if (scope.Stopped()) return false;
  }
  if (runLog.IsOpen()) {
    wchar_t options[LINE_UNITS], line[LINE_UNITS + MSG_UNITS];
    DescribeRunOptions(sfxOptions, options, LINE_UNITS);
    FormatString(line, LINE_UNITS + MSG_UNITS, GetMsg(MSG_LOG_RUN_OPTIONS), options);
    runLog.Line(line);
  }
  request.journal = &runJournal;
  ExtractResult result = RunExtraction(request, dialogUi);
  runCode = result.code;
  if (result.exitCode != EXIT_OK) errorHandler.SetExitCode(result.exitCode);
  ::ShowLastStatus();
  return true;
}
bool WindowStartHost::ExtractionFailed() {
  return runCode == ER_STOPPED;
}
unsigned WindowStartHost::UndoExtraction() {
  // The destination is the current folder, and a folder this run made may be removed.
  wchar_t current[PATH_UNITS];
  if (os::GetCurrentFolder(current, PATH_UNITS) != 0) {
    *PointToName(current) = 0;
    if (current[0] != 0) os::SetCurrentFolder(current);
  }
  runJournal.files = 0;
  return runJournal.Rollback(NoteNotRestored, nullptr);
}
void WindowStartHost::KeepExtraction() {
  runJournal.Commit();
}
void WindowStartHost::ShowEndStatus(unsigned messageId, bool complete) {
  ::ShowEndStatus(messageId != 0 ? GetMsg(messageId) : nullptr, complete);
}
bool WindowStartHost::AskCancel() {
  wchar_t title[LINE_UNITS] = {};
  GetWindowTextW(dialog, title, int(LINE_UNITS));
  return MessageBoxW(messageLog.PromptOwner(), GetMsg(MSG_CANCEL_QUESTION), title,
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
int WindowStartHost::ExitCode() {
  return errorHandler.GetExitCode();
}

void WindowStartHost::RunScript(PhaseCode phase) {
  DialogScriptHost scriptHost(dialog);
  RunScriptPhase(scriptHost, sfxScript.text, phase);
}
void WindowStartHost::ShowStartView() {}
bool WindowStartHost::AcceptLicense() {
  return true;
}
void WindowStartHost::LockDestination(bool browseToo) {
  EnableWindow(GetDlgItem(dialog, ID_DESTINATION), FALSE);
  if (browseToo) EnableWindow(GetDlgItem(dialog, ID_BROWSE), FALSE);
}
void WindowStartHost::StartAtOnce() {
  // Silent mode 1: the whole run before the dialog is ever shown; otherwise the dialog is shown
  // first.
  if (sfxOptions.silentMode == 1)
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  else
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

void RunStartSetup(WindowStartHost& host) {
  bool hasScript = host.HasScript();
  if (hasScript) host.RunScript(PHASE_DIALOG);
  host.ShowStartView();
  std::free(sfxOptions.startText);
  sfxOptions.startText = nullptr;
  if (hasScript) {
    if (sfxOptions.silentMode != 1 && !host.AcceptLicense()) {
      cancelRequested = true;
      host.EndDialog(1);
      return;
    }
    host.RunScript(PHASE_PREPARE);
  }
  if (sfxOptions.quietMode && sfxOptions.tempQuestionUnasked) NoteUnattended(MSG_QUIET_TEMP_YES);
  if (sfxOptions.silentMode == 2) host.LockDestination(false);
  if (sfxOptions.tempMode) host.LockDestination(true);
  // A declined TempMode question ends the run before the start.
  if (sfxOptions.silentMode != 0 && !cancelRequested) host.StartAtOnce();
  if (runState.aborted) host.SetStartButtonText(MSG_CLOSE);
}

// The start dialog STARTDLG: its procedure and set-up, and the window side of the run (the
// engine's ExtractUi and the start button's StartHost over its controls); the same set-up and
// start button without a window for silent mode 1, with the dialog made at the end only when it
// must be shown. The folder browser, the art and the window controls are in dialog_art_win32.cpp.
#include "ui/start_dialog_win32.h"

#include <commctrl.h>
#include <ole2.h>
#include <richedit.h>
#include <shlobj.h>
#define NO_SHLWAPI_STRFCNS  // the platform layer has its own StrChr and StrCmp
#include <shlwapi.h>

#include <cstdlib>

#include "engine/extract.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/ole.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "platform/system_library.h"
#include "platform/win32/system_functions.h"
#include "process/module_path.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "res/resource.h"
#include "script/destination.h"
#include "script/script_executor.h"
#include "script/sfx_script.h"
#include "ui/dialog_script_host_win32.h"
#include "ui/license_dialog_win32.h"
#include "ui/localization_win32.h"
#include "ui/message_log_win32.h"
#include "ui/prompts_win32.h"
#include "ui/run_log.h"
#include "ui/start_flow.h"
#include "ui/text_view_win32.h"
#include "ui/dialog_model.h"

RelaunchFunction relaunchHandler = nullptr;

namespace {

// Set once the start dialog was ended. A dialog ended while it was being set up (silent mode 1)
// must never appear, though some dialog managers still show it once before they destroy it.
bool startDialogEnded = false;

HINSTANCE ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

void ShowStartText(HWND dialog, const wchar_t* text) {
  startTextView->Create(ModuleInstance(), GetDlgItem(dialog, ID_INFO_LIST), text);
}

void DestroyStartView() {
  startTextView->DestroyView();
}

// A question the unattended mode (-sq) answered without asking: its line in the list.
void NoteUnattended(unsigned messageId, const WChar* name = nullptr) {
  wchar_t line[PATH_UNITS + MSG_UNITS];
  FormatString(line, PATH_UNITS + MSG_UNITS, GetMsg(messageId), name != nullptr ? name : L"");
  messageLog.AddLogLine(line, false);
}

// The engine's user interface: this dialog.
class DialogExtractUi : public ExtractUi {
 public:
  bool ShowStatus(const WChar* name) override { return ::ShowStatus(name); }
  void SetProgress(uint64_t position, uint64_t total) override { ::SetProgress(position, total); }
  OverwriteAnswer AskOverwrite(WChar* path, uint64_t newSize, uint32_t newDosTime) override {
    // Unattended, a file the script says nothing about is kept: the safe answer.
    if (sfxOptions.quietMode && !sfxOptions.overwriteAll && !sfxOptions.skipAll) {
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
    if (sfxOptions.quietMode && !sfxOptions.commandLinePassword.IsSet()) {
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

// What the current run changed, to let it stand or undo it; and the engine's result.
RunJournal runJournal;
EngineCode runCode = ER_OK;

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

// The start button's sequence over this window and the rest of the module.
// The script phase that the start button's phase runs.
PhaseCode ScriptPhaseOf(StartPhase phase) {
  static const PhaseCode codes[] = {PHASE_PRESETUP, PHASE_DELETE, PHASE_SHORTCUT, PHASE_SETUP};
  return codes[phase];
}

class WindowStartHost : public StartHost {
 public:
  explicit WindowStartHost(HWND dialog) : dialog(dialog) {}

  bool TempMode() override { return sfxOptions.tempMode; }
  bool ElevatedCopy() override { return sfxOptions.elevatedCopy; }
  bool HasScript() override { return sfxScript.length > 0; }
  int SilentMode() override { return sfxOptions.silentMode; }

  void ReadDestination(WChar* out, size_t size) override {
    out[0] = 0;
    GetDlgItemTextW(dialog, ID_DESTINATION, out, int(size));
  }
  void EndDialog(int result) override {
    startDialogEnded = true;
    ::EndDialog(dialog, result);
  }
  void ClearTextArea() override {
    HWND list = GetDlgItem(dialog, ID_INFO_LIST);
    SendMessageW(list, EM_SETSEL, 0, -1);
    SendMessageW(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  }
  void FocusTextArea() override { SetFocus(GetDlgItem(dialog, ID_INFO_LIST)); }
  void FocusDestination() override { SetFocus(GetDlgItem(dialog, ID_DESTINATION)); }
  void EnterExtractionLayout() override {
    ShowWindow(GetDlgItem(dialog, ID_BROWSE), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, ID_DESTINATION), SW_HIDE);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    ShowWindow(GetDlgItem(dialog, ID_LINE), SW_SHOW);
    HWND label = GetDlgItem(dialog, ID_STATUS_LABEL);
    SetWindowTextW(label, L"");
    SetWindowLongW(label, GWL_STYLE, GetWindowLongW(label, GWL_STYLE) | SS_NOPREFIX);
  }
  void EnableStartButton(bool enable) override {
    EnableWindow(GetDlgItem(dialog, IDOK), enable ? TRUE : FALSE);
  }
  void SetStartButtonText(unsigned messageId) override {
    SetDlgItemTextW(dialog, IDOK, GetMsg(messageId));
    // Beside "Close" there is nothing left to cancel.
    if (messageId == MSG_CLOSE) EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  }
  void ShowForAbort() override {
    ShowWindow(dialog, SW_SHOWNORMAL);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  }
  void PressStartButton() override { SendMessageW(dialog, WM_COMMAND, IDOK, 0); }
  void ShowWarning(const WChar* text) override {
    if (sfxOptions.quietMode) {
      NoteUnattended(MSG_QUIET_NOT_SHOWN, text);
      return;
    }
    MessageBoxW(dialog, text, GetMsg(MSG_ERROR), MB_ICONWARNING);
  }

  void AddLogLine(const WChar* text, bool isError) override {
    messageLog.AddLogLine(text, isError);
  }
  unsigned ErrorCount() override { return messageLog.errorCount; }
  void CountError() override { ++messageLog.errorCount; }
  bool LogStarted() override { return messageLog.logStarted; }

  void StoreSavedPath(const WChar* destination) override { WriteSavedPath(destination); }
  bool CreateFolders(const WChar* destination) override {
    runJournal.Commit();  // a new start: nothing of an earlier one to settle
    JournalMissingFolders(destination);
    return CreateParentFolders(destination, false);
  }
  bool MakeCurrentFolder(const WChar* destination) override {
    return os::SetCurrentFolder(destination);
  }
  bool CreateProbeFile() override {
    wchar_t name[64];
    FormatString(name, 64, L"__tmp_zib_sfx_access_check_%u", unsigned(GetTickCount()));
    File probe;  // destroyed open, which deletes the probe file again
    return probe.Create(name, File::Update | File::ShareRead);
  }
  uint32_t LastError() override { return GetLastError(); }
  bool DriveMissing(const WChar* destination) override {
    wchar_t full[PATH_UNITS], root[PATH_UNITS];
    DWORD length = GetFullPathNameW(destination, PATH_UNITS, full, nullptr);
    if (length == 0 || length >= PATH_UNITS) return false;
    GetPathRoot(full, root, PATH_UNITS);
    if (root[0] == 0) return false;
    AddEndSlash(root, PATH_UNITS);
    return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
  }
  bool Relaunch(const WChar* destination) override {
    // The system would ask for the rights: unattended, the folder is reported instead.
    if (sfxOptions.quietMode) {
      NoteUnattended(MSG_QUIET_NO_ELEVATION);
      return false;
    }
    return relaunchHandler != nullptr && relaunchHandler(destination);
  }
  void RunPhase(StartPhase phase) override {
    DialogScriptHost scriptHost(dialog);
    RunScriptPhase(scriptHost, sfxScript.text, ScriptPhaseOf(phase));
  }
  bool ExtractArchive() override {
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
    runCode = RunExtraction(request, dialogUi).code;
    return true;
  }
  bool ExtractionFailed() override { return runCode == ER_STOPPED; }
  unsigned UndoExtraction() override {
    // The destination is the current folder, and a folder this run made may be removed.
    wchar_t current[PATH_UNITS];
    if (os::GetCurrentFolder(current, PATH_UNITS) != 0) {
      *PointToName(current) = 0;
      if (current[0] != 0) os::SetCurrentFolder(current);
    }
    return runJournal.Rollback(NoteNotRestored, nullptr);
  }
  void KeepExtraction() override { runJournal.Commit(); }
  void ShowEndStatus(unsigned messageId, bool complete) override {
    ::ShowEndStatus(GetMsg(messageId), complete);
  }
  bool AskCancel() override {
    wchar_t title[LINE_UNITS] = {};
    GetWindowTextW(dialog, title, int(LINE_UNITS));
    return MessageBoxW(messageLog.PromptOwner(), GetMsg(MSG_CANCEL_QUESTION), title,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  int ExitCode() override { return errorHandler.GetExitCode(); }

 private:
  HWND dialog;
};

// The start button's sequence without a window (silent mode 1): what it does to the window is
// remembered, and shown by the dialog made at the end when the run leaves it open (errors, an
// aborted set-up); a warning before the end of the run is shown without an owner.
class WindowlessStartHost : public WindowStartHost {
 public:
  WindowlessStartHost() : WindowStartHost(nullptr) {}

  void ReadDestination(WChar* out, size_t size) override {
    CopyString(out, windowlessStart.destination, size);
  }
  void EndDialog(int) override {
    ended = true;
    if (!warningPending) return;
    warningPending = false;
    MessageBoxW(messageLog.PromptOwner(), warning, GetMsg(MSG_ERROR), MB_ICONWARNING);
  }
  void RunPhase(StartPhase phase) override {
    WindowlessScriptHost scriptHost;
    RunScriptPhase(scriptHost, sfxScript.text, ScriptPhaseOf(phase));
  }
  void ClearTextArea() override {}  // the list of the dialog made later starts empty
  void FocusTextArea() override { focus = ID_INFO_LIST; }
  void FocusDestination() override { focus = ID_DESTINATION; }
  void EnterExtractionLayout() override {
    extractionLayout = true;
    startEnabled = false;  // as the layout leaves the window's button
  }
  void EnableStartButton(bool enable) override { startEnabled = enable; }
  void SetStartButtonText(unsigned messageId) override { startText = messageId; }
  void ShowForAbort() override { shownForAbort = true; }
  void PressStartButton() override { OnStartButton(*this); }
  void ShowWarning(const WChar* text) override {
    if (sfxOptions.quietMode) {
      NoteUnattended(MSG_QUIET_NOT_SHOWN, text);
      return;
    }
    CopyString(warning, text, 2560);
    warningPending = true;
  }

  // Whether the run ended the dialog, so that none is needed.
  bool Ended() const { return ended; }

  // The dialog made at the end of the run: the state the run left it in.
  void ShowIn(HWND window) {
    WindowStartHost host(window);
    if (extractionLayout) host.EnterExtractionLayout();
    host.EnableStartButton(startEnabled);
    if (startText != 0) host.SetStartButtonText(startText);
    if (shownForAbort) host.ShowForAbort();
    messageLog.ShowHeldLines();
    ShowHeldProgress();
    if (focus != 0) SetFocus(GetDlgItem(window, focus));
    if (warningPending) {
      warningPending = false;
      host.ShowWarning(warning);
    }
  }

 private:
  bool ended = false;
  bool extractionLayout = false;
  bool startEnabled = true;
  unsigned startText = 0;
  bool shownForAbort = false;
  int focus = 0;
  bool warningPending = false;
  WChar warning[2560] = {};
};
WindowlessStartHost windowlessHost;
// The module holds no archive: the dialog offers only Close.
bool archiveMissing = false;
// Silent mode 1 ran the start button without a window.
bool startedWithoutWindow = false;

WNDPROC listProcedure = nullptr;

// The information list is read-only: the dialog keeps Enter (the default button, "Close" once
// the run is over), Escape and Tab, and does not select the whole text when the list gets the
// focus.
LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcW(listProcedure, list, message, wParam, lParam);
  if (message == WM_GETDLGCODE)
    result &= ~LRESULT(DLGC_HASSETSEL | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB);
  return result;
}

// Turns on file-system completion for the destination field's edit control.
void EnableAutoComplete(HWND combo) {
  HWND edit = combo;
  wchar_t className[80] = {};
  GetClassNameW(combo, className, 80);
  if (CompareNoCase(className, L"EDIT") != 0)
    edit = FindWindowExW(combo, nullptr, L"EDIT", nullptr);
  if (edit != nullptr) os::SHAutoComplete(edit, SHACF_FILESYS_ONLY);
}

// The window's own set-up, before the script: icon, bitmap, the list, the destination field
// with its first text and its completion.
void SetUpStartWindow(HWND dialog, const wchar_t* destination) {
  messageLog.Attach(dialog);
  messageLog.destroyStartView = DestroyStartView;
  errorHandler.SetSink(&messageLog);
  if (moduleIcon != nullptr)
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(moduleIcon));
  if (moduleBitmap != nullptr)
    SendDlgItemMessageW(dialog, ID_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(moduleBitmap));
  ScaleDialogBitmaps(dialog, L"STARTDLG");
  SendDlgItemMessageW(dialog, ID_INFO_LIST, EM_EXLIMITTEXT, 0, 4194304);
  HWND list = GetDlgItem(dialog, ID_INFO_LIST);
  WNDPROC previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
  if (previous != ListProc) listProcedure = previous;

  SetDlgItemTextW(dialog, ID_DESTINATION, destination);
  EnableAutoComplete(GetDlgItem(dialog, ID_DESTINATION));
}

// The destination field's first text: the -d folder, else the current folder.
void FirstDestination(wchar_t* out) {
  out[0] = 0;
  if (sfxOptions.commandLineDestination[0] != 0)
    CopyString(out, sfxOptions.commandLineDestination, PATH_UNITS);
  else
    GetCurrentDirectoryW(PATH_UNITS, out);
}

// A module without an archive offers nothing to extract: the reason in the list, and only
// Close, also in the silent modes, before any folder is made. False: the focus is set.
BOOL OfferOnlyClose(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, ID_DESTINATION), FALSE);
  EnableWindow(GetDlgItem(dialog, ID_BROWSE), FALSE);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  SetDlgItemTextW(dialog, IDOK, GetMsg(MSG_CLOSE));
  SetFocus(GetDlgItem(dialog, IDOK));
  return FALSE;
}

// The labels of a plain archive (no Setup or Presetup command).
void ShowExtractLabels(HWND dialog) {
  SetDlgItemTextW(dialog, ID_PROGRESS_LABEL, GetMsg(MSG_EXTRACTION_PROGRESS));
  SetDlgItemTextW(dialog, IDOK, GetMsg(MSG_EXTRACT));
}

// The dialog made at the end of a run without a window: the texts the script gave, then the
// state the start button left it in.
BOOL InitStartDialogAfterRun(HWND dialog) {
  windowlessStart.active = false;
  SetUpStartWindow(dialog, windowlessStart.destination);
  if (windowlessStart.destinationFromScript)
    DialogScriptHost(dialog).ShowDestination(windowlessStart.destination);
  if (archiveMissing) {
    // Nothing to install: the label of a plain archive, not "Installation progress".
    SetDlgItemTextW(dialog, ID_PROGRESS_LABEL, GetMsg(MSG_EXTRACTION_PROGRESS));
    messageLog.ShowHeldLines();
    return OfferOnlyClose(dialog);
  }
  if (!sfxOptions.hasSetupCommand) ShowExtractLabels(dialog);
  if (windowlessStart.hasTitle) SetWindowTextW(dialog, windowlessStart.title);
  if (sfxOptions.tempMode) {
    EnableWindow(GetDlgItem(dialog, ID_BROWSE), FALSE);
    EnableWindow(GetDlgItem(dialog, ID_DESTINATION), FALSE);
  }
  windowlessHost.ShowIn(dialog);
  if (aborted) SetDlgItemTextW(dialog, IDOK, GetMsg(MSG_CLOSE));
  return TRUE;
}

BOOL InitStartDialog(HWND dialog) {
  if (archiveMissing || startedWithoutWindow) return InitStartDialogAfterRun(dialog);
  // The archive check, the script and its load phase came before the window (StartWindowless).
  windowlessStart.active = false;
  SetUpStartWindow(dialog, windowlessStart.destination);
  bool hasScript = sfxScript.length > 0;
  DialogScriptHost scriptHost(dialog);

  // One view only: the script's start text when it has one, else the help text. Each view
  // built costs the browser control's start-up, so the help text is not shown first and
  // replaced.
  wchar_t help[2048] = {};
  bool helpWanted = !messageLog.logStarted;
  if (helpWanted) BuildHelpText(sfxOptions.hasSetupCommand, help, 2048);
  if (!sfxOptions.hasSetupCommand) ShowExtractLabels(dialog);
  if (hasScript) RunScriptPhase(scriptHost, sfxScript.text, PHASE_DIALOG);
  if (sfxOptions.silentMode == 0) {
    if (sfxOptions.startText != nullptr)
      ShowStartText(dialog, sfxOptions.startText);
    else if (helpWanted)
      ShowStartText(dialog, help);
  }
  if (sfxOptions.startText != nullptr) {
    std::free(sfxOptions.startText);
    sfxOptions.startText = nullptr;
  }
  if (hasScript) {
    if (sfxOptions.silentMode != 1) {
      SetForegroundWindow(dialog);
      LicenseDialogArt art;
      art.icon = moduleIcon;
      art.bitmap = moduleBitmap;
      art.scaleBitmaps = ScaleDialogBitmaps;
      if (LicenseDialogWanted(sfxOptions.silentMode, sfxOptions.elevatedCopy) &&
          ShowLicenseDialog(ModuleInstance(), licenseTextView, art) == 0) {
        cancelRequested = true;
        startDialogEnded = true;
        EndDialog(dialog, 1);
        return TRUE;
      }
    }
    RunScriptPhase(scriptHost, sfxScript.text, PHASE_PREPARE);
  }
  if (sfxOptions.silentMode == 2) EnableWindow(GetDlgItem(dialog, ID_DESTINATION), FALSE);
  if (sfxOptions.tempMode) {
    EnableWindow(GetDlgItem(dialog, ID_BROWSE), FALSE);
    EnableWindow(GetDlgItem(dialog, ID_DESTINATION), FALSE);
  }
  if (sfxOptions.silentMode != 0 && !cancelRequested) {
    if (sfxOptions.silentMode == 1)
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  }
  if (aborted) SetDlgItemTextW(dialog, IDOK, GetMsg(MSG_CLOSE));
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"STARTDLG");
  if (message == WM_INITDIALOG) {
    startDialogEnded = false;
    return InitStartDialog(dialog);
  }
  if (message == WM_WINDOWPOSCHANGING && startDialogEnded) {
    reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  WindowStartHost host(dialog);
  switch (LOWORD(wParam)) {
    case IDOK:
      OnStartButton(host);
      return TRUE;
    case IDCANCEL:
      // Once the run is over, Escape and the close box mean "Close": the run's exit code
      // stands.
      if (finished && !extracting)
        OnStartButton(host);
      else
        OnCancelButton(host);
      return TRUE;
    case ID_BROWSE: {
      wchar_t path[PATH_UNITS] = {};
      GetDlgItemTextW(dialog, ID_DESTINATION, path, int(PATH_UNITS));
      wchar_t before[PATH_UNITS];
      CopyString(before, path, PATH_UNITS);
      if (ChooseFolder(dialog, GetMsg(MSG_SELECT_FOLDER), path)) {
        KeepProgramFolder(before, path, PATH_UNITS);
        SetDlgItemTextW(dialog, ID_DESTINATION, path);
      }
      return TRUE;
    }
  }
  return FALSE;
}

bool StartWindowless() {
  windowlessStart.active = true;
  messageLog.prepareWindows = PrepareDialogs;
  errorHandler.SetSink(&messageLog);
  FirstDestination(windowlessStart.destination);
  messageLog.logStarted = false;
  if (!ArchivePresent(modulePath)) {
    finished = aborted = archiveMissing = true;
    return !sfxOptions.quietMode;  // unattended: the exit code says it
  }
  ReadSfxScript(modulePath);
  bool hasScript = sfxScript.length > 0;
  WindowlessScriptHost scriptHost;
  // The load phase may set the silent mode; without mode 1 the dialog does the rest.
  if (hasScript) RunScriptPhase(scriptHost, sfxScript.text, PHASE_LOAD);
  if (sfxOptions.silentMode != 1) return true;
  startedWithoutWindow = true;
  // The rest of the set-up, without the texts that silent mode 1 never shows (the help text,
  // the start text, the license).
  if (hasScript) RunScriptPhase(scriptHost, sfxScript.text, PHASE_DIALOG);
  if (sfxOptions.startText != nullptr) {
    std::free(sfxOptions.startText);
    sfxOptions.startText = nullptr;
  }
  if (hasScript) RunScriptPhase(scriptHost, sfxScript.text, PHASE_PREPARE);
  if (sfxOptions.quietMode && sfxOptions.tempQuestionUnasked) NoteUnattended(MSG_QUIET_TEMP_YES);
  // A declined TempMode question ends the run before the start.
  if (cancelRequested) return false;
  OnStartButton(windowlessHost);
  // Unattended, the dialog is never made: the run's end is its exit code (and the log).
  return !windowlessHost.Ended() && !sfxOptions.quietMode;
}

// The start without a window (silent mode 1) and the state it leaves for a dialog made later.
#include "ui/start_windowless_win32.h"

#include "engine/extract.h"
#include "platform/error.h"
#include "platform/strutil.h"
#include "process/module_path.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "res/resource.h"
#include "script/script_executor.h"
#include "script/sfx_script.h"
#include "ui/dialog_art_win32.h"
#include "ui/dialog_script_host_win32.h"
#include "ui/message_log_win32.h"
#include "ui/start_host_win32.h"

namespace {

// The start button's sequence and the set-up without a window: what they do to the window is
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
  void RunScript(PhaseCode phase) override;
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
  bool WindowHidden() override { return false; }  // the dialog made later is shown
  void PressStartButton() override { OnStartButton(*this); }
  void ShowWarning(const WChar* text) override {
    if (messageLog.Unattended()) {
      NoteUnattended(MSG_QUIET_NOT_SHOWN, text);
      return;
    }
    CopyString(warning, text, 2560);
    warningPending = true;
  }
  // The start view and the license stay the base's (none): silent mode 1 shows neither.
  void LockDestination(bool browseToo) override {
    destinationLocked = true;
    browseLocked = browseLocked || browseToo;
  }
  void StartAtOnce() override {
    started = true;
    OnStartButton(*this);
  }

  // Whether the start button ran, and whether the run ended the dialog, so that none is needed.
  bool Started() const { return started; }
  bool Ended() const { return ended; }

  void ShowIn(HWND window) {
    WindowStartHost host(window);
    if (destinationLocked) host.LockDestination(browseLocked);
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
  bool started = false;
  bool ended = false;
  bool destinationLocked = false, browseLocked = false;
  bool extractionLayout = false;
  bool startEnabled = true;
  unsigned startText = 0;
  bool shownForAbort = false;
  int focus = 0;
  bool warningPending = false;
  WChar warning[2560] = {};
};
WindowlessStartHost windowlessHost;

// The script's work without a window; TempMode's question, where no window can be made, is
// answered Yes as in the unattended mode.
class StartScriptHost : public WindowlessScriptHost {
 public:
  bool Ask(WindowHandle window, const WChar* question, const WChar* title) override {
    if (!messageLog.Unattended()) return WindowlessScriptHost::Ask(window, question, title);
    NoteUnattended(MSG_QUIET_TEMP_YES);
    return true;
  }
};

void WindowlessStartHost::RunScript(PhaseCode phase) {
  StartScriptHost scriptHost;
  RunScriptPhase(scriptHost, sfxScript.text, phase);
}

// The destination field's first text: the -d folder, else the current folder.
void FirstDestination(wchar_t* out) {
  out[0] = 0;
  if (sfxOptions.commandLineDestination[0] != 0)
    CopyString(out, sfxOptions.commandLineDestination, PATH_UNITS);
  else
    GetCurrentDirectoryW(PATH_UNITS, out);
}

}  // namespace

void ShowWindowlessRunIn(HWND dialog) {
  windowlessHost.ShowIn(dialog);
}

bool StartWindowless() {
  windowlessStart.active = true;
  messageLog.prepareWindows = PrepareDialogs;
  errorHandler.SetSink(&messageLog);
  FirstDestination(windowlessStart.destination);
  messageLog.logStarted = false;
  if (!ArchivePresent(modulePath)) {
    runState.finished = runState.aborted = runState.archiveMissing = true;
    return !sfxOptions.quietMode;  // unattended: the exit code says it
  }
  ReadSfxScript(modulePath);
  // The load phase may set the silent mode; without mode 1 the dialog does the rest.
  if (sfxScript.length > 0) windowlessHost.RunScript(PHASE_LOAD);
  // The help text belongs to the normal mode as the load phase leaves it: a TempMode line
  // makes it silent mode 2 there, whatever a Silent line sets again in the dialog phase.
  windowlessStart.helpWanted = !messageLog.logStarted && sfxOptions.silentMode == 0;
  if (sfxOptions.silentMode != 1) return true;
  runState.ranWithoutWindow = true;
  RunStartSetup(windowlessHost);
  // A declined TempMode question ends the run before the start; unattended, the dialog is
  // never made: the run's end is its exit code (and the log).
  if (!windowlessHost.Started()) return false;
  return !windowlessHost.Ended() && !sfxOptions.quietMode;
}

// The start dialog's buttons.
#include "ui/start_flow.h"

#include "platform/error.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "process/run_state.h"
#include "ui/dialog_model.h"

namespace {

void AbortFinish(StartHost& host) {
  runState.finished = true;
  runState.aborted = true;
  runState.extracting = false;
  host.ShowForAbort();
  if ((!host.HasScript() && !host.LogStarted()) || host.ErrorCount() == 0) host.PressStartButton();
}

// The finished state after errors: "Close", and the closing message for the exit code.
void CloseWithErrors(StartHost& host, unsigned status) {
  runState.finished = true;
  host.ShowEndStatus(status, status == MSG_STATUS_ERRORS);
  host.SetStartButtonText(MSG_CLOSE);
  int code = host.ExitCode();
  unsigned text = code == EXIT_CREATE_ERROR ? MSG_FILES_NOT_CREATED
                  : code == EXIT_CORRUPT    ? MSG_FILES_CORRUPT
                                            : MSG_ERRORS_ENCOUNTERED;
  host.ShowWarning(GetMsg(text));
}

// Set while the cancel question is open: a second Cancel meanwhile is not asked again.
bool askingCancel = false;

void ExtractionSequence(StartHost& host) {
  runState.extracting = true;
  host.EnterExtractionLayout();
  host.RunPhase(START_PRESETUP);
  host.RunPhase(START_DELETE);
  if (!host.ExtractArchive()) {
    AbortFinish(host);
    return;
  }
  // All or nothing: a cancelled or failed extraction is undone, and nothing of the script
  // that needs its files follows (no shortcut, no setup program).
  if (cancelRequested || host.ExtractionFailed()) {
    unsigned notRestored = host.UndoExtraction();
    bool cancelled = cancelRequested;
    unsigned line = cancelled
                        ? (notRestored == 0 ? MSG_CANCELLED_UNCHANGED : MSG_CANCELLED_NOT_RESTORED)
                        : (notRestored == 0 ? MSG_FAILED_UNCHANGED : MSG_FAILED_NOT_RESTORED);
    host.AddLogLine(GetMsg(line), notRestored != 0);
    host.EnableStartButton(true);
    runState.extracting = false;
    if (cancelled) {
      // The end stays in view: the list says what became of the destination; Close ends.
      runState.finished = true;
      host.ShowEndStatus(MSG_STATUS_CANCELLED, false);
      host.SetStartButtonText(MSG_CLOSE);
      host.FocusTextArea();
      return;
    }
    CloseWithErrors(host, MSG_STATUS_FAILED);
    return;
  }
  host.KeepExtraction();
  host.RunPhase(START_SHORTCUT);
  if (!cancelRequested && host.ErrorCount() == 0 && runState.elevatedProcess == nullptr)
    host.RunPhase(START_SETUP);
  host.EnableStartButton(true);
  runState.extracting = false;
  if (host.ErrorCount() > 0 && !cancelRequested) {
    CloseWithErrors(host, MSG_STATUS_ERRORS);
    return;
  }
  if (host.SilentMode() == 0 && !cancelRequested && !host.WindowHidden()) {
    // Someone is at the dialog: the end stays in view, the list saying so; Close ends. The
    // silent modes close at once, and so does a run whose Setup program had the last view.
    runState.finished = true;
    host.AddLogLine(GetMsg(MSG_FINISHED), false);
    host.ShowEndStatus(0, true);
    host.SetStartButtonText(MSG_CLOSE);
    host.FocusTextArea();
    return;
  }
  host.EndDialog(1);
}

// The information list takes the text area (unless it holds errors of an earlier start) and
// begins with the destination.
void StartInformationList(StartHost& host, const WChar* destination) {
  if (host.ErrorCount() == 0) host.ClearTextArea();
  host.FocusTextArea();
  WChar line[2176];
  FormatDestinationLine(destination, host.TempMode(), line, 2176);
  host.AddLogLine(line, false);
}

}  // namespace

void OnStartButton(StartHost& host) {
  // The button is disabled while the sequence runs; a start that still arrives through the
  // message pump would run a second extraction inside the first.
  if (runState.extracting) return;
  WChar destination[PATH_UNITS];
  host.ReadDestination(destination, PATH_UNITS);
  if (runState.finished) {
    if (runState.aborted) cancelRequested = true;
    host.EndDialog(1);
    return;
  }
  bool elevated = host.ElevatedCopy();
  if (!elevated) host.StoreSavedPath(destination);

  // The error of the step that failed last: the reason the folder cannot be used.
  bool needsElevation = false;
  uint32_t failure = 0;
  if (!host.CreateFolders(destination)) {
    failure = host.LastError();
    if (failure == os::ERR_ACCESS_DENIED || failure == os::ERR_PATH_NOT_FOUND)
      needsElevation = true;
  }
  bool usable = host.MakeCurrentFolder(destination);
  if (!usable) failure = host.LastError();
  if (!usable && failure == os::ERR_ACCESS_DENIED) needsElevation = true;
  if (!elevated && usable) {
    usable = host.CreateProbeFile();
    if (!usable) failure = host.LastError();
    if (!usable && failure == os::ERR_ACCESS_DENIED) needsElevation = true;
  }
  if (usable) {
    StartInformationList(host, destination);
    ExtractionSequence(host);
    return;
  }
  // A drive that does not exist is not a question of rights: no elevated copy for it.
  if (elevated || host.DriveMissing(destination)) needsElevation = false;
  if (needsElevation && host.Relaunch(destination)) {
    host.EndDialog(0);
    return;
  }
  WChar reason[MSG_UNITS], message[2560];
  host.DescribeError(failure, reason, MSG_UNITS);
  FormatString(message, 2560, W("\"%s\"\n%s\n%s"), destination, GetMsg(MSG_FOLDER_NOT_ACCESSIBLE),
               reason);
  if (host.SilentMode() == 0 && !elevated) {
    // Someone is at the dialog: back to it, to choose another folder. The text area is left
    // as it was, the publisher's start text included.
    host.ShowWarning(message);
    host.FocusDestination();
    return;
  }
  StartInformationList(host, destination);
  errorHandler.SetExitCode(EXIT_WARNING);
  host.ShowWarning(message);
  host.CountError();
  host.EndDialog(0);
}

void OnCancelButton(StartHost& host) {
  if (runState.extracting) {
    // The run waits while it asks (the question is modal); Yes raises the flag, and the
    // sequence undoes what the run did and ends in the finished state.
    if (cancelRequested || askingCancel) return;
    askingCancel = true;
    bool yes = host.AskCancel();
    askingCancel = false;
    if (yes) cancelRequested = true;
    return;
  }
  cancelRequested = true;
  host.EndDialog(0);
}

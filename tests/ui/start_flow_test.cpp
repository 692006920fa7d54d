// The start dialog's button sequence against a recording host: the order of the steps, the
// access check with its elevation rules, the closing message and Cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/os.h"
#include "process/run_state.h"
#include "tests/support/test_util.h"
#include "ui/start_flow.h"

namespace {

// Stands in for the dialog and the system. Steps with an effect append a text entry to calls,
// while plain queries answer from the settings without leaving a trace, so a test can compare the
// order of the steps as one string.
class RecordingHost : public StartHost {
 public:
  // Settings of the case.
  bool tempMode = false, elevatedCopy = false, hasScript = true, logStarted = false;
  int silentMode = 0;
  bool driveMissing = false;
  bool windowHidden = false;
  std::string destination = "C:\\Dest";
  // The results that the matching steps return. With relaunchOk false by default, a test that
  // expects a successful relaunch has to ask for it.
  bool foldersOk = true, currentOk = true, probeOk = true, relaunchOk = false, extractOk = true;
  uint32_t foldersError = 0, currentError = 0, probeError = 0;
  // Added to errors inside ExtractArchive, so the sequence sees them appear during the run and not
  // before it.
  unsigned errorsFromExtraction = 0;
  ZIB_EXIT exitCodeFromExtraction = EXIT_OK;
  bool cancelDuringExtraction = false;
  bool startDuringExtraction = false;
  bool cancelAnswer = true;  // the answer to "Cancel the installation?"
  bool failedExtraction = false;
  // What UndoExtraction returns; any value but 0 turns the closing line into an error line.
  unsigned notRestored = 0;

  // What happened.
  std::vector<std::string> calls;
  unsigned errors = 0;
  // Overwritten by each of the three folder steps, even when the step succeeds. After a denied
  // creation and a failed MakeCurrentFolder it holds currentError, no longer foldersError.
  uint32_t lastError = 0;

  bool TempMode() override { return tempMode; }
  bool ElevatedCopy() override { return elevatedCopy; }
  bool HasScript() override { return hasScript; }
  int SilentMode() override { return silentMode; }
  void ReadDestination(WChar* out, size_t size) override {
    CopyString(out, Wide(destination).c_str(), size);
  }
  void EndDialog(int result) override { calls.push_back("end " + std::to_string(result)); }
  void ClearTextArea() override { calls.push_back("clear"); }
  void FocusTextArea() override { calls.push_back("focus"); }
  void FocusDestination() override { calls.push_back("focus destination"); }
  void EnterExtractionLayout() override { calls.push_back("layout"); }
  void EnableStartButton(bool enable) override {
    calls.push_back(enable ? "enable start" : "disable start");
  }
  void SetStartButtonText(unsigned id) override { calls.push_back("button " + std::to_string(id)); }
  void ShowForAbort() override { calls.push_back("show for abort"); }
  bool WindowHidden() override { return windowHidden; }
  // Calls the handler directly, nested inside the sequence that asked for the press, so the
  // entries of the nested call follow "press start" in calls.
  void PressStartButton() override {
    calls.push_back("press start");
    OnStartButton(*this);
  }
  void ShowWarning(const WChar* text) override { calls.push_back("warning " + U8(text)); }
  // An error line is recorded as such but not counted here; the count changes through CountError
  // or the extraction. Any line marks the log as started.
  void AddLogLine(const WChar* text, bool isError) override {
    calls.push_back(std::string(isError ? "error " : "line ") + U8(text));
    logStarted = true;
  }
  unsigned ErrorCount() override { return errors; }
  void CountError() override { ++errors; }
  bool LogStarted() override { return logStarted; }
  void StoreSavedPath(const WChar* d) override { calls.push_back("save " + U8(d)); }
  bool CreateFolders(const WChar*) override {
    calls.push_back("create folders");
    lastError = foldersError;
    return foldersOk;
  }
  bool MakeCurrentFolder(const WChar*) override {
    calls.push_back("make current");
    lastError = currentError;
    return currentOk;
  }
  bool CreateProbeFile() override {
    calls.push_back("probe");
    lastError = probeError;
    return probeOk;
  }
  uint32_t LastError() override { return lastError; }
  void DescribeError(uint32_t error, WChar* out, size_t size) override {
    CopyString(out, Wide("system message " + std::to_string(error)).c_str(), size);
  }
  bool DriveMissing(const WChar*) override { return driveMissing; }
  // A successful relaunch leaves a non-null elevatedProcess in the run state. The host's own
  // address serves for that, since the tests need no real process.
  bool Relaunch(const WChar* d) override {
    calls.push_back("relaunch " + U8(d));
    if (relaunchOk) runState.elevatedProcess = this;
    return relaunchOk;
  }
  void RunPhase(StartPhase phase) override {
    // Indexed by the StartPhase value, so the order of the names must match the order of the
    // enumerators.
    static const char* names[] = {"presetup", "delete", "shortcut", "setup"};
    calls.push_back(std::string("phase ") + names[phase]);
  }
  // The errors and the exit code are set before the nested button presses, so a Cancel or Start
  // arriving here meets the state of a run in progress with its errors already counted.
  bool ExtractArchive() override {
    calls.push_back("extract");
    errors += errorsFromExtraction;
    if (exitCodeFromExtraction != EXIT_OK) errorHandler.SetExitCode(exitCodeFromExtraction);
    if (cancelDuringExtraction) OnCancelButton(*this);
    if (startDuringExtraction) OnStartButton(*this);
    return extractOk;
  }
  bool ExtractionFailed() override { return failedExtraction; }
  unsigned UndoExtraction() override {
    calls.push_back("undo");
    return notRestored;
  }
  void KeepExtraction() override { calls.push_back("keep"); }
  // An id of 0 asks for no message of its own and is recorded as "last entry"; other ids are
  // recorded by their message text.
  void ShowEndStatus(unsigned id, bool complete) override {
    calls.push_back("status " + (id != 0 ? U8(GetMsg(id)) : "last entry") +
                    (complete ? " (full)" : ""));
  }
  // The nested Cancel comes before the answer is given. If the handler asked again, this method
  // would call itself without end, so the handler has to remember that the question is open.
  bool AskCancel() override {
    calls.push_back("ask cancel");
    // A second Cancel while the question is open is not asked again.
    OnCancelButton(*this);
    return cancelAnswer;
  }
  int ExitCode() override { return errorHandler.GetExitCode(); }
};

// A clean run state for each case.
class RunStateScope {
 public:
  RunStateScope() { Reset(); }
  ~RunStateScope() { Reset(); }

 private:
  // Assigning a default RunState clears the flags and the elevatedProcess pointer together. The
  // tests declare this scope before the host, so the host is destroyed first and the pointer to it
  // is then dropped by the destructor.
  static void Reset() { runState = RunState{}; }
};

// Ends each entry with a line feed, so a search text with line feeds between entries also proves
// that nothing came between them.
std::string Join(const std::vector<std::string>& calls) {
  std::string all;
  for (const std::string& call : calls) all += call + "\n";
  return all;
}

}  // namespace

TEST(StartButton, CleanRunInOrder) {
  // In the normal mode the end stays in view with its line and Close; the silent modes close
  // at once, and so does a run whose Setup program (waited for) hid the window.
  struct Case {
    int silentMode;
    bool windowHidden;
    const char* end;
    bool finished;
  };
  // The first row is the one that stays open: silent mode 0 with a visible window. Hiding the
  // window or using mode 1 or 2 replaces the closing steps with "end 1".
  const Case cases[] = {
      {0, false, "line Finished without errors\nstatus last entry (full)\nbutton 144\nfocus\n",
       true},
      {0, true, "end 1\n", false},
      {1, false, "end 1\n", false},
      {2, false, "end 1\n", false},
  };
  for (const Case& c : cases) {
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    host.silentMode = c.silentMode;
    host.windowHidden = c.windowHidden;
    host.destination = "C:\\My Apps";
    OnStartButton(host);
    // The complete list is compared, so an extra step fails as surely as a missing one. The
    // destination is saved before the folder is tried, and the layout changes only after the probe
    // has succeeded.
    EXPECT_EQ(Join(host.calls),
              "save C:\\My Apps\n"
              "create folders\nmake current\nprobe\n"
              "clear\nfocus\n"
              "line Extracting files to \"C:\\My Apps\" folder\n"
              "layout\nphase presetup\nphase delete\nextract\nkeep\nphase shortcut\n"
              "phase setup\nenable start\n" +
                  std::string(c.end))
        << c.silentMode;
    // Must be false however the run ended, or a later press would be taken for one during a run.
    EXPECT_FALSE(runState.extracting);
    EXPECT_EQ(runState.finished, c.finished);
    // In the other rows the dialog has already ended, so there is no Close button left to press.
    if (!c.finished) continue;
    // Close ends the dialog; the run's exit code stands.
    host.calls.clear();
    // With finished set, the same handler takes the button as Close: it ends the dialog and starts
    // no second run. That does not count as a cancel, so cancelRequested stays false.
    OnStartButton(host);
    EXPECT_EQ(Join(host.calls), "end 1\n");
    EXPECT_FALSE(cancelRequested);
  }
}

TEST(StartButton, ErrorsKeepTheDialogOpenWithTheClosingMessage) {
  struct Case {
    ZIB_EXIT code;
    const char* message;
  };
  // The exit code picks the closing message: corrupt data and failed creation have their own
  // texts, and EXIT_WARNING gets the general one.
  const Case cases[] = {
      {EXIT_CORRUPT, "Some installation files are corrupt."},
      {EXIT_CREATE_ERROR, "Some files could not be created."},
      {EXIT_WARNING, "Errors encountered while performing the operation"},
  };
  for (const Case& c : cases) {
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    // The count keeps the dialog open and leaves out the setup phase, while the exit code below
    // picks the text. The shortcut phase still runs, because the extraction itself neither failed
    // nor was aborted.
    host.errorsFromExtraction = 2;
    host.exitCodeFromExtraction = c.code;
    OnStartButton(host);
    std::string all = Join(host.calls);
    // No setup phase after errors; "Close" and the message; the dialog stays.
    EXPECT_NE(
        all.find("extract\nkeep\nphase shortcut\nenable start\nstatus Done, with errors (full)\n"
                 "button 144\nwarning " +
                 std::string(c.message)),
        std::string::npos)
        << c.code << "\n"
        << all;
    // Relies on "end " occurring in no other entry of this run; an EndDialog call with any result
    // would be found.
    EXPECT_EQ(all.find("end "), std::string::npos) << all;
    EXPECT_TRUE(runState.finished);

    // The next press only ends the dialog.
    host.calls.clear();
    OnStartButton(host);
    EXPECT_EQ(Join(host.calls), "end 1\n");
    EXPECT_FALSE(cancelRequested);
  }
}

TEST(StartButton, LaterRunsKeepTheListWhenErrorsWereCounted) {
  SinkScope sinkScope;
  RunStateScope stateScope;
  RecordingHost host;
  // An error counted before the press means the list already holds something to read. The sequence
  // then goes from the probe straight to the focus, without the "clear" that a clean run has
  // between them.
  host.errors = 1;
  OnStartButton(host);
  EXPECT_EQ(Join(host.calls).find("clear"), std::string::npos) << Join(host.calls);
  EXPECT_NE(Join(host.calls).find("probe\nfocus\nline Extracting"), std::string::npos);
}

TEST(StartButton, TempModeLine) {
  SinkScope sinkScope;
  RunStateScope stateScope;
  RecordingHost host;
  host.tempMode = true;
  OnStartButton(host);
  // In this mode the line names no path, although the host still has a destination. The line feeds
  // around it pin the whole entry.
  EXPECT_NE(Join(host.calls).find("\nline Extracting files to temporary folder\n"),
            std::string::npos);
}

// Follows the three folder steps through their failures. A denied access or a missing path leads
// to a relaunch attempt; other errors, a missing drive or an elevated copy lead straight to the
// message. A failed creation counts only if the folder cannot be made current either: the "folder
// usable" row has creation denied and still ends with 1.
TEST(StartButton, AccessCheck) {
  struct Case {
    const char* name;
    bool elevatedCopy;
    bool foldersOk;
    uint32_t foldersError;
    bool currentOk;
    uint32_t currentError;
    bool probeOk;
    uint32_t probeError;
    bool relaunchOk;
    bool driveMissing;
    bool expectRelaunch;
    const char* expectedEnd;  // the last call
    bool expectMessage;       // with the system's message for the error of the last step
  };
  const uint32_t denied = os::ERR_ACCESS_DENIED, notFound = os::ERR_PATH_NOT_FOUND;
  // Stands for an error that is neither of the two above and so must not cause a relaunch.
  const uint32_t otherError = 87;
  const Case cases[] = {
      {"creation denied, relaunched", false, false, denied, false, 2, false, 0, true, false, true,
       "end 0", false},
      {"path not found, relaunch refused", false, false, notFound, false, 3, false, 0, false, false,
       true, "end 0", true},
      {"drive missing: no relaunch", false, false, notFound, false, 3, false, 0, true, true, false,
       "end 0", true},
      {"other creation error and not current", false, false, otherError, false, otherError, false,
       0, false, false, false, "end 0", true},
      {"current folder denied", false, true, 0, false, denied, false, 0, true, false, true, "end 0",
       false},
      {"probe denied", false, true, 0, true, 0, false, denied, true, false, true, "end 0", false},
      {"probe failed otherwise", false, true, 0, true, 0, false, otherError, false, false, false,
       "end 0", true},
      {"creation failed but folder usable", false, false, denied, true, 0, true, 0, false, false,
       false, "end 1", false},
      {"elevated copy never probes nor relaunches", true, false, denied, false, denied, false, 0,
       true, false, false, "end 0", true},
  };
  for (const Case& c : cases) {
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    host.elevatedCopy = c.elevatedCopy;
    host.foldersOk = c.foldersOk;
    host.foldersError = c.foldersError;
    host.currentOk = c.currentOk;
    host.currentError = c.currentError;
    host.probeOk = c.probeOk;
    host.probeError = c.probeError;
    host.relaunchOk = c.relaunchOk;
    host.driveMissing = c.driveMissing;
    // Silent mode has no dialog to return to, so an inaccessible folder ends the run with result 0
    // and the last call can be compared.
    host.silentMode = 1;  // the run ends at the message (the normal mode: below)
    OnStartButton(host);
    std::string all = Join(host.calls);
    EXPECT_EQ(all.find("relaunch") != std::string::npos, c.expectRelaunch) << c.name << "\n" << all;
    EXPECT_EQ(host.calls.back(), c.expectedEnd) << c.name << "\n" << all;
    // The message gives the error of the step that failed last, not the first one. In the second
    // row creation fails with notFound, but the expected text ends with the 3 from making the
    // folder current. The probe's error counts only when the folder could be made current.
    uint32_t reason = c.elevatedCopy || !c.currentOk ? c.currentError : c.probeError;
    bool message = all.find("warning \"C:\\Dest\"\nfolder is not accessible\nsystem message " +
                            std::to_string(reason) + "\n") != std::string::npos;
    // Without a window to go back to, the list holds the destination's line before it.
    EXPECT_EQ(all.find("line Extracting files to C:\\Dest folder\nwarning") != std::string::npos,
              c.expectMessage)
        << c.name << "\n"
        << all;
    // Compared in both directions: a row that was relaunched, or that found the folder usable,
    // must show no warning.
    EXPECT_EQ(message, c.expectMessage) << c.name << "\n" << all;
    // An inaccessible folder in silent mode is one counted error with the warning exit code. A
    // successful relaunch leaves both untouched, as the new process takes over the work.
    EXPECT_EQ(errorHandler.GetExitCode(), c.expectMessage ? EXIT_WARNING : EXIT_OK) << c.name;
    EXPECT_EQ(host.errors, c.expectMessage ? 1u : 0u) << c.name;
    // An elevated copy must not store the destination.
    EXPECT_EQ(all.find("save ") != std::string::npos, !c.elevatedCopy) << c.name;
    // The probe file is tried only in a folder that could be made current, and not by an elevated
    // copy.
    EXPECT_EQ(all.find("probe") != std::string::npos, !c.elevatedCopy && c.currentOk) << c.name;
  }
}

// In the normal mode an inaccessible folder leads back to the start dialog with nothing
// counted, and a second press with a usable folder runs as usual.
TEST(StartButton, NormalModeReturnsToTheDialogAfterAnInaccessibleFolder) {
  SinkScope sinkScope;
  RunStateScope stateScope;
  RecordingHost host;
  // Error 87 does not lead to a relaunch, so the sequence goes straight to the message after the
  // second step fails.
  host.foldersOk = host.currentOk = false;
  host.foldersError = host.currentError = 87;
  OnStartButton(host);
  std::string all = Join(host.calls);
  EXPECT_EQ(all,
            "save C:\\Dest\ncreate folders\nmake current\n"
            "warning \"C:\\Dest\"\nfolder is not accessible\nsystem message 87\n"
            "focus destination\n");  // the text area untouched: no line, nothing cleared
  EXPECT_EQ(all.find("end "), std::string::npos) << all;
  // Neither the exit code nor the count may change here. The user can pick another folder, and a
  // leftover error would make the next run close with an error message and keep its setup phase
  // from running.
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_OK);
  EXPECT_EQ(host.errors, 0u);

  host.calls.clear();
  // The same host and run state are used again, so this press also shows that the first attempt
  // left neither the extracting nor the finished state behind.
  host.foldersOk = host.currentOk = true;
  OnStartButton(host);
  EXPECT_NE(Join(host.calls).find("extract"), std::string::npos);
  EXPECT_NE(Join(host.calls).find("line Finished without errors"), std::string::npos)
      << Join(host.calls);
}

TEST(StartButton, SetupLeftOutAfterARelaunchedCopy) {
  SinkScope sinkScope;
  RunStateScope stateScope;
  RecordingHost host;
  // The state that Relaunch leaves after a success. Any non-null pointer will do, and the host's
  // address is at hand.
  runState.elevatedProcess = &host;
  OnStartButton(host);
  EXPECT_EQ(Join(host.calls).find("phase setup"), std::string::npos);
}

// An extraction that returns false aborts the run, which differs from one that reports
// ExtractionFailed: there is no undo step in the expected order, the window is shown, and the
// shortcut phase is left out. Without errors the sequence then presses its own button.
TEST(StartButton, AbortFinish) {
  struct Case {
    const char* name;
    bool hasScript, logStartedBefore;
    unsigned errorsBefore;
    bool expectPress;
  };
  // The first information line starts the log, so only the error count decides here.
  const Case cases[] = {
      {"no errors: ends at once", true, false, 0, true},
      {"errors: stays open with the list", true, false, 1, false},
  };
  for (const Case& c : cases) {
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    host.hasScript = c.hasScript;
    host.errors = c.errorsBefore;
    host.extractOk = false;
    OnStartButton(host);
    std::string all = Join(host.calls);
    EXPECT_NE(all.find("extract\nshow for abort\n"), std::string::npos) << c.name << "\n" << all;
    EXPECT_EQ(all.find("phase shortcut"), std::string::npos) << c.name;
    // Both flags must be set before the sequence presses the button: the nested press ends the
    // dialog only because it finds the run finished.
    EXPECT_TRUE(runState.finished && runState.aborted) << c.name;
    EXPECT_FALSE(runState.extracting) << c.name;
    EXPECT_EQ(all.find("press start\nend 1\n") != std::string::npos, c.expectPress)
        << c.name << "\n"
        << all;
    // Set only on the path that closes by itself. With errors the dialog waits for the user, and
    // the flag stays false.
    EXPECT_EQ(cancelRequested, c.expectPress) << c.name;
  }
}

TEST(CancelButton, BeforeAndDuringExtraction) {
  {
    // With no run in progress there is nothing to undo, so Cancel sets the flag and ends the
    // dialog with 0 without asking.
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    OnCancelButton(host);
    EXPECT_TRUE(cancelRequested);
    EXPECT_EQ(Join(host.calls), "end 0\n");
  }
  // During the extraction Cancel asks once (a second Cancel meanwhile is not asked again).
  // Yes: the run is undone, neither shortcut nor setup follow, and the dialog stays in the
  // finished state with the line that says what became of the destination, errors counted or
  // not; nothing could be put back: the line says so, as an error line. No: the run goes on.
  struct Case {
    bool answer;
    unsigned errors, notRestored;
    const char* expected;
  } cases[] = {
      {true, 0, 0,
       "extract\nask cancel\nundo\nline Cancelled: nothing was changed\nenable start\n"
       "status Cancelled\nbutton 144\nfocus\n"},
      {true, 1, 0,
       "extract\nask cancel\nundo\nline Cancelled: nothing was changed\nenable start\n"
       "status Cancelled\nbutton 144\nfocus\n"},
      {true, 0, 2,
       "extract\nask cancel\nundo\nerror Cancelled: the files named above could not be put "
       "back as they were\nenable start\nstatus Cancelled\nbutton 144\nfocus\n"},
      {false, 0, 0,
       "extract\nask cancel\nkeep\nphase shortcut\nphase setup\nenable start\n"
       "line Finished without errors\n"},
  };
  for (const Case& c : cases) {
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    // Cancel arrives inside ExtractArchive, which still returns true here. The sequence must
    // therefore look at the cancel state after the extraction and not only at its result.
    host.cancelDuringExtraction = true;
    host.cancelAnswer = c.answer;
    host.errorsFromExtraction = c.errors;
    host.notRestored = c.notRestored;
    OnStartButton(host);
    std::string all = Join(host.calls);
    // The entries must follow each other directly. "ask cancel" followed at once by "undo" or
    // "keep" also shows that the nested second Cancel asked nothing.
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    // The second row has an error counted, yet a cancelled run closes without a message box; the
    // line in the list is enough.
    EXPECT_EQ(all.find("warning"), std::string::npos) << all;
    EXPECT_EQ(cancelRequested, c.answer);
    EXPECT_TRUE(runState.finished);
    EXPECT_EQ(all.find("end "), std::string::npos) << all;
    // Close, then: the dialog ends.
    host.calls.clear();
    // Close after a cancelled run gives 1, the same as after a completed one; the 0 belongs to a
    // Cancel before the run.
    OnStartButton(host);
    EXPECT_EQ(Join(host.calls), "end 1\n");
  }
}

TEST(StartButton, AFailedExtractionIsUndoneAndClosesWithItsMessage) {
  for (unsigned notRestored : {0u, 1u}) {
    SinkScope sinkScope;
    RunStateScope stateScope;
    RecordingHost host;
    // ExtractArchive still returns true, so the failure is learned from ExtractionFailed
    // afterwards. That leads to the undo, where a false return would have led to the abort path.
    host.failedExtraction = true;
    host.errorsFromExtraction = 1;
    host.exitCodeFromExtraction = EXIT_WRITE_ERROR;
    host.notRestored = notRestored;
    OnStartButton(host);
    std::string all = Join(host.calls);
    std::string line = notRestored == 0
                           ? "line The installation failed: nothing was changed\n"
                           : "error The installation failed: the files named above could not "
                             "be put back as they were\n";
    // The undo comes before the line, since its count decides the wording. Unlike a cancelled run,
    // a failed one also shows the closing message, here the general one for EXIT_WRITE_ERROR.
    EXPECT_NE(all.find("extract\nundo\n" + line +
                       "enable start\nstatus Failed\nbutton 144\nwarning Errors "
                       "encountered"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("phase shortcut"), std::string::npos) << all;
    EXPECT_TRUE(runState.finished);
  }
}

TEST(StartButton, IgnoredWhileTheSequenceRuns) {
  SinkScope sinkScope;
  RunStateScope stateScope;
  RecordingHost host;
  // The second press comes from inside ExtractArchive, while extracting is set. Without the check
  // for a running sequence, it would start another extraction from within the first.
  host.startDuringExtraction = true;
  OnStartButton(host);
  std::string all = Join(host.calls);
  size_t extracts = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const std::string& call : host.calls) extracts += call == "extract";
  EXPECT_EQ(extracts, 1u) << all;
  EXPECT_TRUE(runState.finished) << all;
}

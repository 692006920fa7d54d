// What both starts share: WindowStartHost, the start button's host over the start dialog and
// the rest of the module (the engine's ExtractUi, the run's journal, the access checks, the
// relaunch), and RunStartSetup, the one set-up sequence after the load phase. The dialog
// (ui/start_dialog_win32.cpp) uses them over its window; the start without a window
// (ui/start_windowless_win32.cpp) overrides what it cannot do without one.
#pragma once

#include <windows.h>

#include "engine/extract.h"
#include "script/script_executor.h"
#include "ui/start_flow.h"

// Starts the elevated copy for destination; true when it was started (the dialog then ends).
// Installed by start-up; without it no relaunch is tried.
// Not in process/: a hook that run/ installs so that ui/ need not include run/.
using RelaunchFunction = bool (*)(const wchar_t* destination);
extern RelaunchFunction relaunchHandler;

// A question the unattended mode (-sq) answered without asking: its line in the list.
void NoteUnattended(unsigned messageId, const WChar* name = nullptr);

// The files the run put in place (none after it was undone).
unsigned FilesExtracted();

class WindowStartHost : public StartHost {
 public:
  explicit WindowStartHost(HWND dialog) : dialog(dialog) {}

  bool TempMode() override;
  bool ElevatedCopy() override;
  bool HasScript() override;
  int SilentMode() override;

  void ReadDestination(WChar* out, size_t size) override;
  void EndDialog(int result) override;
  void ClearTextArea() override;
  void FocusTextArea() override;
  void FocusDestination() override;
  void EnterExtractionLayout() override;
  void EnableStartButton(bool enable) override;
  void SetStartButtonText(unsigned messageId) override;
  void ShowForAbort() override;
  bool WindowHidden() override;
  void PressStartButton() override;
  void ShowWarning(const WChar* text) override;

  void AddLogLine(const WChar* text, bool isError) override;
  unsigned ErrorCount() override;
  void CountError() override;
  bool LogStarted() override;

  void StoreSavedPath(const WChar* destination) override;
  bool CreateFolders(const WChar* destination) override;
  bool MakeCurrentFolder(const WChar* destination) override;
  bool CreateProbeFile() override;
  uint32_t LastError() override;
  void DescribeError(uint32_t error, WChar* out, size_t size) override;
  bool DriveMissing(const WChar* destination) override;
  bool Relaunch(const WChar* destination) override;
  void RunPhase(StartPhase phase) override;
  bool ExtractArchive() override;
  bool ExtractionFailed() override;
  unsigned UndoExtraction() override;
  void KeepExtraction() override;
  void ShowEndStatus(unsigned messageId, bool complete) override;
  bool AskCancel() override;
  int ExitCode() override;

  // The set-up's steps (RunStartSetup).
  // Runs a phase of the script with this start's script host.
  virtual void RunScript(PhaseCode phase);
  // After the dialog phase: the start text, else the help text when it was wanted.
  virtual void ShowStartView();
  // The license dialog, when the script has a License; false when it was declined.
  virtual bool AcceptLicense();
  // The destination field disabled, and Browse with it when browseToo.
  virtual void LockDestination(bool browseToo);
  // The start button pressed by the set-up (the silent modes).
  virtual void StartAtOnce();

 protected:
  HWND dialog;

 private:
  EngineCode runCode = ER_OK;
};

// The set-up after the load phase, for both starts: the dialog phase, the start view, the
// license, the prepare phase, the destination locked for silent mode 2 and the temporary mode,
// the start in the silent modes, and "Close" after an aborted start.
void RunStartSetup(WindowStartHost& host);

// The start dialog's buttons as a portable sequence: the start button (first information line,
// saved destination, access check, elevation, the extraction sequence and its closing message,
// the finished state) and Cancel. StartHost is what the sequence needs from the window, the
// script and the system; the Win32 dialog implements it and the native tests record its calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

// The script phases the start button runs, in their order.
enum StartPhase { START_PRESETUP, START_DELETE, START_SHORTCUT, START_SETUP };

class StartHost {
 public:
  virtual ~StartHost() = default;

  // Settings.
  virtual bool TempMode() = 0;
  virtual bool ElevatedCopy() = 0;
  virtual bool HasScript() = 0;
  virtual int SilentMode() = 0;

  // The window.
  virtual void ReadDestination(WChar* out, size_t size) = 0;
  virtual void EndDialog(int result) = 0;
  virtual void ClearTextArea() = 0;
  virtual void FocusTextArea() = 0;
  virtual void FocusDestination() = 0;
  // Browse and the destination field hidden, the start button disabled, the line shown, the
  // label emptied for file names.
  virtual void EnterExtractionLayout() = 0;
  virtual void EnableStartButton(bool enable) = 0;
  virtual void SetStartButtonText(unsigned messageId) = 0;
  // The abort finish: the window shown even in silent mode 1, Cancel disabled.
  virtual void ShowForAbort() = 0;
  // Whether the window is hidden: a Setup program the run waited for hides it, and then has
  // the run's last view.
  virtual bool WindowHidden() = 0;
  virtual void PressStartButton() = 0;
  // A message box with caption 150 and a warning icon.
  virtual void ShowWarning(const WChar* text) = 0;

  // The information list.
  virtual void AddLogLine(const WChar* text, bool isError) = 0;
  virtual unsigned ErrorCount() = 0;
  virtual void CountError() = 0;
  virtual bool LogStarted() = 0;

  // The rest of the module.
  virtual void StoreSavedPath(const WChar* destination) = 0;
  virtual bool CreateFolders(const WChar* destination) = 0;
  virtual bool MakeCurrentFolder(const WChar* destination) = 0;
  virtual bool CreateProbeFile() = 0;
  virtual uint32_t LastError() = 0;
  // The system's message for an error of LastError, for the user.
  virtual void DescribeError(uint32_t error, WChar* out, size_t size) = 0;
  // Whether the destination's drive (or network share) does not exist.
  virtual bool DriveMissing(const WChar* destination) = 0;
  virtual bool Relaunch(const WChar* destination) = 0;
  virtual void RunPhase(StartPhase phase) = 0;
  // Stores the extraction options and runs the extraction; false when the set-up failed (out
  // of memory, or unwound by the error handler), which leads to the abort finish.
  virtual bool ExtractArchive() = 0;
  // Whether the extraction was stopped by an unrecoverable failure (a write, a read, memory).
  virtual bool ExtractionFailed() = 0;
  // Undoes the extraction (the run's journal, and the destination's folders that the start
  // button created): each path that could not be put back as it was gets an error line.
  // Gives their number.
  virtual unsigned UndoExtraction() = 0;
  // Lets the extraction stand: the old files it replaced, kept until now, are deleted.
  virtual void KeepExtraction() = 0;
  // "Cancel the installation?" while the run goes on; true for Yes.
  virtual bool AskCancel() = 0;
  // The status line's last state (a string-table text; 0 keeps the last entry it names) once
  // the run is over; the progress bar full when complete.
  virtual void ShowEndStatus(unsigned messageId, bool complete) = 0;
  virtual int ExitCode() = 0;
};

void OnStartButton(StartHost& host);
void OnCancelButton(StartHost& host);

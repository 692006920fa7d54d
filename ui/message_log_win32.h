// The information list of the start dialog and the engine's ways to speak through the window:
// MessageLog (bold dark-red error lines in the rich-edit control ID_INFO_LIST), the status line
// (ID_STATUS_LABEL), the progress bar (ID_PROGRESS) and the one-message pump that keeps Cancel
// working while the extraction runs on the window's own thread. Without a window (silent mode 1
// before the start dialog is made) the lines are held, and the status and the progress
// remembered, for the dialog made later; nothing is drawn.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/error.h"
#include "res/resource.h"

class MessageLog : public InfoSink {
 public:
  // The start dialog whose controls receive the lines, the status and the progress.
  void Attach(HWND dialog) { window = dialog; }
  HWND Window() const { return window; }

  // Appends text and CR LF; an error line is bold and dark red. The first line replaces the
  // start text. Without a window the line is held (and dropped when no memory is left for it).
  void AddLogLine(const wchar_t* text, bool isError);
  // Into the window attached now: the lines held while there was none, in their order.
  void ShowHeldLines();
  // format null: only counted; empty: nothing; otherwise formatted, added as an error line and
  // counted.
  void AddErrorLine(const wchar_t* format, ...);

  bool logStarted = false;
  // Called once before the first line, to take the start text's view away.
  void (*destroyStartView)() = nullptr;
  // Makes ready what a dialog needs (the window controls) when a prompt is raised while there
  // is no window.
  void (*prepareWindows)() = nullptr;
  // The owner of a prompt or message box: the window, or none (the window controls made ready
  // first).
  HWND PromptOwner();
  // Whether the run answers its questions itself, as the unattended mode (-sq) does: with -sq,
  // and in a run without a window (silent mode 1) where no window can be made (no display),
  // found at its first question, after which the whole run is unattended (noWindowError).
  bool Unattended();
  // The error that kept a window from being made, once Unattended found there is none; 0 else.
  unsigned long noWindowError = 0;
  // The lines held without a window, in their order.
  void ForEachHeldLine(void (*each)(const wchar_t* text, bool isError, void* context),
                       void* context) const;

 protected:
  void WriteErrorLine(const WChar* text) override { AddLogLine(text, true); }
  void WriteNoticeLine(const WChar* text) override { AddLogLine(text, false); }
  bool AskRetry(const WChar* text, const WChar* caption) override;

 private:
  HWND window = nullptr;
  bool windowsProbed = false;
  bool replaying = false;  // ShowHeldLines: the lines are in the log file already
  // Lines held without a window: each is a kind unit ('E' error, 'P' plain), the text and a
  // terminator.
  wchar_t* held = nullptr;
  size_t heldUnits = 0, heldCapacity = 0;
};

// Not in process/: the start dialog's list, which only ui/ uses.
extern MessageLog messageLog;

// Handles at most one pending window message; never waits.
void PumpMessage();
// "Extracting %s" in the status line and the pending messages handled, each at most about 30
// times a second (calls in between skip them); false once Cancel was pressed.
bool ShowStatus(const wchar_t* name);
// The progress bar at PercentOf(position, total) when that changed, and the pending messages
// handled at the same pace as ShowStatus.
void SetProgress(uint64_t position, uint64_t total);
// Into the window attached now: the status line and the progress remembered while there was
// none.
void ShowHeldProgress();
// "Extracting %s" for name at once, whatever the pace: the entry a prompt asks about.
void ShowStatusNow(const wchar_t* name);
// At the end of the extraction: the last entry ShowStatus named, when the pace left it undrawn
// (a fast run would otherwise leave the first entry in the label).
void ShowLastStatus();
// The status line's last state after the run (text as it is; null keeps the last entry), the
// bar full when complete.
void ShowEndStatus(const wchar_t* text, bool complete);

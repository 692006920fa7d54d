// The run state of the start dialog, one record: the start button's work under way, the
// finished state with the "Close" button, an aborted extraction set-up, which start was taken,
// and the elevated copy to wait for. Written by the start button's sequence (ui/start_flow.cpp),
// the starts (ui/start_dialog_win32.cpp, ui/start_windowless_win32.cpp) and the relaunch
// (run/relaunch_win32.cpp); read by the start dialog and shutdown. The cancel flag cancelRequested
// lives with the error handler (platform/error.h), which reads it below this layer.
#pragma once

#include "platform/wide.h"

struct RunState {
  // The start button's work is under way.
  bool extracting = false;
  // The start button now ends the dialog ("Close").
  bool finished = false;
  // The extraction set-up was ended by the error handler or by lack of memory, or there is no
  // archive: the dialog offers only Close.
  bool aborted = false;
  // The module holds no archive.
  bool archiveMissing = false;
  // Silent mode 1 ran the set-up and the start button without a window
  // (ui/start_windowless_win32.cpp); a dialog made later shows the state the run left.
  bool ranWithoutWindow = false;
  // The start dialog was ended. A dialog ended while it was being set up must never appear,
  // though some dialog managers still show it once before they destroy it.
  bool dialogEnded = false;
  // Process handle of the elevated copy, or null.
  void* elevatedProcess = nullptr;
};
extern RunState runState;

// The start dialog's texts while it has no window. In silent mode 1 the dialog is made only
// when it must be shown (ui/start_windowless_win32.cpp); until then the script's Title, Path and
// TempMode write here (script/*_win32.cpp), the start button reads the destination, and a
// dialog made at the end of the run takes both.
struct WindowlessStart {
  bool active = false;
  WChar destination[PATH_UNITS] = {};
  // Path gave the destination: the field's drop-down list holds the script's path as well.
  bool destinationFromScript = false;
  bool hasTitle = false;
  WChar title[LINE_UNITS] = {};
  // Chosen after the load phase (no line in the list, the normal mode): the help text is shown
  // when there is no start text.
  bool helpWanted = false;
};
extern WindowlessStart windowlessStart;

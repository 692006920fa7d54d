// The run state of the start dialog: the start button's work under way, the finished state
// with the "Close" button, an aborted extraction set-up, and the elevated copy to wait for.
// Written by the start button's sequence (ui/start_flow.cpp) and the relaunch
// (run/relaunch.cpp); read by the start dialog and shutdown. The cancel flag cancelRequested
// lives with the error handler (platform/error.h), which reads it below this layer.
#pragma once

#include "platform/wide.h"

extern bool extracting;
extern bool finished;
extern bool aborted;
// Process handle of the elevated copy, or null.
extern void* elevatedProcess;

// The start dialog's texts while it has no window. In silent mode 1 the dialog is made only
// when it must be shown (ui/start_dialog_win32.cpp); until then the script's Title, Path and
// TempMode write here (script/*_win32.cpp), the start button reads the destination, and a
// dialog made at the end of the run takes both.
struct WindowlessStart {
  bool active = false;
  WChar destination[PATH_UNITS] = {};
  // Path gave the destination: the field's drop-down list holds the script's path as well.
  bool destinationFromScript = false;
  bool hasTitle = false;
  WChar title[LINE_UNITS] = {};
};
extern WindowlessStart windowlessStart;

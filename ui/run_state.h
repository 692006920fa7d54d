// The run state of the start dialog, process-wide and read by shutdown: the start button's work
// under way, the finished state with the "Close" button, an aborted extraction set-up, and the
// elevated copy to wait for. The shared cancel flag cancelRequested is in platform/error.h.
#pragma once

extern bool extracting;
extern bool finished;
extern bool aborted;
// Process handle of the elevated copy, or null.
extern void* elevatedProcess;

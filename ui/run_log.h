// The run's log file (-log): the information list, the options the run used, the answers of
// the unattended mode and the final exit code, as UTF-8 lines, each with its local time. The
// file is opened once at start-up (a relative name is taken against the folder the module was
// started in) and written line by line, so that it holds what happened even when the process
// ends early.
#pragma once

#include <cstddef>

#include "platform/os.h"
#include "platform/wide.h"

struct LogTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The local time now (the system clock).
LogTime LocalLogTime();

class RunLog {
 public:
  ~RunLog() { Close(); }
  // Creates path, or empties the file there; false when it cannot be written.
  bool Open(const WChar* path);
  bool IsOpen() const { return handle != os::INVALID_HANDLE; }
  // "YYYY-MM-DD HH:MM:SS.mmm KIND text" and CR LF; KIND is "error" or "info". Line breaks in
  // text become " / ", so that each line of the list is one line of the file.
  void Line(const WChar* text, bool isError, const LogTime& time);
  void Line(const WChar* text, bool isError = false) { Line(text, isError, LocalLogTime()); }
  void Close();

 private:
  os::Handle handle = os::INVALID_HANDLE;
};

// Not in process/: ui/ writes it; run/, above ui/, opens it, ends it with the exit code.
extern RunLog runLog;

struct SfxOptions;
// The options the run goes with, for the log: the silent mode, the unattended mode, how an
// existing file is treated, update and freshen, the temporary mode and the setup program, as
// "silent mode 1, unattended, overwrite: ask, ..." into out (outSize units).
void DescribeRunOptions(const SfxOptions& options, WChar* out, size_t outSize);

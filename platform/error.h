// The error handler: the process exit code with its merge rule, the reports that become
// counted error lines of the information list, the string table lookup GetMsg, and the stop
// that ends an extraction after an unrecoverable failure (StopScope).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "message_ids.h"  // MessageId: generated from res/messages.txt
#include "platform/wide.h"

// Process exit codes.
enum ZIB_EXIT : int {
  EXIT_OK = 0,
  EXIT_WARNING = 1,
  EXIT_FATAL = 2,
  EXIT_CORRUPT = 3,
  EXIT_WRITE_ERROR = 5,
  EXIT_OPEN_ERROR = 6,
  EXIT_ENGINE_10 = 7,
  EXIT_NO_MEMORY = 8,
  EXIT_CREATE_ERROR = 9,
  EXIT_USER_BREAK = 255,
};

// Raised by Cancel (and by prompts answered with Cancel); read by the engine, the decoders and
// Report, which adds nothing while it is set.
// Not in process/: the engine and the decoders read it, and they reach only platform/.
extern bool cancelRequested;

// Where error lines go: the information list of the start dialog, a console, or a test
// recorder. errorCount counts every line added.
class InfoSink {
 public:
  virtual ~InfoSink() = default;
  void AddErrorLine(const WChar* text) {
    ++errorCount;
    WriteErrorLine(text);
  }
  // A line that tells what the run did about something (a name it had to change), not an
  // error: it is not counted, so it neither keeps a silent run's window open nor stops Setup.
  void AddNoticeLine(const WChar* text) { WriteNoticeLine(text); }
  // A question with Retry and Cancel; true for Retry. Without a user there is no retry.
  virtual bool AskRetry(const WChar* /*text*/, const WChar* /*caption*/) { return false; }
  unsigned errorCount = 0;

 protected:
  virtual void WriteErrorLine(const WChar* text) = 0;
  virtual void WriteNoticeLine(const WChar* text) { WriteErrorLine(text); }
};

// Translation of a string-table text in place (buffer of capacity units); installed by the
// localization when a messages section was loaded.
using MessageTranslator = void (*)(WChar* text, size_t capacity);

constexpr size_t REPORT_UNITS = 4096;

// How the process ends after a failure that no StopScope takes (see RaiseExit).
using UnscopedExitHandler = void (*)(ZIB_EXIT code);

// What a StopScope's owner keeps of the failure that stopped it (an extraction run's record
// holds one): whether it happened and its exit code. The owner asks it, not the handler.
struct StopRecord {
  bool stopped;
  ZIB_EXIT exitCode;
};

// An unrecoverable failure (RaiseExit: a read, write, seek or close failure of a file,
// memory exhausted, the password protection failing) records its exit code and raises the
// stop, in the handler and in the StopRecord of the innermost scope. The failing operation
// then returns a harmless value that says it failed (File's reads and writes return it), later
// reads and writes of any File fail at once and reports add no line; the caller that sees the
// failure returns a code that says so, and its callers wind down by ordinary returns, their
// destructors removing a partial output file and wiping keys. No further failure is recorded
// once the stop is raised.
class ErrorHandler {
 public:
  void SetExitCode(ZIB_EXIT code);
  // Records code and raises the stop inside a StopScope; outside every scope nothing could
  // wind down, and the process ends with the recorded code.
  void RaiseExit(ZIB_EXIT code);
  void Exit(ZIB_EXIT code) { RaiseExit(code); }
  // Records code and ends the process at once (the unscoped exit handler, then std::exit with
  // the recorded code), for a failure that no caller could see (a plain new finding no memory).
  [[noreturn]] void EndProcess(ZIB_EXIT code);
  ZIB_EXIT GetExitCode() const { return exitCode; }
  bool Stopped() const { return stopped; }
  void SetUnscopedExitHandler(UnscopedExitHandler handler) { unscopedExit = handler; }

  void Report(const WChar* format, ...);
  // As Report, as a notice line that is not counted as an error.
  void Notice(const WChar* format, ...);
  void ReportText(const WChar* format, ...);

  void OpenErrorMsg(const WChar* name);
  void CreateErrorMsg(const WChar* name);
  void WriteErrorMsg(const WChar* name);
  void ReadError(const WChar* name);
  void WriteError(const WChar* name);
  void CloseError(const WChar* name);
  void SeekError(const WChar* name);
  void NoMemoryMessage();
  void MemoryError();
  bool AskWriteRetry(const WChar* name);

  void SetSink(InfoSink* newSink) { sink = newSink; }
  InfoSink* GetSink() const { return sink; }
  // Back to the state at process start (tests run several scenarios in one process).
  void ResetForTest() {
    exitCode = EXIT_OK;
    stopped = false;
    stopRecord = nullptr;
  }

 private:
  friend class StopScope;
  // Formats a report into reportBuffer and adds it to the sink as an error or a notice line
  // (nothing once cancelled or stopped); the system's last error survives it.
  void AddLine(bool notice, const WChar* format, va_list args);

  ZIB_EXIT exitCode = EXIT_OK;
  bool stopped = false;
  unsigned openScopes = 0;
  StopRecord* stopRecord = nullptr;  // the innermost scope's, if it keeps one
  UnscopedExitHandler unscopedExit = nullptr;
  InfoSink* sink = nullptr;
  WChar reportBuffer[REPORT_UNITS] = {};
};

// Not in process/: File, the engine and the decoders report to it; they reach only platform/.
extern ErrorHandler errorHandler;

// Where an unrecoverable failure is taken, as a run or a set-up step that may fail: while a
// scope is open, RaiseExit raises the stop and returns (and marks record, when the scope was
// given one; a scope opened while the stop is raised starts stopped). Stopped() tells whether
// the failure happened; closing the scope puts the stop back as it was when the scope opened
// (a set-up step that failed leaves its exit code recorded, but no stop for what follows).
class StopScope {
 public:
  explicit StopScope(StopRecord* record = nullptr)
      : stoppedBefore(errorHandler.stopped), recordBefore(errorHandler.stopRecord) {
    ++errorHandler.openScopes;
    errorHandler.stopRecord = record;
    if (record != nullptr && stoppedBefore) *record = StopRecord{true, errorHandler.exitCode};
  }
  ~StopScope() {
    --errorHandler.openScopes;
    errorHandler.stopped = stoppedBefore;
    errorHandler.stopRecord = recordBefore;
  }
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;
  bool Stopped() const { return errorHandler.stopped; }

 private:
  bool stoppedBefore;
  StopRecord* recordBefore;
};

constexpr size_t MSG_UNITS = 512;

// The text of a string-table id, translated when a messages section was loaded. Each call
// takes the next of 8 buffers in turn, so a text stays valid for 8 further calls. An id
// without a text gives an empty string.
const WChar* GetMsg(unsigned id);
void SetMessageTranslator(MessageTranslator translator);

// After a failed creation with "path not found": the hint that the full name is too long.
void PathLengthHint(const WChar* path);

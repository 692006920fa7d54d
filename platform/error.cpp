// The error handler, the string-table lookup and the path-length hint.
#include "platform/error.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/os.h"
#include "platform/strutil.h"

bool cancelRequested = false;
ErrorHandler errorHandler;

namespace {
MessageTranslator messageTranslator = nullptr;
}

void ErrorHandler::SetExitCode(ZIB_EXIT code) {
  switch (code) {
    case EXIT_WARNING:
    case EXIT_USER_BREAK:
      if (exitCode == EXIT_OK) exitCode = code;
      break;
    case EXIT_FATAL:
      if (exitCode == EXIT_OK || exitCode == EXIT_WARNING) exitCode = code;
      break;
    default:
      exitCode = code;
      break;
  }
}

void ErrorHandler::RaiseExit(ZIB_EXIT code) {
  if (stopped) return;  // the run is winding down from the first failure: nothing more counts
  if (openScopes == 0) EndProcess(code);
  SetExitCode(code);
  stopped = true;
  if (stopRecord != nullptr) *stopRecord = StopRecord{true, code};
}

void ErrorHandler::EndProcess(ZIB_EXIT code) {
  SetExitCode(code);
  if (unscopedExit != nullptr) unscopedExit(exitCode);
  std::exit(exitCode);  // a handler that returns still ends the process
}

void ErrorHandler::AddLine(bool notice, const WChar* format, va_list args) {
  if (cancelRequested || stopped || format == nullptr || format[0] == 0) return;
  uint32_t lastError = os::LastError();
  FormatStringV(reportBuffer, REPORT_UNITS, format, args);
  if (sink != nullptr) {
    if (notice)
      sink->AddNoticeLine(reportBuffer);
    else
      sink->AddErrorLine(reportBuffer);
  }
  if (lastError != 0) os::SetLastError(lastError);
}

void ErrorHandler::Report(const WChar* format, ...) {
  va_list args;
  va_start(args, format);
  AddLine(false, format, args);
  va_end(args);
}

void ErrorHandler::Notice(const WChar* format, ...) {
  va_list args;
  va_start(args, format);
  AddLine(true, format, args);
  va_end(args);
}

void ErrorHandler::ReportText(const WChar* format, ...) {
  WChar text[1024];
  va_list args;
  va_start(args, format);
  FormatStringV(text, 1024, format, args);
  va_end(args);
  Report(W("%ls"), text);
}

void ErrorHandler::OpenErrorMsg(const WChar* name) {
  Report(GetMsg(MSG_CANNOT_OPEN), name);
}

void ErrorHandler::CreateErrorMsg(const WChar* name) {
  Report(GetMsg(MSG_CANNOT_CREATE), name);
  PathLengthHint(name);
}

void ErrorHandler::WriteErrorMsg(const WChar* name) {
  Report(GetMsg(MSG_WRITE_ERROR), name);
}

// Each of these reports once, for the failure that stops the run (Report adds nothing once
// the stop is raised).
void ErrorHandler::ReadError(const WChar* name) {
  Report(GetMsg(MSG_READ_ERROR), name);
  RaiseExit(EXIT_FATAL);
}

void ErrorHandler::WriteError(const WChar* name) {
  WriteErrorMsg(name);
  RaiseExit(EXIT_WRITE_ERROR);
}

void ErrorHandler::CloseError(const WChar* name) {
  Report(GetMsg(MSG_CLOSE_ERROR), name);
  RaiseExit(EXIT_FATAL);
}

void ErrorHandler::SeekError(const WChar* name) {
  Report(GetMsg(MSG_SEEK_ERROR), name);
  RaiseExit(EXIT_FATAL);
}

// Added directly, not through Report, so it appears even after a cancel.
void ErrorHandler::NoMemoryMessage() {
  if (sink != nullptr) sink->AddErrorLine(GetMsg(MSG_NO_MEMORY));
}

void ErrorHandler::MemoryError() {
  if (stopped) return;
  NoMemoryMessage();
  RaiseExit(EXIT_NO_MEMORY);
}

bool ErrorHandler::AskWriteRetry(const WChar* name) {
  WChar text[2304];
  FormatString(text, 2304, GetMsg(MSG_WRITE_ERROR), name);
  uint32_t lastError = os::LastError();
  bool retry = sink != nullptr && sink->AskRetry(text, GetMsg(MSG_ERROR));
  os::SetLastError(lastError);
  return retry;
}

const WChar* GetMsg(unsigned id) {
  static WChar ring[8][MSG_UNITS];
  static unsigned next = 0;
  WChar* text = ring[next];
  next = (next + 1) % 8;
  text[0] = 0;
  os::LoadStringResource(id, text, MSG_UNITS);
  if (messageTranslator != nullptr) messageTranslator(text, MSG_UNITS);
  return text;
}

void SetMessageTranslator(MessageTranslator translator) {
  messageTranslator = translator;
}

void PathLengthHint(const WChar* path) {
  if (os::LastError() != os::ERR_PATH_NOT_FOUND) return;
  size_t length = StrLen(path);
  if (!IsFullPath(path)) {
    WChar folder[PATH_UNITS];
    length += os::GetCurrentFolder(folder, PATH_UNITS) + 1;
  }
  if (length > 260) errorHandler.Report(GetMsg(MSG_PATH_TOO_LONG), 260);
}

// The error handler: the process exit code with its merge rule, the reports that become
// counted error lines of the information list, the string table lookup GetMsg, and ZIB_EXIT,
// the exception that unwinds an extraction after an unrecoverable failure.
#pragma once

#include <cstdint>

#include "platform/wide.h"

// Process exit codes; also thrown as the exception that ends a run.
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
  // A question with Retry and Cancel; true for Retry. Without a user there is no retry.
  virtual bool AskRetry(const WChar* /*text*/, const WChar* /*caption*/) { return false; }
  unsigned errorCount = 0;

 protected:
  virtual void WriteErrorLine(const WChar* text) = 0;
};

// Translation of a string-table text in place (buffer of capacity units); installed by the
// localization when a messages section was loaded.
using MessageTranslator = void (*)(WChar* text, size_t capacity);

constexpr size_t REPORT_UNITS = 4096;

class ErrorHandler {
 public:
  void SetExitCode(ZIB_EXIT code);
  [[noreturn]] void RaiseExit(ZIB_EXIT code);
  [[noreturn]] void Exit(ZIB_EXIT code) { RaiseExit(code); }
  ZIB_EXIT GetExitCode() const { return exitCode; }

  void Report(const WChar* format, ...);
  void ReportText(const WChar* format, ...);

  void OpenErrorMsg(const WChar* name);
  void CreateErrorMsg(const WChar* name);
  void WriteErrorMsg(const WChar* name);
  [[noreturn]] void ReadError(const WChar* name);
  [[noreturn]] void WriteError(const WChar* name);
  [[noreturn]] void CloseError(const WChar* name);
  [[noreturn]] void SeekError(const WChar* name);
  void NoMemoryMessage();
  [[noreturn]] void MemoryError();
  bool AskWriteRetry(const WChar* name);

  void SetSink(InfoSink* newSink) { sink = newSink; }
  InfoSink* GetSink() const { return sink; }
  // Back to the state at process start (tests run several scenarios in one process).
  void ResetForTest() { exitCode = EXIT_OK; }

 private:
  void AddLine(const WChar* text);

  ZIB_EXIT exitCode = EXIT_OK;
  InfoSink* sink = nullptr;
  WChar reportBuffer[REPORT_UNITS] = {};
};

extern ErrorHandler errorHandler;

// Message ids referred to by code (the table itself is res/messages.txt).
enum MessageId : unsigned {
  MSG_SELECT_FOLDER = 100,
  MSG_EXTRACTING = 101,
  MSG_SKIPPING = 102,
  MSG_UNEXPECTED_END = 103,
  MSG_FILE_HEADER_CORRUPT = 104,
  MSG_CORRUPT_HEADER_FOUND = 105,
  MSG_MAIN_HEADER_CORRUPT = 106,
  MSG_COMMENT_HEADER_CORRUPT = 110,
  MSG_COMMENT_CORRUPT = 111,
  MSG_NO_MEMORY = 112,
  MSG_UNKNOWN_METHOD = 113,
  MSG_CANNOT_OPEN = 114,
  MSG_CANNOT_CREATE = 120,
  MSG_CANNOT_CREATE_FOLDER = 121,
  MSG_ENCRYPTED_CRC_ERROR = 122,
  MSG_CRC_ERROR = 123,
  MSG_PACKED_CRC_ERROR = 124,
  MSG_WRONG_PASSWORD = 130,
  MSG_WRITE_ERROR = 131,
  MSG_READ_ERROR = 132,
  MSG_CLOSE_ERROR = 133,
  MSG_VOLUME_ABSENT = 134,
  MSG_UNKNOWN_FORMAT = 140,
  MSG_EXTRACTING_FROM = 141,
  MSG_NEXT_VOLUME = 142,
  MSG_ARCHIVE_HEADER_CORRUPT = 143,
  MSG_CLOSE = 144,
  MSG_ERROR = 150,
  MSG_ERRORS_ENCOUNTERED = 151,
  MSG_BYTES = 152,
  MSG_MODIFIED_ON = 153,
  MSG_FOLDER_NOT_ACCESSIBLE = 154,
  MSG_FILES_NOT_CREATED = 160,
  MSG_FILES_CORRUPT = 161,
  MSG_ALL_FILES = 162,
  MSG_HELP_INSTALL = 170,
  MSG_HELP_EXTRACT = 171,
  MSG_HELP_BROWSE = 172,
  MSG_HELP_BROWSE2 = 173,
  MSG_HELP_BROWSE3 = 174,
  MSG_HELP_CREATE = 175,
  MSG_HELP_CREATE2 = 176,
  MSG_ARCHIVE_CORRUPT = 180,
  MSG_EXTRACTING_TO = 185,
  MSG_EXTRACTING_TO_TEMP = 186,
  MSG_EXTRACT = 190,
  MSG_EXTRACTION_PROGRESS = 191,
  MSG_PATH_TOO_LONG = 195,
  MSG_UNKNOWN_ENCRYPTION = 200,
  MSG_INCORRECT_PASSWORD = 201,
  MSG_CANNOT_COPY = 210,
  MSG_CANNOT_CREATE_SYMLINK = 220,
  MSG_CANNOT_CREATE_HARDLINK = 221,
  MSG_RUN_AS_ADMIN = 225,
  MSG_SEEK_ERROR = 516,   // no text
  MSG_ENTRY_EMPTY = 835,  // no text
};

constexpr size_t MSG_UNITS = 512;

// The text of a string-table id, translated when a messages section was loaded. Each call
// takes the next of 8 buffers in turn, so a text stays valid for 8 further calls. An id
// without a text gives an empty string.
const WChar* GetMsg(unsigned id);
void SetMessageTranslator(MessageTranslator translator);

// After a failed creation with "path not found": the hint that the full name is too long.
void PathLengthHint(const WChar* path);

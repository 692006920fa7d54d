// The extraction run: its options, its result codes and its entry point. A run extracts the
// archive named by the options into the current folder.
#pragma once

#include "engine/extract_ui.h"
#include "platform/array.h"
#include "platform/wide.h"

// Engine result codes; steps return one and a run keeps the largest.
enum EngineCode : int {
  ER_OK = 0,
  ER_WARNING = 1,
  ER_ERROR = 2,
  ER_SEVERE = 3,
  ER_NO_MEMORY = 4,
  ER_PASSWORD_MEMORY = 5,
  ER_DECODER_MEMORY = 6,
  ER_NO_ARCHIVE = 9,
  ER_NOTHING_EXTRACTED = 11,
  ER_END_OF_ARCHIVE = 51,
  ER_CANNOT_CREATE = 52,
  ER_ARCHIVE_IS_FOLDER = 76,
  ER_UNSUPPORTED = 81,
  ER_BAD_PASSWORD = 82,
};

// Set by the caller before RunExtraction (the start dialog's extract action, the console
// driver, tests).
struct ExtractOptions {
  WChar archivePath[PATH_UNITS] = {};  // changed in place when volumes are switched
  StringList includeMasks;             // "*" for everything
  bool updateMode = false;
  bool freshenMode = false;
  ExtractUi* ui = nullptr;
};
extern ExtractOptions extractOptions;

// Runs one extraction and gives the engine code; the exit code is handed to errorHandler.
int RunExtraction();

// The process exit code for an engine code.
ZIB_EXIT EngineCodeToExit(int code);

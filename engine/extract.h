// The extraction engine's public face: what a run needs (ExtractRequest, an ExtractUi), its
// result codes and its entry point. A run extracts the archive named by the request into the
// current folder. Everything else of the engine is internal to engine/.
#pragma once

#include "engine/extract_ui.h"
#include "engine/journal.h"
#include "platform/array.h"
#include "platform/error.h"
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
  ER_MEMORY_7 = 7,  // mapped with the memory codes; no step gives it
  ER_STOPPED = 8,   // a failure stopped the run (the error handler recorded its exit code)
  ER_NO_ARCHIVE = 9,
  ER_CODE_10 = 10,  // stands only in the exit-code mapping
  ER_NOTHING_EXTRACTED = 11,
  ER_WRITE_FAILED = 50,  // stands only in the exit-code mapping
  ER_END_OF_ARCHIVE = 51,
  ER_CANNOT_CREATE = 52,
  ER_ARCHIVE_IS_FOLDER = 76,
  ER_USER_BREAK = 80,  // stands only in the exit-code mapping
  ER_UNSUPPORTED = 81,
  ER_BAD_PASSWORD = 82,
};

// What one run extracts, filled by the caller (the start dialog's extract action, the console
// driver, tests).
struct ExtractRequest {
  WChar archivePath[PATH_UNITS] = {};  // any ZIP file or module; the first volume of a split one
  StringList includeMasks;             // ordered; "*" for everything
  bool updateMode = false;             // skip entries whose file is as new or newer
  bool freshenMode = false;            // only replace files that exist; no folders
  // Told of every folder and file the run creates and every file it replaces (whose old
  // content it then keeps aside, engine/journal.h); none: files are replaced outright.
  ExtractJournal* journal = nullptr;
};

struct ExtractResult {
  // ER_STOPPED when a failure stopped the run (a read, seek or close error, a write error
  // answered with Cancel, out of memory).
  EngineCode code = ER_OK;
  // The run's exit code: the stopping failure's, 255 after a cancel, else EngineCodeToExit.
  // The caller hands it to errorHandler.SetExitCode (the run itself records none, only the
  // stopping failure is recorded where it happens).
  ZIB_EXIT exitCode = EXIT_OK;
  // The archive path as the run left it: after a split archive, the last volume opened.
  WChar archivePath[PATH_UNITS] = {};
};

// Runs one extraction; ui gets the status, progress and the questions of the run.
ExtractResult RunExtraction(const ExtractRequest& request, ExtractUi& ui);

// Whether archivePath holds an archive to extract (its end record is found). When not, the
// reason is reported as a run reports it and the exit code recorded; nothing is written.
bool ArchivePresent(const WChar* archivePath);

// The process exit code for an engine code.
ZIB_EXIT EngineCodeToExit(EngineCode code);

// The part of an entry's output path that Windows cannot hold as it is, mapped in place
// (name: PATH_UNITS units, "\" separators): a device name part (CON, AUX, LPT1, ... with any
// extension) gets a "_" in front, a forbidden character becomes "_", and with
// trailingDotsLost (the system drops them, as Windows does) a part that ends in a dot or a
// space gets a "_" behind it. True when it changed anything. The packer refuses names this
// would change on Windows.
bool MapToWindowsName(WChar* name, bool trailingDotsLost);

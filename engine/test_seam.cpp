// The test seam over the engine's run record (engine/test_seam.h).
#include "engine/test_seam.h"

#include "engine/extract_state.h"
#include "platform/strutil.h"

bool OutputPathOf(WChar* name, const WChar* centralName) {
  CopyString(extractRun.entryName, name, PATH_UNITS);
  bool folder = FinalizeOutputPath(extractRun, centralName);
  CopyString(name, extractRun.entryName, PATH_UNITS);
  return folder;
}

File* RunArchiveFile() {
  return extractRun.archiveFile;
}

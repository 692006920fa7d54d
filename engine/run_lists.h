// The lists of one extraction run: the block of accepted central entries with their decoded
// names, and the folders met with their times for the final time pass. They live in the frame
// of ExtractEntries, so an unwinding run frees them too.
#pragma once

#include "engine/extract_state.h"
#include "platform/array.h"

struct RunLists {
  Array<CentralEntry> block;
  StringList names;
  StringList folders;
  Array<uint64_t> folderTimes;  // last-write, creation, last-access per folder
};

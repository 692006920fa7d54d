// The lists of one extraction run: the block of accepted central entries with their decoded
// names, the folders met with their times for the final time pass, and the archive ranges
// the entries took. They live in the frame
// of ExtractEntries, so an unwinding run frees them too.
#pragma once

#include <cstdint>

#include "engine/extract_state.h"
#include "platform/array.h"

// Bytes [start, end) of one volume that entries of the run took.
struct ClaimedRange {
  int32_t disk;
  uint64_t start;
  uint64_t end;
};

// One claimed range in the ordered set of them: a treap on (disk, start) in one Array, whose
// element 0 stands for no node. Random priorities keep it balanced in any order of claims.
struct ClaimedNode {
  ClaimedRange range;
  uint32_t left, right;
  uint32_t priority;
};

struct RunLists {
  Array<CentralEntry> block;
  StringList names;
  StringList folders;
  Array<uint64_t> folderTimes;  // last-write, creation, last-access per folder
  // The archive bytes that entries of the run took, ordered by volume and start, no two
  // overlapping: a local header with its data belongs to one entry only.
  Array<ClaimedNode> claimedRanges;
  uint32_t claimedRoot = 0;
  uint32_t claimSeed = 0x2545F491;
};

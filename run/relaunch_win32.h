// The elevated copy's side of the relaunch: the block that the first process left in shared
// memory.
#pragma once

// Copies the block from the shared memory "kestovsfxmappingfile.tmp" into relaunchBlock; false
// (and the block left as it was) when it cannot be opened or mapped.
bool ReadRelaunchBlock();

// Which ZIP end record, among the last bytes of a file, is the archive's: the rules the engine,
// the setup-script reader and the packer's signature check share.
#pragma once

#include <cstdint>

// The earliest position in data[0, n) where signature (the record's 4 bytes) starts a 22-byte
// end record whose comment length reaches exactly n, or -1. A record-like signature inside a
// comment (or a whole archive hidden there) lies after the real record.
int64_t EarliestRecordReachingEnd(const uint8_t* data, uint32_t n, const uint8_t* signature);

// The end record whose comment is the setup script, or -1: the earliest record with a non-empty
// comment that reaches exactly n, else the record nearest n with at least one byte behind its 22
// and a non-zero comment length. Position 0 is never taken: the window may begin inside the
// module's own bytes.
int64_t ScriptRecordIn(const uint8_t* data, uint32_t n, const uint8_t* signature);

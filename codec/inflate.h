// Inflate for Deflate (method 8) and Deflate64 (method 9): one engine with a 65536-byte
// window; the variants differ only in their length and distance code tables.
//
// The engine embeds an InflateState (and an InputSource, codec/input.h) in its run state:
//   - at the start of a run: ResetInflate(state) (state of a new run, fixed tables released);
//   - per entry: limit the input source to the entry (DeferLeftover), then
//       int r = Inflate(state, input, host, method == 9 ? DEFLATE64 : DEFLATE);
//     the output arrives through host.FlushOutput in pieces of up to 65536 bytes (one call
//     per full window and one at the end);
//   - at the end of a run: ReleaseFixedTables(state).
// Results (InflateResult):
//   INFLATE_OK          the data was decoded;
//   INFLATE_BAD_DATA    an invalid code, stored length and complement disagree, a repeat past
//                       the code lengths, an incomplete code, no literal/length codes, length
//                       codes without distance codes, a distance before the entry's first
//                       byte; also the cancel flag seen between blocks (no final flush then);
//   INFLATE_BAD_HEADER  block type 3, input ended inside a block header, over-subscribed code;
//   INFLATE_NO_MEMORY   a decoding table could not be allocated;
//   any other value     a non-zero FlushOutput result, which ends inflation at once.
// Input that ends inside the last block is not an error by itself: missing bits read as 0,
// decoding stops after the first symbol that took them, and the caller's CRC check decides.
// Between blocks Inflate checks host.CancelRequested() and then calls host.ReportProgress().
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/input.h"

constexpr uint32_t WINDOW_SIZE = 65536;
// Room behind the window for copies that write a few bytes past their end.
constexpr uint32_t WINDOW_SLACK = 16;

enum InflateVariant : int { DEFLATE = 0, DEFLATE64 = 1 };

enum InflateResult : int {
  INFLATE_OK = 0,
  INFLATE_BAD_DATA = 1,
  INFLATE_BAD_HEADER = 2,
  INFLATE_NO_MEMORY = 3,
};

// What the inflater needs from the extraction: the output, progress and the cancel flag.
class InflateHost {
 public:
  virtual ~InflateHost() = default;
  // Adds the bytes to the entry's CRC and writes them; 0 to go on.
  virtual int FlushOutput(const uint8_t* data, uint32_t size) = 0;
  // Called after every block (archive position and total are the host's to know).
  virtual void ReportProgress() {}
  // The run's cancel flag.
  virtual bool CancelRequested();
};

// One entry of a decoding table, indexed by the next input bits (lowest bit first).
// op: 0-16 a length or distance base with that many extra bits; CODE_END end of block;
// CODE_PLAIN a plain symbol (literal byte or code-length symbol) in value; CODE_LINK + n a
// link to a sub-table indexed by n further bits; CODE_INVALID an invalid code.
// bits: input bits the entry takes at its level.
struct CodeEntry {
  uint8_t op;
  uint8_t bits;
  union {
    uint16_t value;
    CodeEntry* next;
  };
};

constexpr uint8_t CODE_END = 31;
constexpr uint8_t CODE_PLAIN = 32;
constexpr uint8_t CODE_LINK = 32;  // links are CODE_LINK + 1 to CODE_LINK + 16
constexpr uint8_t CODE_INVALID = 99;

// Builds the decoding table of a canonical code from count code lengths (0 to 16 each).
// Symbols below plainSymbols are plain (256 and up mark the end of block); the others take
// their op and value from extraBits and base, indexed from plainSymbols on. lookupBits gives
// the wanted bits of the first level and gets back the bits it has (0: no table, all lengths
// were 0). Result 0, 1 (incomplete code, unless the only code has length 1; the table is
// still made), 2 (over-subscribed, no table) or 3 (out of memory, nothing kept).
// Every allocation has one chain entry in front, table[-1].next, linking the allocations.
int BuildCodeTable(const uint8_t* lengths, uint32_t count, uint32_t plainSymbols,
                   const uint16_t* base, const uint8_t* extraBits, CodeEntry** table,
                   uint32_t* lookupBits);
// Releases a table with all its sub-tables; nullptr is fine.
void ReleaseCodeTable(CodeEntry* table);

struct FixedTables {
  CodeEntry* literals = nullptr;
  CodeEntry* distances = nullptr;
  uint32_t literalBits = 0;
  uint32_t distanceBits = 0;
};

using BitWord = uintptr_t;  // bit buffer register: 32 or 64 bits

struct InflateState {
  uint32_t windowPos = 0;      // next byte to write; the bytes before it are not yet flushed
  BitWord bitBuffer = 0;       // input bits not yet used, the next one lowest
  uint32_t bitCount = 0;       // valid bits in bitBuffer
  bool inputOverrun = false;   // bits past the end of the input were taken (as zeros)
  bool windowWrapped = false;  // a full window was flushed in this entry
  FixedTables fixedTables[2];  // per variant, built at its first fixed block of the run
  // Also the output buffer of stored entries.
  alignas(16) uint8_t window[WINDOW_SIZE + WINDOW_SLACK];

  InflateState() = default;
  InflateState(const InflateState&) = delete;
  InflateState& operator=(const InflateState&) = delete;
};

int Inflate(InflateState& state, InputSource& input, InflateHost& host, InflateVariant variant);

// Releases the fixed tables of both variants (end of a run); safe to call again.
void ReleaseFixedTables(InflateState& state);

// The state of a new run: fixed tables released, window position and bit buffer cleared.
void ResetInflate(InflateState& state);

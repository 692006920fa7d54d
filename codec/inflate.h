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
//   INFLATE_NO_MEMORY   the run's decoding tables could not be allocated;
//   any other value     a non-zero FlushOutput result, which ends inflation at once.
// Input that ends inside the last block is not an error by itself: missing bits read as 0,
// decoding stops after the first symbol that took them, and the caller's CRC check decides.
// Between blocks Inflate checks host.CancelRequested() and then calls host.ReportProgress().
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/input.h"

constexpr uint32_t WINDOW_SIZE = 65536;
// Room behind the window for the inflater's last step before a flush, which may pass the
// window end (by a match and the few bytes its word copies write past it).
constexpr uint32_t WINDOW_SLACK = 320;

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
  // Whether to end the decoding between blocks: by default the cancel flag (platform/error.h);
  // the engine's host adds its run's stop.
  virtual bool CancelRequested();
};

// One entry of a decoding table, a 32-bit word indexed by the next input bits (lowest bit
// first), laid out so that the decoder takes what it needs with a shift or a mask:
//   bits 0-7    bits to drop when the entry is taken: its code bits at this level plus the
//               extra bits that follow them (a link: the first level's bits);
//   bits 8-12   code bits at this level, where the extra bits begin (a link: the index bits of
//               its sub-table);
//   bit 13      ENTRY_END, with ENTRY_SPECIAL: the end-of-block code;
//   bit 14      ENTRY_SPECIAL: a link, the end of block or an invalid code;
//   bit 15      ENTRY_LITERAL: a plain symbol (a literal byte, a code-length symbol);
//   bits 16-31  the symbol, the base of a length or distance, or a link's sub-table offset
//               (in entries from the start of the table).
// A length or distance entry has no flag set, so bits 8-15 are exactly its shift.
using CodeEntry = uint32_t;

constexpr uint32_t ENTRY_END = 0x2000;
constexpr uint32_t ENTRY_SPECIAL = 0x4000;
constexpr uint32_t ENTRY_LITERAL = 0x8000;

constexpr uint32_t EntryDropBits(CodeEntry e) {
  return e & 0xFF;
}
constexpr uint32_t EntryCodeBits(CodeEntry e) {
  return (e >> 8) & 0x1F;
}
constexpr uint32_t EntryValue(CodeEntry e) {
  return e >> 16;
}
constexpr bool EntryIsLink(CodeEntry e) {
  return (e & ENTRY_SPECIAL) != 0 && EntryCodeBits(e) != 0;
}

// First-level index bits of the tables the inflater builds.
constexpr uint32_t LITERAL_ROOT_BITS = 11;
constexpr uint32_t DISTANCE_ROOT_BITS = 8;
constexpr uint32_t CODE_LENGTH_ROOT_BITS = 7;

// Builds the decoding table of a canonical code from count code lengths (0 to 16 each) into
// table, which holds capacity entries: 2^rootBits first-level entries, then the sub-tables of
// the longer codes. Symbols below plainSymbols are plain (256 and up mark the end of block);
// the others take their extra bits and base from extraBits and base, indexed from
// plainSymbols on (CODE_INVALID extra bits: an invalid code). *size gets the entries used,
// 0 when all lengths are 0 (no table).
enum CodeTableResult : int {
  TABLE_MADE = 0,            // also for all lengths 0 (*size 0, no table) and one code of length 1
  TABLE_INCOMPLETE = 1,      // codes left unused; the table is still made, those codes invalid
  TABLE_OVERSUBSCRIBED = 2,  // more codes than their lengths allow (or over 288, or over 16 bits)
  TABLE_TOO_LARGE = 3,       // the table does not fit in capacity
};
CodeTableResult BuildCodeTable(const uint8_t* lengths, uint32_t count, uint32_t plainSymbols,
                               const uint16_t* base, const uint8_t* extraBits, uint32_t rootBits,
                               CodeEntry* table, uint32_t capacity, uint32_t* size);

constexpr uint8_t CODE_INVALID = 99;  // extra bits of a length or distance code that is invalid

// The decoding tables of one run, allocated at its first compressed block (opaque here).
struct InflateTables;

using BitWord = uintptr_t;  // bit buffer register: 32 or 64 bits

struct InflateState {
  uint32_t windowPos = 0;           // next byte to write; the bytes before it are not yet flushed
  BitWord bitBuffer = 0;            // input bits not yet used, the next one lowest
  uint32_t bitCount = 0;            // valid bits in bitBuffer
  bool inputOverrun = false;        // bits past the end of the input were taken (as zeros)
  bool windowWrapped = false;       // a full window was flushed in this entry
  InflateTables* tables = nullptr;  // the run's tables, allocated at its first Huffman block
  bool fixedTablesBuilt[2] = {};    // per variant, built at its first fixed block of the run
  // Also the output buffer of stored entries.
  alignas(16) uint8_t window[WINDOW_SIZE + WINDOW_SLACK];

  InflateState() = default;
  InflateState(const InflateState&) = delete;
  InflateState& operator=(const InflateState&) = delete;
};

int Inflate(InflateState& state, InputSource& input, InflateHost& host, InflateVariant variant);

// Not in process/ (both): switches of the decoder alone; codec/ reaches only platform/.
// Whether the inflater's fast loop uses its BMI2 build: set at start-up where the processor
// has BMI2 (x86 only); tests clear it to run the portable build as well.
extern bool inflateUseBmi2;
// Whether 32-bit x86 builds decode Deflate with their fast loop written in assembly: set at
// start-up where the processor has SSE2; tests clear it to run the C++ loop as well. No
// effect on other builds.
extern bool inflateUseAssembly;

// Releases the run's tables (the fixed ones of both variants with them; end of a run); safe
// to call again.
void ReleaseFixedTables(InflateState& state);

// The state of a new run: fixed tables released, window position and bit buffer cleared.
void ResetInflate(InflateState& state);

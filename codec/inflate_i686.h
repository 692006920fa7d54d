// The inflater's fast loop for 32-bit x86, written in assembly so that the bit buffer, its
// count and both buffer pointers stay in registers (C++ compilers spill them there, with
// seven usable registers). Private to codec/inflate.cpp, which prepares the loop record,
// calls it and finishes whatever it hands back.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

// KESTOV_NO_INFLATE_ASM (the CMake option KESTOV_INFLATE_ASM=OFF) leaves the loop out.
#if defined(__GNUC__) && defined(__i386__) && !defined(KESTOV_NO_INFLATE_ASM)
#define HAVE_I686_LOOP 1
#else
#define HAVE_I686_LOOP 0
#endif

#if HAVE_I686_LOOP

// What the loop reads and gives back; the field offsets are fixed, the assembly uses them.
struct InflateLoopI686 {
  const CodeEntry* literals;   // the block's literal/length table
  const CodeEntry* distances;  // and its distance table
  const uint8_t* in;           // next input byte; read and written back
  const uint8_t* inLimit;      // a step starts only while in is at most this
  uint8_t* out;                // next output byte in the window; read and written back
  uint8_t* outLimit;           // a step starts only while out is below this (the window end)
  uint8_t* window;
  uint32_t roundOffset;  // added to a source before the window start (WINDOW_SIZE once wrapped)
  uint32_t bits;         // the bit buffer, only bits below count set; written back with any above
  uint32_t count;        // its low five bits count the bits in it; only those are exact
  uint32_t length;       // I686_GENERAL_MATCH: the match to copy the general way
  uint32_t distance;
};

// Results besides the inflater's own: the loop's limits were reached (-1), the block ended
// (-2), or a match left for the general copy (its source wraps round the window end or lies
// before the entry). INFLATE_BAD_DATA: an invalid code.
constexpr int I686_LIMIT = -1;
constexpr int I686_BLOCK_END = -2;
constexpr int I686_GENERAL_MATCH = -3;

// Decodes Deflate (not Deflate64) symbols while the limits allow another step: up to two
// literals, or a literal and a match, with up to four refills that read at most 13 input
// bytes past in, and copies that write up to 31 bytes past the match. The first step may read
// 16 bytes past the loop's starting point.
int InflateFastI686(InflateLoopI686* loop);
// The same for processors with BMI2: a step takes up to five refills, which read at most 16
// bytes past in (19 past the starting point in the first step).
int InflateFastI686Bmi2(InflateLoopI686* loop);

// Input bytes that must follow inLimit; the caller starts the loop only where 32 follow in.
constexpr int64_t I686_INPUT_MARGIN = 16;

#endif

// The LZMA decoder for ZIP method 14: a range decoder over the literal, match and repeated-match
// model, reading through the same input source as Inflate (so decryption works as for Deflate).
//
// The entry's data starts with a 4-byte header (the encoder's version, 2 bytes, and the size of
// the properties that follow, 2 bytes, which must be 5), then the 5-byte properties (one byte
// lc + 9 * (lp + 5 * pb), the dictionary size in 4 bytes), then the range-coded stream.
// Decoding stops at the entry's size, with or without the end marker behind it (general-purpose
// bit 1 says there is one): the marker is not read, and the CRC check decides about the data.
// A marker before the entry's size is damage.
//
// The engine keeps one LzmaState per run, made on its first LZMA entry:
//   LzmaState* state = NewLzmaState();                // nullptr when memory is short
//   int r = LzmaDecode(*state, input, host, window, size);
//   DeleteLzmaState(state);                           // end of the run
// window is the run's 65536-byte output window (InflateState::window): the dictionary where
// the entry or its dictionary fits in it; larger dictionaries get a buffer of their own, the
// smaller of the dictionary and the entry's size, kept for the run's later entries. The output
// arrives through host.FlushOutput in pieces of at most 65536 bytes; after each the decoder
// reports progress and checks the cancel flag.
// Results are those of Inflate (codec/inflate.h):
//   INFLATE_OK          the entry's size was decoded;
//   INFLATE_BAD_DATA    a distance before the entry's first byte or outside the dictionary, a
//                       match past the entry's size, an end marker before it, input that
//                       ended before the data did; also the cancel flag;
//   INFLATE_BAD_HEADER  the header is short, its properties size is not 5, lc/lp/pb is out of
//                       range;
//   INFLATE_NO_MEMORY   the model or the dictionary could not be allocated;
//   any other value     a non-zero FlushOutput result, which ends decoding at once.
#pragma once

#include <cstdint>

#include "codec/inflate.h"
#include "codec/input.h"

struct LzmaState;

LzmaState* NewLzmaState();
void DeleteLzmaState(LzmaState* state);  // safe with nullptr

int LzmaDecode(LzmaState& state, InputSource& input, InflateHost& host, uint8_t* window,
               uint64_t size);

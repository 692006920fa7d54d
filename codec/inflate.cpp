#include "codec/inflate.h"

#include <cstdlib>
#include <cstring>

#include "codec/cpu.h"
#include "codec/inflate_i686.h"
#include "platform/error.h"

// Where the file is built for size (the 32-bit module, whose Deflate loop is the assembly
// one), the C++ fast loop and the general match copy are still built for speed (Deflate64
// runs in them), and so is the table builder (every block).
#if defined(__OPTIMIZE_SIZE__) && HAVE_I686_LOOP
#define HOT_LOOP [[gnu::optimize("O2")]]
#else
#define HOT_LOOP
#endif

bool InflateHost::CancelRequested() {
  return cancelRequested;
}

bool inflateUseBmi2 = CpuHasBmi2();
// The 32-bit x86 loop copies matches with SSE2.
bool inflateUseAssembly = HAVE_I686_LOOP && CpuHasSse2();

namespace {

constexpr uint32_t MAX_CODE_BITS = 16;
constexpr uint32_t MAX_SYMBOLS = 288;
constexpr uint8_t EXTRA_INVALID = CODE_INVALID;
constexpr uint32_t MAX_DEFLATE_CODE_BITS = 15;  // the longest code a Deflate header can give

// Literal/length codes 257 to 287: base lengths and extra bits. Only code 285 differs.
constexpr uint16_t kLengthBase[2][31] = {
    {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0},
    {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19, 23, 27, 31,
     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,  0,  0},
};
constexpr uint8_t kLengthExtra[2][31] = {
    {0,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     1,
     1,
     1,
     1,
     2,
     2,
     2,
     2,
     3,
     3,
     3,
     3,
     4,
     4,
     4,
     4,
     5,
     5,
     5,
     5,
     0,
     EXTRA_INVALID,
     EXTRA_INVALID},
    {0,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     1,
     1,
     1,
     1,
     2,
     2,
     2,
     2,
     3,
     3,
     3,
     3,
     4,
     4,
     4,
     4,
     5,
     5,
     5,
     5,
     16,
     EXTRA_INVALID,
     EXTRA_INVALID},
};
// Distance codes 0 to 31; codes 30 and 31 exist in Deflate64 only.
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                        17,   25,   33,   49,    65,    97,    129,   193,
                                        257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                        4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[2][32] = {
    {0,
     0,
     0,
     0,
     1,
     1,
     2,
     2,
     3,
     3,
     4,
     4,
     5,
     5,
     6,
     6,
     7,
     7,
     8,
     8,
     9,
     9,
     10,
     10,
     11,
     11,
     12,
     12,
     13,
     13,
     EXTRA_INVALID,
     EXTRA_INVALID},
    {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14},
};

// The order in which a dynamic header sends the code-length code lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

inline BitWord Mask(uint32_t n) {
  return (BitWord(1) << n) - 1;
}

// Sizes that every table of a Deflate header fits in: the first level, and at most one
// sub-table (of at most 2^(15 - root bits) entries) per code longer than the first level.
constexpr uint32_t TableCapacity(uint32_t rootBits, uint32_t symbols) {
  return (1u << rootBits) + symbols * (1u << (MAX_DEFLATE_CODE_BITS - rootBits));
}
constexpr uint32_t LITERAL_TABLE_SIZE = TableCapacity(LITERAL_ROOT_BITS, MAX_SYMBOLS);
constexpr uint32_t DISTANCE_TABLE_SIZE = TableCapacity(DISTANCE_ROOT_BITS, 32);
constexpr uint32_t CODE_LENGTH_TABLE_SIZE = 1u << CODE_LENGTH_ROOT_BITS;
constexpr uint32_t FIXED_LITERAL_SIZE = 1u << LITERAL_ROOT_BITS;  // fixed codes: 9 bits at most
constexpr uint32_t FIXED_DISTANCE_SIZE = 1u << DISTANCE_ROOT_BITS;

constexpr CodeEntry MakeEntry(uint32_t value, uint32_t codeBits, uint32_t dropBits,
                              uint32_t flags = 0) {
  return value << 16 | flags | codeBits << 8 | dropBits;
}

constexpr CodeEntry InvalidEntry(uint32_t bits) {
  return MakeEntry(0, 0, bits, ENTRY_SPECIAL);
}

// The canonical code after code (both first bit lowest) among codes of the given length:
// counting up in bit-reversed order. A longer code that follows begins with the same bits.
inline uint32_t NextCode(uint32_t code, uint32_t length) {
  uint32_t bit = 1u << (length - 1);
  while (code & bit) bit >>= 1;
  return bit != 0 ? (code & (bit - 1)) | bit : 0;
}

// The inflater's result for a table not made whole, which has the table result's value: an
// incomplete code is bad data, an over-subscribed one a bad header, and a table too large for
// its room (which no lengths of a Deflate header ask for) ends the entry as no memory would.
static_assert(int(TABLE_INCOMPLETE) == INFLATE_BAD_DATA &&
              int(TABLE_OVERSUBSCRIBED) == INFLATE_BAD_HEADER &&
              int(TABLE_TOO_LARGE) == INFLATE_NO_MEMORY);
InflateResult TableError(CodeTableResult result) {
  return InflateResult(result);
}

}  // namespace

// One allocation per run; the dynamic tables are rebuilt in place for every block.
struct InflateTables {
  CodeEntry literals[LITERAL_TABLE_SIZE];
  CodeEntry distances[DISTANCE_TABLE_SIZE];
  CodeEntry codeLengths[CODE_LENGTH_TABLE_SIZE];
  CodeEntry fixedLiterals[2][FIXED_LITERAL_SIZE];
  CodeEntry fixedDistances[2][FIXED_DISTANCE_SIZE];
};

HOT_LOOP CodeTableResult BuildCodeTable(const uint8_t* lengths, uint32_t count,
                                        uint32_t plainSymbols, const uint16_t* base,
                                        const uint8_t* extraBits, uint32_t rootBits,
                                        CodeEntry* table, uint32_t capacity, uint32_t* size) {
  *size = 0;
  if (count > MAX_SYMBOLS) return TABLE_OVERSUBSCRIBED;
  uint32_t counts[MAX_CODE_BITS + 1] = {};
  for (uint32_t i = 0; i < count; i++) {
    if (lengths[i] > MAX_CODE_BITS) return TABLE_OVERSUBSCRIBED;
    counts[lengths[i]]++;
  }
  if (counts[0] == count) return TABLE_MADE;
  uint32_t maxLength = MAX_CODE_BITS;
  while (counts[maxLength] == 0) maxLength--;

  // Free codes left at each length; none may run short.
  int32_t left = 1;
  for (uint32_t length = 1; length <= maxLength; length++) {
    left = (left << 1) - int32_t(counts[length]);
    if (left < 0) return TABLE_OVERSUBSCRIBED;
  }
  const bool incomplete = left > 0;

  // Symbols in canonical order: by length, then by symbol.
  uint32_t offsets[MAX_CODE_BITS + 1];
  offsets[1] = 0;
  for (uint32_t length = 1; length < MAX_CODE_BITS; length++)
    offsets[length + 1] = offsets[length] + counts[length];
  uint16_t sorted[MAX_SYMBOLS];
  for (uint32_t symbol = 0; symbol < count; symbol++)
    if (lengths[symbol] != 0) sorted[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  const uint32_t used = count - counts[0];

  auto entryFor = [&](uint32_t symbol, uint32_t bits) {
    if (symbol < plainSymbols)
      return symbol < 256 ? MakeEntry(symbol, bits, bits, ENTRY_LITERAL)
                          : MakeEntry(0, 0, bits, ENTRY_SPECIAL | ENTRY_END);
    uint32_t extra = extraBits[symbol - plainSymbols];
    if (extra == EXTRA_INVALID) return InvalidEntry(bits);
    return MakeEntry(base[symbol - plainSymbols], bits, bits + extra);
  };

  const uint32_t rootSize = 1u << rootBits;
  if (rootSize > capacity) return TABLE_TOO_LARGE;
  uint32_t code = 0;  // the current code, first bit lowest
  uint32_t i = 0;     // the current symbol in canonical order
  // The codes that fit in the first level, by doubling: the codes of each length are written
  // once into the first 2^length entries, which are then copied behind themselves, as a code
  // of that length repeats every 2^length entries.
  uint32_t minLength = 1;
  while (counts[minLength] == 0) minLength++;
  uint32_t width = minLength < rootBits ? minLength : rootBits;
  // Only an incomplete code leaves entries that no code fills.
  if (incomplete)
    for (uint32_t j = 0; j < (1u << width); j++) table[j] = InvalidEntry(rootBits);
  for (uint32_t length = width; length <= rootBits && length <= maxLength; length++) {
    if (length > width) {
      memcpy(table + (1u << width), table, sizeof(CodeEntry) << width);
      width = length;
    }
    for (uint32_t n = counts[length]; n > 0; n--, i++) {
      table[code] = entryFor(sorted[i], length);
      code = NextCode(code, length);
    }
  }
  for (; width < rootBits; width++)
    memcpy(table + (1u << width), table, sizeof(CodeEntry) << width);

  // The longer codes in sub-tables, linked from the first level.
  uint32_t filled = rootSize;
  uint32_t subStart = 0, subBits = 0;
  uint32_t subPrefix = ~0u;  // first-level index of the current sub-table
  for (; i < used; i++) {
    const uint32_t symbol = sorted[i];
    const uint32_t length = lengths[symbol];
    const uint32_t prefix = code & (rootSize - 1);
    if (prefix != subPrefix) {
      // A sub-table wide enough for the codes still to place that share this prefix: grow
      // it while the codes of the next lengths leave room in it.
      uint32_t bits = length - rootBits;
      int32_t room = int32_t(1) << bits;
      while (bits + rootBits < maxLength) {
        room -= int32_t(counts[bits + rootBits]);
        if (room <= 0) break;
        bits++;
        room <<= 1;
      }
      if (filled + (1u << bits) > capacity) return TABLE_TOO_LARGE;
      subStart = filled;
      subBits = bits;
      subPrefix = prefix;
      filled += 1u << bits;
      if (incomplete)
        for (uint32_t j = 0; j < (1u << bits); j++) table[subStart + j] = InvalidEntry(bits);
      table[prefix] = MakeEntry(subStart, subBits, rootBits, ENTRY_SPECIAL);
    }
    const CodeEntry entry = entryFor(symbol, length - rootBits);
    for (uint32_t j = code >> rootBits; j < (1u << subBits); j += 1u << (length - rootBits))
      table[subStart + j] = entry;
    counts[length]--;  // counts now holds the codes of each length still to place
    code = NextCode(code, length);
  }
  *size = filled;
  return incomplete && maxLength != 1 ? TABLE_INCOMPLETE : TABLE_MADE;
}

void ReleaseFixedTables(InflateState& state) {
  free(state.tables);
  state.tables = nullptr;
  state.fixedTablesBuilt[0] = state.fixedTablesBuilt[1] = false;
}

void ResetInflate(InflateState& state) {
  ReleaseFixedTables(state);
  state.windowPos = 0;
  state.bitBuffer = 0;
  state.bitCount = 0;
  state.inputOverrun = false;
  state.windowWrapped = false;
}

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define HAVE_BMI2_PATH 1
#else
#define HAVE_BMI2_PATH 0
#endif

constexpr uint32_t WORD_BITS = sizeof(BitWord) * 8;
constexpr BitWord LITERAL_MASK = (BitWord(1) << LITERAL_ROOT_BITS) - 1;
constexpr BitWord DISTANCE_MASK = (BitWord(1) << DISTANCE_ROOT_BITS) - 1;
// The fast loop runs while this many entry bytes are buffered (enough for every refill of
// one step, each reading a whole word) and the window is not full. Its last step may pass
// the window end by a few literals, a longest Deflate match and the words a match copy
// writes past its end: those bytes go behind the window (WINDOW_SLACK) and move to its
// start once it is flushed.
constexpr int64_t FAST_INPUT_MIN = 32;
constexpr uint32_t MATCH_OVERRUN = 40;
static_assert(3 + 258 + MATCH_OVERRUN <= WINDOW_SLACK);

inline BitWord LoadWord(const uint8_t* p) {
  BitWord w;
  memcpy(&w, p, sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = sizeof(w) == 8 ? BitWord(__builtin_bswap64(w)) : BitWord(__builtin_bswap32(uint32_t(w)));
#endif
  return w;
}

inline void CopyWord(uint8_t* to, const uint8_t* from) {
  uint64_t word;
  memcpy(&word, from, 8);
  memcpy(to, &word, 8);
}

// The low n bits of a word (n below WORD_BITS); with BMI2 one instruction, which compilers
// do not always choose themselves (the BMI2 path only runs where CPUID reports it).
template <bool kBmi2>
inline BitWord LowBits(BitWord word, uint32_t n) {
#if HAVE_BMI2_PATH
  if constexpr (kBmi2) {
    BitWord low;
    asm("bzhi %2, %1, %0" : "=r"(low) : "r"(word), "r"(BitWord(n)));
    return low;
  }
#endif
  return word & Mask(n);
}

// The extra bits of a length or distance entry, which follow its code bits.
template <bool kBmi2>
inline uint32_t ExtraValue(BitWord bits, CodeEntry e) {
  return uint32_t(LowBits<kBmi2>(bits, EntryDropBits(e)) >> ((e >> 8) & (WORD_BITS - 1)));
}

// For a pattern of 2 to 7 bytes: the smallest multiple of its length that is at least 8.
constexpr uint8_t kPatternStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

constexpr int SYMBOL_NEXT = -1;
constexpr int SYMBOL_END = -2;

struct Inflater {
  InflateState& state;
  InputSource& input;
  InflateHost& host;
  const uint16_t* lengthBase;
  const uint8_t* lengthExtra;
  const uint8_t* distanceExtra;
  int variant;

  // Bit input of the slow paths, on the state's bit buffer: missing bits read as zeros, and
  // taking them marks the overrun.
  void Need(uint32_t n) {
    while (state.bitCount < n) {
      int c = NextByte(input);
      if (c < 0) return;
      state.bitBuffer |= BitWord(c) << state.bitCount;
      state.bitCount += 8;
    }
  }
  uint32_t Peek(uint32_t n) const { return uint32_t(state.bitBuffer & Mask(n)); }
  void Drop(uint32_t n) {
    if (n > state.bitCount) {
      state.inputOverrun = true;
      state.bitBuffer = 0;
      state.bitCount = 0;
    } else {
      state.bitBuffer >>= n;
      state.bitCount -= n;
    }
  }
  uint32_t Take(uint32_t n) {
    Need(n);
    uint32_t v = Peek(n);
    Drop(n);
    return v;
  }

  int FlushWindow() {
    state.windowWrapped = true;
    return host.FlushOutput(state.window, WINDOW_SIZE);
  }

  // Once the fast loop has passed the window end: flushes the full window and moves the bytes
  // behind it to its start.
  int WrapWindow(uint32_t& pos) {
    if (pos < WINDOW_SIZE) return 0;
    int result = FlushWindow();
    memcpy(state.window, state.window + WINDOW_SIZE, pos - WINDOW_SIZE);
    pos -= WINDOW_SIZE;
    return result;
  }

  int PutByte(uint32_t& pos, uint8_t byte) {
    state.window[pos++] = byte;
    if (pos < WINDOW_SIZE) return 0;
    pos = 0;
    return FlushWindow();
  }

  // Any match, in pieces that stop at the window end and at the source's wrap.
  HOT_LOOP int CopyMatch(uint32_t& pos, uint32_t length, uint32_t distance) {
    if (distance > pos && !state.windowWrapped) return INFLATE_BAD_DATA;  // before the entry
    uint8_t* window = state.window;
    uint32_t source = (pos - distance) & (WINDOW_SIZE - 1);
    while (length > 0) {
      uint32_t piece = WINDOW_SIZE - (source > pos ? source : pos);
      if (piece > length) piece = length;
      if (source > pos) {
        memmove(window + pos, window + source, piece);  // the older bytes ahead of pos
      } else if (pos - source >= piece) {
        memcpy(window + pos, window + source, piece);
      } else if (source < pos) {
        for (uint32_t i = 0; i < piece; i++) window[pos + i] = window[source + i];
      }  // source == pos: a distance of a whole window, the bytes are in place already
      pos += piece;
      source = (source + piece) & (WINDOW_SIZE - 1);
      length -= piece;
      if (pos == WINDOW_SIZE) {
        pos = 0;
        int result = FlushWindow();
        if (result != 0) return result;
      }
    }
    return 0;
  }

  // The entry of the next code, through its link when it has one; its own bits not dropped.
  CodeEntry Resolve(const CodeEntry* table, uint32_t rootBits) {
    Need(rootBits);
    CodeEntry entry = table[Peek(rootBits)];
    if (EntryIsLink(entry)) {
      Drop(rootBits);
      uint32_t n = EntryCodeBits(entry);
      Need(n);
      entry = table[EntryValue(entry) + Peek(n)];
    }
    return entry;
  }

  // The value of a length or distance entry with its extra bits, taken byte-wise.
  uint32_t TakeValue(CodeEntry entry) {
    uint32_t codeBits = EntryCodeBits(entry);
    Drop(codeBits);
    return EntryValue(entry) + Take(EntryDropBits(entry) - codeBits);
  }

  // One symbol with byte-wise input: SYMBOL_NEXT, SYMBOL_END or a result.
  int SlowSymbol(uint32_t& pos, const CodeEntry* literals, const CodeEntry* distances) {
    CodeEntry entry = Resolve(literals, LITERAL_ROOT_BITS);
    if (entry & ENTRY_LITERAL) {
      Drop(EntryDropBits(entry));
      int result = PutByte(pos, static_cast<uint8_t>(EntryValue(entry)));
      if (result != 0) return result;
    } else if (entry & ENTRY_SPECIAL) {
      Drop(EntryDropBits(entry));
      return entry & ENTRY_END ? SYMBOL_END : INFLATE_BAD_DATA;
    } else {
      uint32_t length = TakeValue(entry);
      entry = Resolve(distances, DISTANCE_ROOT_BITS);
      if (entry & (ENTRY_SPECIAL | ENTRY_LITERAL)) return INFLATE_BAD_DATA;
      uint32_t distance = TakeValue(entry);
      int result = CopyMatch(pos, length, distance);
      if (result != 0) return result;
    }
    return state.inputOverrun ? SYMBOL_END : SYMBOL_NEXT;
  }

  template <bool kDeflate64, bool kBmi2>
  [[gnu::always_inline]] inline int FastSymbols(uint32_t& pos, const CodeEntry* literals,
                                                const CodeEntry* distances);
  // The fast loop built twice: for any processor, and with BMI2 (shifts by any register and
  // masking by a bit count, each one instruction) where the processor has it.
  template <bool kDeflate64>
  HOT_LOOP int FastSymbolsPlain(uint32_t& pos, const CodeEntry* literals,
                                const CodeEntry* distances) {
    return FastSymbols<kDeflate64, false>(pos, literals, distances);
  }
#if HAVE_BMI2_PATH
  template <bool kDeflate64>
  [[gnu::target("bmi2")]] HOT_LOOP int FastSymbolsBmi2(uint32_t& pos, const CodeEntry* literals,
                                                       const CodeEntry* distances) {
    return FastSymbols<kDeflate64, true>(pos, literals, distances);
  }
#endif
#if HAVE_I686_LOOP
  // The 32-bit x86 loop in assembly (Deflate only): the same steps as FastSymbols, with the
  // general copy of a match it hands back done here.
  int FastSymbolsI686(uint32_t& pos, const CodeEntry* literals, const CodeEntry* distances) {
    static_assert(I686_LIMIT == SYMBOL_NEXT && I686_BLOCK_END == SYMBOL_END);
    static_assert(I686_INPUT_MARGIN <= FAST_INPUT_MIN);
    InflateLoopI686 loop;
    loop.literals = literals;
    loop.distances = distances;
    loop.in = input.inputPtr;
    loop.inLimit = loop.in + (input.inputCount - I686_INPUT_MARGIN);
    loop.out = state.window + pos;
    loop.outLimit = state.window + WINDOW_SIZE;
    loop.window = state.window;
    loop.roundOffset = state.windowWrapped ? WINDOW_SIZE : 4 * WINDOW_SIZE;
    loop.bits = state.bitBuffer;
    loop.count = state.bitCount;
    int result = inflateUseBmi2 ? InflateFastI686Bmi2(&loop) : InflateFastI686(&loop);
    const uint32_t bitsLeft = loop.count & (WORD_BITS - 1);
    pos = uint32_t(loop.out - state.window);
    state.bitBuffer = loop.bits & Mask(bitsLeft);
    state.bitCount = bitsLeft;
    input.inputCount -= loop.in - input.inputPtr;
    input.inputPtr = const_cast<uint8_t*>(loop.in);
    int flushed = WrapWindow(pos);
    if (flushed != 0) return flushed;
    if (result == I686_GENERAL_MATCH) {
      result = CopyMatch(pos, loop.length, loop.distance);
      return result != 0 ? result : SYMBOL_NEXT;
    }
    return result;
  }
#endif
  // The fast loop this processor runs.
  template <bool kDeflate64>
  int FastSymbolsHere(uint32_t& pos, const CodeEntry* literals, const CodeEntry* distances) {
#if HAVE_I686_LOOP
    // 32-bit x86 decodes Deflate in assembly; the C++ loop stands in where the processor has
    // no SSE2 (and in tests), in one build and as compact as the rest of the file.
    if constexpr (!kDeflate64)
      return inflateUseAssembly ? FastSymbolsI686(pos, literals, distances)
                                : FastSymbols<false, false>(pos, literals, distances);
    else
#endif
    {
#if HAVE_BMI2_PATH
      if (inflateUseBmi2) return FastSymbolsBmi2<kDeflate64>(pos, literals, distances);
#endif
      return FastSymbolsPlain<kDeflate64>(pos, literals, distances);
    }
  }
  template <bool kDeflate64>
  int DecodeSymbols(const CodeEntry* literals, const CodeEntry* distances);

  bool AllocateTables() {
    if (state.tables == nullptr)
      state.tables = static_cast<InflateTables*>(malloc(sizeof(InflateTables)));
    return state.tables != nullptr;
  }

  int StoredBlock();
  int FixedBlock();
  int DynamicBlock();
  int Block(bool* last);
};

// Decodes symbols with the bit buffer in registers and word refills straight from the input
// buffer, while the input and the window have room for a whole step. Gives SYMBOL_NEXT when
// the slow path is to go on, SYMBOL_END or a result.
template <bool kDeflate64, bool kBmi2>
inline int Inflater::FastSymbols(uint32_t& pos, const CodeEntry* literals,
                                 const CodeEntry* distances) {
  uint8_t* const window = state.window;
  BitWord bits = state.bitBuffer;
  uint32_t count = state.bitCount;
  const uint8_t* in = input.inputPtr;
  const uint8_t* const inLimit = in + (input.inputCount - FAST_INPUT_MIN);
  uint8_t* out = window + pos;
  uint8_t* const outLimit = window + WINDOW_SIZE;
  const uintptr_t windowEnd = uintptr_t(window) + WINDOW_SIZE;
  // Added to a source before the window start: the previous round once there was one.
  uintptr_t roundOffset = state.windowWrapped ? WINDOW_SIZE : 4 * WINDOW_SIZE;
  int result = SYMBOL_NEXT;
  // After a refill the whole word holds input bits; count of them are accounted for (at
  // least WORD_BITS - 8), the rest come again with the next refill. Only the low bits of
  // count are kept exact (an entry is subtracted whole, its bits to drop being its low byte),
  // so count is read through bitsLeft().
  auto bitsLeft = [&] { return count & (WORD_BITS - 1); };
  auto refill = [&] {
    bits |= LoadWord(in) << bitsLeft();
    in += (WORD_BITS / 8 - 1) - ((count >> 3) & (WORD_BITS / 8 - 1));
    count |= WORD_BITS - 8;
  };
  auto drop = [&](uint32_t n) {
    bits >>= n;
    count -= n;
  };
  // Drops an entry's bits: its low byte, less than WORD_BITS.
  auto dropEntry = [&](CodeEntry e) {
    bits >>= e & (WORD_BITS - 1);
    count -= e;
  };
  // Each round starts with the next symbol's first-level entry looked up (after a refill), so
  // that the lookup overlaps the copy of the match before it.
  refill();
  CodeEntry entry = literals[bits & LITERAL_MASK];
  do {
    if (entry & ENTRY_LITERAL) {
      // First-level literals take at most LITERAL_ROOT_BITS bits each: a 64-bit refill holds
      // four of them and the lookup of a further symbol, a 32-bit one two.
      dropEntry(entry);
      *out++ = static_cast<uint8_t>(EntryValue(entry));
      entry = literals[bits & LITERAL_MASK];
      if (entry & ENTRY_LITERAL) {
        dropEntry(entry);
        *out++ = static_cast<uint8_t>(EntryValue(entry));
        if constexpr (WORD_BITS == 64) {
          entry = literals[bits & LITERAL_MASK];
          if (entry & ENTRY_LITERAL) {
            dropEntry(entry);
            *out++ = static_cast<uint8_t>(EntryValue(entry));
            entry = literals[bits & LITERAL_MASK];
            if (entry & ENTRY_LITERAL) {
              dropEntry(entry);
              *out++ = static_cast<uint8_t>(EntryValue(entry));
              // Four literals took at most 44 of the 64 bits of the last refill: the next
              // entry is there already.
              entry = literals[bits & LITERAL_MASK];
              refill();
              continue;
            }
          }
        } else {
          refill();
          entry = literals[bits & LITERAL_MASK];
          continue;
        }
      }
      refill();  // adds bits above count only, so the entry looked up stays valid
    }
    if (entry & ENTRY_SPECIAL) [[unlikely]] {
      if (EntryIsLink(entry)) {
        dropEntry(entry);
        entry = literals[EntryValue(entry) + LowBits<kBmi2>(bits, EntryCodeBits(entry))];
        if (entry & ENTRY_LITERAL) {
          dropEntry(entry);
          *out++ = static_cast<uint8_t>(EntryValue(entry));
          refill();
          entry = literals[bits & LITERAL_MASK];
          continue;
        }
      }
      if (entry & ENTRY_SPECIAL) {
        dropEntry(entry);
        result = entry & ENTRY_END ? SYMBOL_END : INFLATE_BAD_DATA;
        break;
      }
    }
    uint32_t length;
    if constexpr (WORD_BITS == 32 && kDeflate64) {
      // A 16-bit extra value may not fit beside its code in a 32-bit refill.
      drop(EntryCodeBits(entry));
      if (bitsLeft() < 16) refill();
      uint32_t extra = EntryDropBits(entry) - EntryCodeBits(entry);
      length = EntryValue(entry) + uint32_t(LowBits<kBmi2>(bits, extra));
      drop(extra);
    } else {
      length = EntryValue(entry) + ExtraValue<kBmi2>(bits, entry);
      dropEntry(entry);
    }
    // A distance code with its extra bits takes up to 15 + 14 bits.
    if constexpr (WORD_BITS == 32) {
      if (bitsLeft() < MAX_DEFLATE_CODE_BITS) refill();
    } else if constexpr (kDeflate64) {
      if (bitsLeft() < 29) refill();
    }
    entry = distances[bits & DISTANCE_MASK];
    if (entry & (ENTRY_SPECIAL | ENTRY_LITERAL)) [[unlikely]] {
      if (EntryIsLink(entry)) {
        dropEntry(entry);
        entry = distances[EntryValue(entry) + LowBits<kBmi2>(bits, EntryCodeBits(entry))];
      }
      if (entry & (ENTRY_SPECIAL | ENTRY_LITERAL)) {
        result = INFLATE_BAD_DATA;
        break;
      }
    }
    uint32_t distance;
    // Rare enough (a long distance code with many extra bits) to lay out off the straight
    // path, which keeps the 32-bit loop's state in registers there.
    if (WORD_BITS == 32 && EntryDropBits(entry) > bitsLeft()) [[unlikely]] {
      drop(EntryCodeBits(entry));
      refill();
      uint32_t extra = EntryDropBits(entry) - EntryCodeBits(entry);
      distance = EntryValue(entry) + uint32_t(LowBits<kBmi2>(bits, extra));
      drop(extra);
    } else {
      distance = EntryValue(entry) + ExtraValue<kBmi2>(bits, entry);
      dropEntry(entry);
    }
    if constexpr (WORD_BITS == 64 && !kDeflate64) {
      // A length and a distance took at most 20 + 28 of the 64 bits of the last refill: the
      // next entry is looked up without waiting for the refill's load.
      entry = literals[bits & LITERAL_MASK];
      refill();
    } else {
      refill();
      entry = literals[bits & LITERAL_MASK];
    }

    // The source lies behind out, or in the previous round of the window: ahead of out, at
    // the same distance counted round the window end (chosen without a branch). A source
    // that wraps round the window end, a distance reaching before the entry (which the
    // round offset moves far past the window), and a Deflate64 match longer than any
    // Deflate match go the general way.
    const uintptr_t back = uintptr_t(out) - distance;
    const uintptr_t source = back < uintptr_t(window) ? back + roundOffset : back;
    if (source + length > windowEnd || (kDeflate64 && length > 258)) [[unlikely]] {
      pos = uint32_t(out - window);
      result = WrapWindow(pos);
      if (result == 0) result = CopyMatch(pos, length, distance);
      out = window + pos;
      if (result != 0) break;
      result = SYMBOL_NEXT;
      roundOffset = state.windowWrapped ? WINDOW_SIZE : 4 * WINDOW_SIZE;  // flushed meanwhile?
      continue;
    }
    const uint8_t* from = reinterpret_cast<const uint8_t*>(source);
    // Bytes between the source and out: below 8 the copy overlaps itself (a source ahead
    // of out gives a huge value).
    const uintptr_t gap = uintptr_t(out) - source;
    uint8_t* const end = out + length;
    if constexpr (!kDeflate64) {
      // Deflate copies write whole words, up to MATCH_OVERRUN bytes past the match: those
      // bytes lie ahead of every source that a Deflate distance (at most 32768) can reach
      // before they are written again.
      if (gap >= 8) {
        // Every word read lies at least 8 bytes behind the write, or ahead of it.
        CopyWord(out, from);
        CopyWord(out + 8, from + 8);
        CopyWord(out + 16, from + 16);
        CopyWord(out + 24, from + 24);
        CopyWord(out + 32, from + 32);
        // Longer matches five words a round, so that few rounds end a copy.
        while (length > 40) {
          out += 40;
          from += 40;
          length -= 40;
          CopyWord(out, from);
          CopyWord(out + 8, from + 8);
          CopyWord(out + 16, from + 16);
          CopyWord(out + 24, from + 24);
          CopyWord(out + 32, from + 32);
        }
      } else if (gap == 1) {
        uint64_t word = 0x0101010101010101ull * *from;
        do {
          memcpy(out, &word, 8);
          out += 8;
        } while (out < end);
      } else {
        // A short pattern: once a few bytes are copied one by one, the bytes a multiple of
        // the distance (at least 8) back repeat it, so words can come from there.
        uint32_t stride = kPatternStride[gap];
        for (uint32_t i = 0; i < stride - gap; i++) out[i] = from[i];
        out += stride - gap;
        from = out - stride;
        do {
          CopyWord(out, from);
          out += 8;
          from += 8;
        } while (out < end);
      }
    } else {
      // Deflate64 distances reach the whole window: the copy writes exactly the match.
      if (gap >= 8) {
        for (; end - out >= 8; out += 8, from += 8) CopyWord(out, from);
        while (out < end) *out++ = *from++;
      } else if (gap == 1) {
        memset(out, *from, length);
      } else if (length <= 16) {
        for (uint32_t i = 0; i < length; i++) out[i] = from[i];
      } else {
        uint32_t stride = kPatternStride[gap];
        for (uint32_t i = 0; i < stride - gap; i++) out[i] = from[i];
        out += stride - gap;
        from = out - stride;
        for (; end - out >= 8; out += 8, from += 8) CopyWord(out, from);
        while (out < end) *out++ = *from++;
      }
    }
    out = end;
  } while (in <= inLimit && out < outLimit);
  // Back to the byte-wise state: bits beyond count are cleared, the buffer position kept.
  pos = uint32_t(out - window);
  state.bitBuffer = bits & Mask(bitsLeft());
  state.bitCount = bitsLeft();
  input.inputCount -= in - input.inputPtr;
  input.inputPtr = const_cast<uint8_t*>(in);
  int flushed = WrapWindow(pos);  // the output before the step that ended the loop
  return flushed != 0 ? flushed : result;
}

template <bool kDeflate64>
int Inflater::DecodeSymbols(const CodeEntry* literals, const CodeEntry* distances) {
  uint32_t pos = state.windowPos;
  int result;
  for (;;) {
    if (input.inputCount >= FAST_INPUT_MIN)
      result = FastSymbolsHere<kDeflate64>(pos, literals, distances);
    else
      result = SlowSymbol(pos, literals, distances);
    if (result != SYMBOL_NEXT) break;
  }
  state.windowPos = pos;
  return result == SYMBOL_END ? 0 : result;
}

int Inflater::StoredBlock() {
  Drop(state.bitCount & 7);
  uint32_t length = Take(16);
  uint32_t complement = Take(16);
  if (length != (~complement & 0xFFFF)) return INFLATE_BAD_DATA;
  uint32_t pos = state.windowPos;
  // Whole bytes still in the bit buffer first, then straight from the input buffer.
  while (length > 0 && state.bitCount >= 8) {
    int result = PutByte(pos, static_cast<uint8_t>(Take(8)));
    if (result != 0) return result;
    length--;
  }
  if (state.bitCount == 0) state.bitBuffer = 0;
  while (length > 0) {
    if (input.inputCount <= 0 && !FillInput(input)) {
      state.inputOverrun = true;
      break;
    }
    uint32_t piece = WINDOW_SIZE - pos;
    if (piece > length) piece = length;
    if (piece > input.inputCount) piece = uint32_t(input.inputCount);
    memcpy(state.window + pos, input.inputPtr, piece);
    input.inputPtr += piece;
    input.inputCount -= piece;
    length -= piece;
    pos += piece;
    if (pos == WINDOW_SIZE) {
      pos = 0;
      int result = FlushWindow();
      if (result != 0) return result;
    }
  }
  state.windowPos = pos;
  return 0;
}

int Inflater::FixedBlock() {
  if (!AllocateTables()) return INFLATE_NO_MEMORY;
  CodeEntry* literals = state.tables->fixedLiterals[variant];
  CodeEntry* distances = state.tables->fixedDistances[variant];
  if (!state.fixedTablesBuilt[variant]) {
    uint8_t lengths[MAX_SYMBOLS];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    uint32_t size;
    CodeTableResult result = BuildCodeTable(lengths, 288, 257, lengthBase, lengthExtra,
                                            LITERAL_ROOT_BITS, literals, FIXED_LITERAL_SIZE, &size);
    if (result != TABLE_MADE) return TableError(result);
    memset(lengths, 5, 32);
    result = BuildCodeTable(lengths, 32, 0, kDistanceBase, distanceExtra, DISTANCE_ROOT_BITS,
                            distances, FIXED_DISTANCE_SIZE, &size);
    if (result != TABLE_MADE) return TableError(result);
    state.fixedTablesBuilt[variant] = true;
  }
  if (variant == DEFLATE64) return DecodeSymbols<true>(literals, distances);
  return DecodeSymbols<false>(literals, distances);
}

int Inflater::DynamicBlock() {
  uint32_t literalCount = 257 + Take(5);
  uint32_t distanceCount = 1 + Take(5);
  uint32_t lengthCodes = 4 + Take(4);
  if (literalCount > 288 || distanceCount > 32) return INFLATE_BAD_DATA;
  if (!AllocateTables()) return INFLATE_NO_MEMORY;
  InflateTables& tables = *state.tables;

  uint8_t lengths[MAX_SYMBOLS + 32] = {};
  for (uint32_t i = 0; i < lengthCodes && !state.inputOverrun; i++)
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(3));
  uint32_t size;
  CodeTableResult result = BuildCodeTable(lengths, 19, 19, nullptr, nullptr, CODE_LENGTH_ROOT_BITS,
                                          tables.codeLengths, CODE_LENGTH_TABLE_SIZE, &size);
  if (result != TABLE_MADE) return TableError(result);
  if (size == 0) return INFLATE_BAD_DATA;

  uint32_t total = literalCount + distanceCount;
  memset(lengths, 0, sizeof(lengths));
  uint32_t previous = 0;
  for (uint32_t i = 0; i < total && !state.inputOverrun;) {
    CodeEntry entry = Resolve(tables.codeLengths, CODE_LENGTH_ROOT_BITS);
    if (!(entry & ENTRY_LITERAL)) return INFLATE_BAD_DATA;
    Drop(EntryDropBits(entry));
    uint32_t symbol = EntryValue(entry);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(previous = symbol);
      continue;
    }
    uint32_t repeat;
    uint32_t value = 0;
    if (symbol == 16) {
      repeat = 3 + Take(2);
      value = previous;
    } else if (symbol == 17) {
      repeat = 3 + Take(3);
    } else {
      repeat = 11 + Take(7);
    }
    if (i + repeat > total) return INFLATE_BAD_DATA;
    previous = value;
    memset(lengths + i, int(value), repeat);
    i += repeat;
  }

  result = BuildCodeTable(lengths, literalCount, 257, lengthBase, lengthExtra, LITERAL_ROOT_BITS,
                          tables.literals, LITERAL_TABLE_SIZE, &size);
  if (result != TABLE_MADE) return TableError(result);
  if (size == 0) return INFLATE_BAD_DATA;
  result = BuildCodeTable(lengths + literalCount, distanceCount, 0, kDistanceBase, distanceExtra,
                          DISTANCE_ROOT_BITS, tables.distances, DISTANCE_TABLE_SIZE, &size);
  // An incomplete distance code is taken: its unused codes decode as invalid.
  if (result != TABLE_MADE && result != TABLE_INCOMPLETE) return TableError(result);
  if (size == 0) {
    if (literalCount > 257) return INFLATE_BAD_DATA;
    // No distance codes and no length codes: the table is never reached, but stays defined.
    for (uint32_t i = 0; i < (1u << DISTANCE_ROOT_BITS); i++)
      tables.distances[i] = InvalidEntry(DISTANCE_ROOT_BITS);
  }
  if (variant == DEFLATE64) return DecodeSymbols<true>(tables.literals, tables.distances);
  return DecodeSymbols<false>(tables.literals, tables.distances);
}

int Inflater::Block(bool* last) {
  *last = Take(1) != 0;
  uint32_t type = Take(2);
  if (state.inputOverrun) return INFLATE_BAD_HEADER;
  switch (type) {
    case 0:
      return StoredBlock();
    case 1:
      return FixedBlock();
    case 2:
      return DynamicBlock();
    default:
      return INFLATE_BAD_HEADER;
  }
}

}  // namespace

int Inflate(InflateState& state, InputSource& input, InflateHost& host, InflateVariant variant) {
  state.windowPos = 0;
  state.bitBuffer = 0;
  state.bitCount = 0;
  state.inputOverrun = false;
  state.windowWrapped = false;
  int v = variant == DEFLATE64 ? 1 : 0;
  Inflater inflater{state, input, host, kLengthBase[v], kLengthExtra[v], kDistanceExtra[v], v};
  bool last;
  do {
    int result = inflater.Block(&last);
    if (result != 0) return result;
    if (host.CancelRequested()) return INFLATE_BAD_DATA;
    host.ReportProgress();
  } while (!last);
  if (state.windowPos == 0) return 0;
  return host.FlushOutput(state.window, state.windowPos);
}

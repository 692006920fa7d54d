#include "codec/inflate.h"

#include <cstdlib>
#include <cstring>

#include "platform/error.h"

bool InflateHost::CancelRequested() {
  return cancelRequested;
}

namespace {

constexpr uint32_t MAX_CODE_BITS = 16;
constexpr uint32_t MAX_SYMBOLS = 288;
constexpr uint8_t EXTRA_INVALID = CODE_INVALID;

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

uint32_t ReverseBits(uint32_t code, uint32_t length) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < length; i++, code >>= 1) reversed = (reversed << 1) | (code & 1);
  return reversed;
}

// One allocation: the chain entry, then 2^bits entries, all invalid to begin with.
CodeEntry* AllocateTable(uint32_t bits) {
  size_t size = size_t(1) << bits;
  CodeEntry* block = static_cast<CodeEntry*>(malloc((size + 1) * sizeof(CodeEntry)));
  if (block == nullptr) return nullptr;
  block[0].op = 0;
  block[0].bits = 0;
  block[0].next = nullptr;
  CodeEntry invalid;
  invalid.op = CODE_INVALID;
  invalid.bits = static_cast<uint8_t>(bits);
  invalid.value = 0;
  for (size_t i = 1; i <= size; i++) block[i] = invalid;
  return block + 1;
}

}  // namespace

void ReleaseCodeTable(CodeEntry* table) {
  while (table != nullptr) {
    CodeEntry* next = table[-1].next;
    free(table - 1);
    table = next;
  }
}

int BuildCodeTable(const uint8_t* lengths, uint32_t count, uint32_t plainSymbols,
                   const uint16_t* base, const uint8_t* extraBits, CodeEntry** table,
                   uint32_t* lookupBits) {
  *table = nullptr;
  if (count > MAX_SYMBOLS) return 2;
  uint32_t counts[MAX_CODE_BITS + 1] = {};
  for (uint32_t i = 0; i < count; i++) {
    if (lengths[i] > MAX_CODE_BITS) return 2;
    counts[lengths[i]]++;
  }
  if (counts[0] == count) {
    *lookupBits = 0;
    return 0;
  }
  uint32_t minLength = 1, maxLength = MAX_CODE_BITS;
  while (counts[minLength] == 0) minLength++;
  while (counts[maxLength] == 0) maxLength--;
  uint32_t rootBits = *lookupBits;
  if (rootBits < minLength) rootBits = minLength;
  if (rootBits > maxLength) rootBits = maxLength;

  // Free codes left at each length; none may run short.
  int32_t left = 1;
  for (uint32_t length = 1; length <= maxLength; length++) {
    left = (left << 1) - int32_t(counts[length]);
    if (left < 0) return 2;
  }
  bool incomplete = left > 0;

  // Symbols in canonical order (by length, then by symbol) with their codes, first bit highest.
  uint32_t offsets[MAX_CODE_BITS + 2];
  uint32_t nextCode[MAX_CODE_BITS + 1];
  offsets[1] = 0;
  nextCode[0] = 0;
  uint32_t code = 0;
  for (uint32_t length = 1; length <= MAX_CODE_BITS; length++) {
    offsets[length + 1] = offsets[length] + counts[length];
    code = (code + (length > 1 ? counts[length - 1] : 0)) << 1;
    nextCode[length] = code;
  }
  uint16_t sorted[MAX_SYMBOLS];
  uint16_t codes[MAX_SYMBOLS];
  for (uint32_t symbol = 0; symbol < count; symbol++) {
    uint32_t length = lengths[symbol];
    if (length == 0) continue;
    uint32_t at = offsets[length]++;
    sorted[at] = static_cast<uint16_t>(symbol);
    codes[at] = static_cast<uint16_t>(nextCode[length]++);
  }
  uint32_t used = count - counts[0];

  auto makeEntry = [&](uint32_t symbol, uint32_t bits) {
    CodeEntry entry;
    entry.bits = static_cast<uint8_t>(bits);
    if (symbol < plainSymbols) {
      entry.op = symbol < 256 ? CODE_PLAIN : CODE_END;
      entry.value = static_cast<uint16_t>(symbol);
    } else {
      entry.op = extraBits[symbol - plainSymbols];
      entry.value = base[symbol - plainSymbols];
    }
    return entry;
  };

  CodeEntry* root = AllocateTable(rootBits);
  if (root == nullptr) return 3;
  CodeEntry* last = root;  // last allocation of the chain
  uint32_t rootSize = 1u << rootBits;
  uint32_t i = 0;
  while (i < used) {
    uint32_t length = lengths[sorted[i]];
    if (length <= rootBits) {
      CodeEntry entry = makeEntry(sorted[i], length);
      for (uint32_t j = ReverseBits(codes[i], length); j < rootSize; j += 1u << length)
        root[j] = entry;
      i++;
      continue;
    }
    // Codes sharing their first rootBits bits follow each other in canonical order; their
    // sub-table is as wide as the longest of them needs.
    uint32_t prefix = codes[i] >> (length - rootBits);
    uint32_t end = i + 1;
    while (end < used && uint32_t(codes[end] >> (lengths[sorted[end]] - rootBits)) == prefix) end++;
    uint32_t subBits = lengths[sorted[end - 1]] - rootBits;
    CodeEntry* sub = AllocateTable(subBits);
    if (sub == nullptr) {
      ReleaseCodeTable(root);
      return 3;
    }
    last[-1].next = sub;
    last = sub;
    CodeEntry& link = root[ReverseBits(prefix, rootBits)];
    link.op = static_cast<uint8_t>(CODE_LINK + subBits);
    link.bits = static_cast<uint8_t>(rootBits);
    link.next = sub;
    for (; i < end; i++) {
      length = lengths[sorted[i]];
      CodeEntry entry = makeEntry(sorted[i], length - rootBits);
      for (uint32_t j = ReverseBits(codes[i], length) >> rootBits; j < (1u << subBits);
           j += 1u << (length - rootBits))
        sub[j] = entry;
    }
  }
  *table = root;
  *lookupBits = rootBits;
  return incomplete && maxLength != 1 ? 1 : 0;
}

void ReleaseFixedTables(InflateState& state) {
  for (FixedTables& fixed : state.fixedTables) {
    ReleaseCodeTable(fixed.literals);
    ReleaseCodeTable(fixed.distances);
    fixed = FixedTables();
  }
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

constexpr uint32_t WORD_BITS = sizeof(BitWord) * 8;
// The fast loop runs while this many entry bytes are buffered (enough for every refill of
// one step, each reading a whole word) and a step's output (a few literals and a longest
// Deflate match) fits before the window end.
constexpr int64_t FAST_INPUT_MIN = 32;
constexpr uint32_t FAST_POS_LIMIT = WINDOW_SIZE - 258 - 3;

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

inline bool IsLink(uint32_t op) {
  return op - (CODE_LINK + 1) < MAX_CODE_BITS;
}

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

  int PutByte(uint32_t& pos, uint8_t byte) {
    state.window[pos++] = byte;
    if (pos < WINDOW_SIZE) return 0;
    pos = 0;
    return FlushWindow();
  }

  // Any match, in pieces that stop at the window end and at the source's wrap.
  int CopyMatch(uint32_t& pos, uint32_t length, uint32_t distance) {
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

  // Follows links from a first-level entry.
  const CodeEntry* Resolve(const CodeEntry* table, uint32_t lookupBits) {
    Need(lookupBits);
    const CodeEntry* entry = table + Peek(lookupBits);
    Drop(entry->bits);
    while (IsLink(entry->op)) {
      uint32_t n = entry->op - CODE_LINK;
      Need(n);
      entry = entry->next + Peek(n);
      Drop(entry->bits);
    }
    return entry;
  }

  // One symbol with byte-wise input: SYMBOL_NEXT, SYMBOL_END or a result.
  int SlowSymbol(uint32_t& pos, const CodeEntry* literals, uint32_t literalBits,
                 const CodeEntry* distances, uint32_t distanceBits) {
    const CodeEntry* entry = Resolve(literals, literalBits);
    uint32_t op = entry->op;
    if (op == CODE_PLAIN) {
      int result = PutByte(pos, static_cast<uint8_t>(entry->value));
      if (result != 0) return result;
    } else if (op == CODE_END) {
      return SYMBOL_END;
    } else if (op > MAX_CODE_BITS || distances == nullptr) {
      return INFLATE_BAD_DATA;
    } else {
      uint32_t length = entry->value + Take(op);
      entry = Resolve(distances, distanceBits);
      op = entry->op;
      if (op > MAX_CODE_BITS) return INFLATE_BAD_DATA;
      uint32_t distance = entry->value + Take(op);
      int result = CopyMatch(pos, length, distance);
      if (result != 0) return result;
    }
    return state.inputOverrun ? SYMBOL_END : SYMBOL_NEXT;
  }

  template <bool kDeflate64>
  int DecodeSymbols(const CodeEntry* literals, uint32_t literalBits, const CodeEntry* distances,
                    uint32_t distanceBits);

  int StoredBlock();
  int FixedBlock();
  int DynamicBlock();
  int Block(bool* last);
};

template <bool kDeflate64>
int Inflater::DecodeSymbols(const CodeEntry* literals, uint32_t literalBits,
                            const CodeEntry* distances, uint32_t distanceBits) {
  const BitWord literalMask = Mask(literalBits);
  const BitWord distanceMask = Mask(distanceBits);
  uint8_t* const window = state.window;
  uint32_t pos = state.windowPos;
  int result;
  for (;;) {
    result = 0;
    if (input.inputCount >= FAST_INPUT_MIN && pos <= FAST_POS_LIMIT) {
      // Fast loop: word refills straight from the buffer, the bit buffer in registers.
      BitWord bits = state.bitBuffer;
      uint32_t count = state.bitCount;
      const uint8_t* in = input.inputPtr;
      const uint8_t* const inLimit = in + (input.inputCount - FAST_INPUT_MIN);
      auto refill = [&] {
        bits |= LoadWord(in) << count;
        in += (WORD_BITS - 1 - count) >> 3;
        count |= WORD_BITS - 8;
      };
      auto drop = [&](uint32_t n) {
        bits >>= n;
        count -= n;
      };
      // Each round starts with the next symbol's first-level entry looked up (after a refill),
      // so that lookup overlaps the copy of the match before it.
      refill();
      const CodeEntry* entry = literals + (bits & literalMask);
      do {
        if (entry->op == CODE_PLAIN) {
          // Literals found at the first level take at most 9 bits each, so a 64-bit refill
          // holds three of them and the start of a further symbol.
          drop(entry->bits);
          window[pos++] = static_cast<uint8_t>(entry->value);
          entry = literals + (bits & literalMask);
          if (entry->op == CODE_PLAIN) {
            drop(entry->bits);
            window[pos++] = static_cast<uint8_t>(entry->value);
            if constexpr (WORD_BITS == 64) {
              entry = literals + (bits & literalMask);
              if (entry->op == CODE_PLAIN) {
                drop(entry->bits);
                window[pos++] = static_cast<uint8_t>(entry->value);
              }
            }
            refill();
            entry = literals + (bits & literalMask);
            continue;
          }
          refill();  // adds bits above count only, so the entry looked up stays valid
        }
        while (IsLink(entry->op)) {
          drop(entry->bits);
          entry = entry->next + (bits & Mask(entry->op - CODE_LINK));
        }
        uint32_t op = entry->op;
        if (op == CODE_PLAIN) {
          drop(entry->bits);
          window[pos++] = static_cast<uint8_t>(entry->value);
          refill();
          entry = literals + (bits & literalMask);
          continue;
        }
        if (op > MAX_CODE_BITS) [[unlikely]] {
          drop(entry->bits);
          result = op == CODE_END ? SYMBOL_END : INFLATE_BAD_DATA;
          break;
        }
        uint32_t length;
        if constexpr (WORD_BITS == 32 && kDeflate64) {
          drop(entry->bits);
          if (count < op) refill();
          length = entry->value + uint32_t(bits & Mask(op));
          drop(op);
        } else {
          // The code and its extra bits in one step.
          length = entry->value + uint32_t((bits >> entry->bits) & Mask(op));
          drop(entry->bits + op);
        }
        if constexpr (WORD_BITS == 32) {
          if (count < 15) refill();
        } else if constexpr (kDeflate64) {
          if (count < 29) refill();
        }
        entry = distances + (bits & distanceMask);
        while (IsLink(entry->op)) {
          drop(entry->bits);
          entry = entry->next + (bits & Mask(entry->op - CODE_LINK));
        }
        op = entry->op;
        if (op > MAX_CODE_BITS) [[unlikely]] {
          result = INFLATE_BAD_DATA;
          break;
        }
        uint32_t distance;
        if constexpr (WORD_BITS == 32) {
          drop(entry->bits);
          if (count < op) refill();
          distance = entry->value + uint32_t(bits & Mask(op));
          drop(op);
        } else {
          distance = entry->value + uint32_t((bits >> entry->bits) & Mask(op));
          drop(entry->bits + op);
        }
        refill();
        entry = literals + (bits & literalMask);
        // Matches whose source wraps round the window end, Deflate64 matches longer than
        // any Deflate match, and distances reaching before the entry go the general way.
        if ((kDeflate64 && length > 258) ||
            (distance > pos &&
             (!state.windowWrapped || pos + (WINDOW_SIZE - distance) + length > WINDOW_SIZE))) {
          result = CopyMatch(pos, length, distance);
          if (result != 0) break;
          continue;
        }
        uint8_t* out = window + pos;
        // The source lies behind, or (from the previous round of the window) ahead.
        const uint8_t* from = distance <= pos ? out - distance : out + (WINDOW_SIZE - distance);
        pos += length;
        if (distance >= 8 || from > out) {
          // Forward in words: every word read lies at least 8 bytes behind the write, or
          // ahead of it.
          if constexpr (!kDeflate64) {
            // The few bytes written past the end lie ahead of every source that a Deflate
            // distance (at most 32768) can reach before they are written again.
            uint8_t* const end = out + length;
            do {
              CopyWord(out, from);
              out += 8;
              from += 8;
            } while (out < end);
          } else {
            for (; length >= 8; length -= 8, out += 8, from += 8) CopyWord(out, from);
            while (length-- > 0) *out++ = *from++;
          }
        } else if (distance == 1) {
          memset(out, *from, length);
        } else if (length <= 16) {
          for (uint32_t i = 0; i < length; i++) out[i] = from[i];
        } else {
          // A short pattern: once a few bytes are copied one by one, the bytes a multiple of
          // the distance (at least 8) back repeat it, so words can come from there.
          uint32_t stride = distance * ((7 + distance) / distance);
          uint32_t head = stride - distance;
          for (uint32_t i = 0; i < head; i++) out[i] = from[i];
          uint8_t* const end = out + length;
          out += head;
          from = out - stride;
          if constexpr (!kDeflate64) {
            do {
              CopyWord(out, from);
              out += 8;
              from += 8;
            } while (out < end);
          } else {
            for (; end - out >= 8; out += 8, from += 8) CopyWord(out, from);
            while (out < end) *out++ = *from++;
          }
        }
      } while (in <= inLimit && pos <= FAST_POS_LIMIT);
      // Back to the byte-wise state: bits beyond count are cleared, the buffer position kept.
      state.bitBuffer = bits & Mask(count);
      state.bitCount = count;
      input.inputCount -= in - input.inputPtr;
      input.inputPtr = const_cast<uint8_t*>(in);
      if (result != 0) break;
      continue;
    }
    result = SlowSymbol(pos, literals, literalBits, distances, distanceBits);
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
  FixedTables& fixed = state.fixedTables[variant];
  if (fixed.literals == nullptr) {
    uint8_t lengths[MAX_SYMBOLS];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    uint32_t literalBits = 7;
    int result =
        BuildCodeTable(lengths, 288, 257, lengthBase, lengthExtra, &fixed.literals, &literalBits);
    if (result != 0) {
      ReleaseCodeTable(fixed.literals);
      fixed.literals = nullptr;
      return result;
    }
    memset(lengths, 5, 32);
    uint32_t distanceBits = 5;
    result = BuildCodeTable(lengths, 32, 0, kDistanceBase, distanceExtra, &fixed.distances,
                            &distanceBits);
    if (result > 1) {
      ReleaseCodeTable(fixed.literals);
      fixed = FixedTables();
      return result;
    }
    fixed.literalBits = literalBits;
    fixed.distanceBits = distanceBits;
  }
  if (variant == DEFLATE64)
    return DecodeSymbols<true>(fixed.literals, fixed.literalBits, fixed.distances,
                               fixed.distanceBits);
  return DecodeSymbols<false>(fixed.literals, fixed.literalBits, fixed.distances,
                              fixed.distanceBits);
}

int Inflater::DynamicBlock() {
  uint32_t literalCount = 257 + Take(5);
  uint32_t distanceCount = 1 + Take(5);
  uint32_t lengthCodes = 4 + Take(4);
  if (literalCount > 288 || distanceCount > 32) return INFLATE_BAD_DATA;

  uint8_t lengths[MAX_SYMBOLS + 32] = {};
  for (uint32_t i = 0; i < lengthCodes && !state.inputOverrun; i++)
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(3));
  CodeEntry* lengthTable;
  uint32_t lengthBits = 7;
  int result = BuildCodeTable(lengths, 19, 19, nullptr, nullptr, &lengthTable, &lengthBits);
  if (result != 0 || lengthBits == 0) {
    ReleaseCodeTable(lengthTable);
    return result == 1 || lengthBits == 0 ? INFLATE_BAD_DATA : result;
  }

  uint32_t total = literalCount + distanceCount;
  memset(lengths, 0, sizeof(lengths));
  uint32_t previous = 0;
  for (uint32_t i = 0; i < total && !state.inputOverrun;) {
    const CodeEntry* entry = Resolve(lengthTable, lengthBits);
    if (entry->op != CODE_PLAIN) {
      ReleaseCodeTable(lengthTable);
      return INFLATE_BAD_DATA;
    }
    uint32_t symbol = entry->value;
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
    if (i + repeat > total) {
      ReleaseCodeTable(lengthTable);
      return INFLATE_BAD_DATA;
    }
    previous = value;
    memset(lengths + i, int(value), repeat);
    i += repeat;
  }
  ReleaseCodeTable(lengthTable);

  CodeEntry* literals;
  uint32_t literalBits = 9;
  result =
      BuildCodeTable(lengths, literalCount, 257, lengthBase, lengthExtra, &literals, &literalBits);
  if (result != 0 || literalBits == 0) {
    ReleaseCodeTable(literals);
    return result == 1 || literalBits == 0 ? INFLATE_BAD_DATA : result;
  }
  CodeEntry* distances;
  uint32_t distanceBits = 6;
  result = BuildCodeTable(lengths + literalCount, distanceCount, 0, kDistanceBase, distanceExtra,
                          &distances, &distanceBits);
  if (result > 1 || (distanceBits == 0 && literalCount > 257)) {
    ReleaseCodeTable(literals);
    ReleaseCodeTable(distances);
    return result > 1 ? result : INFLATE_BAD_DATA;
  }
  if (variant == DEFLATE64)
    result = DecodeSymbols<true>(literals, literalBits, distances, distanceBits);
  else
    result = DecodeSymbols<false>(literals, literalBits, distances, distanceBits);
  ReleaseCodeTable(literals);
  ReleaseCodeTable(distances);
  return result;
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

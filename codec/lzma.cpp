// The LZMA decoder: the range decoder and the model's probabilities, one loop over the
// symbols with the decoder's registers in locals, and a circular dictionary flushed in pieces.
#include "codec/lzma.h"

#include <cstring>
#include <new>

namespace {

// Probabilities are 11-bit: 1024 is one half.
using Prob = uint16_t;
constexpr uint32_t PROB_BITS = 11;
constexpr uint32_t PROB_ONE = 1u << PROB_BITS;
constexpr uint32_t MOVE_BITS = 5;
constexpr uint32_t RANGE_TOP = 1u << 24;

constexpr uint32_t STATES = 12;
constexpr uint32_t POS_STATES_MAX = 16;
constexpr uint32_t LEN_STATES = 4;  // distance models by match length 2, 3, 4, 5 and more

// The length model: two choice bits, 3-bit trees per position state for lengths 2-9 and
// 10-17, one 8-bit tree for 18-273.
constexpr uint32_t LEN_CHOICE = 0;
constexpr uint32_t LEN_CHOICE2 = 1;
constexpr uint32_t LEN_LOW = 2;
constexpr uint32_t LEN_MID = LEN_LOW + POS_STATES_MAX * 8;
constexpr uint32_t LEN_HIGH = LEN_MID + POS_STATES_MAX * 8;
constexpr uint32_t LEN_PROBS = LEN_HIGH + 256;

// Where each model sits in the one array of probabilities.
constexpr uint32_t IS_MATCH = 0;
constexpr uint32_t IS_REP = IS_MATCH + STATES * POS_STATES_MAX;
constexpr uint32_t IS_REP_G0 = IS_REP + STATES;
constexpr uint32_t IS_REP_G1 = IS_REP_G0 + STATES;
constexpr uint32_t IS_REP_G2 = IS_REP_G1 + STATES;
constexpr uint32_t IS_REP0_LONG = IS_REP_G2 + STATES;
constexpr uint32_t POS_SLOT = IS_REP0_LONG + STATES * POS_STATES_MAX;
// The reverse trees of distance slots 4 to 13, indexed from 1 at (base - slot).
constexpr uint32_t SPEC_POS = POS_SLOT + LEN_STATES * 64;
constexpr uint32_t ALIGN = SPEC_POS + 115;
constexpr uint32_t MATCH_LEN = ALIGN + 16;
constexpr uint32_t REP_LEN = MATCH_LEN + LEN_PROBS;
constexpr uint32_t LITERAL = REP_LEN + LEN_PROBS;
constexpr uint32_t LITERAL_CODER = 0x300;

constexpr uint32_t MATCH_LEN_MIN = 2;
constexpr uint32_t LITERAL_STATES = 7;  // states below this follow a literal

// The most input one symbol takes: one byte per bit decoded, and a match has fewer than 64
// bits (flags, length, slot, direct and align bits).
constexpr uint32_t SYMBOL_INPUT_MAX = 64;
// Output between two flushes, progress reports and cancel checks.
constexpr uint32_t FLUSH_PIECE = WINDOW_SIZE;

}  // namespace

struct LzmaState {
  Prob* probs = nullptr;
  uint32_t probsCount = 0;
  uint8_t* dictionary = nullptr;  // when the window is too small for the entry's dictionary
  uint32_t dictionaryCapacity = 0;
  // The input taken from the source: the bytes of a symbol that began before a refill, then
  // the refill, then zeros for a stream that ends early.
  const uint8_t* inEnd = nullptr;
  const uint8_t* inLimit = nullptr;  // a symbol starts before it; past inEnd + 1 at the end
  bool inputEnded = false;
  uint8_t stage[SYMBOL_INPUT_MAX + INPUT_BUFFER_SIZE + SYMBOL_INPUT_MAX];
};

LzmaState* NewLzmaState() {
  return new (std::nothrow) LzmaState;
}

void DeleteLzmaState(LzmaState* state) {
  if (state == nullptr) return;
  delete[] state->probs;
  delete[] state->dictionary;
  delete state;
}

namespace {

// Moves the unread bytes before the refill and takes all the source's bytes behind them (the
// source's buffer is then empty, so the leftover after the entry stays as the source set it
// aside). Gives the new read position; the state holds the end and the limit.
[[gnu::noinline]] const uint8_t* RefillStage(LzmaState& s, InputSource& input, const uint8_t* in) {
  uint8_t* const start = s.stage + SYMBOL_INPUT_MAX;
  size_t unread = size_t(s.inEnd - in);
  std::memmove(start - unread, in, unread);
  in = start - unread;
  uint8_t* end = start;
  while (size_t(end - in) <= SYMBOL_INPUT_MAX) {
    if (input.inputCount <= 0 && !FillInput(input)) {
      s.inputEnded = true;
      break;
    }
    size_t room = size_t(s.stage + sizeof(s.stage) - SYMBOL_INPUT_MAX - end);
    size_t count = size_t(input.inputCount) < room ? size_t(input.inputCount) : room;
    std::memcpy(end, input.inputPtr, count);
    input.inputPtr += count;
    input.inputCount -= int64_t(count);
    end += count;
    if (room == count) break;
  }
  std::memset(end, 0, SYMBOL_INPUT_MAX);
  s.inEnd = end;
  s.inLimit = s.inputEnded ? end + 1 : end - SYMBOL_INPUT_MAX;
  return in;
}

// The properties and a fresh model for a new entry, or why there are none.
int ReadHeader(LzmaState& s, InputSource& input, uint32_t* properties, uint32_t* dictionarySize) {
  uint8_t header[9];
  for (uint8_t& b : header) {
    int c = NextByte(input);
    if (c < 0) return INFLATE_BAD_HEADER;
    b = uint8_t(c);
  }
  if (header[2] != 5 || header[3] != 0 || header[4] >= 9 * 5 * 5) return INFLATE_BAD_HEADER;
  *properties = header[4];
  *dictionarySize = uint32_t(header[5]) | uint32_t(header[6]) << 8 | uint32_t(header[7]) << 16 |
                    uint32_t(header[8]) << 24;
  uint32_t lc = header[4] % 9, lp = header[4] / 9 % 5;
  uint32_t count = LITERAL + (LITERAL_CODER << (lc + lp));
  if (s.probsCount < count) {
    delete[] s.probs;
    s.probsCount = 0;
    s.probs = new (std::nothrow) Prob[count];
    if (s.probs == nullptr) return INFLATE_NO_MEMORY;
    s.probsCount = count;
  }
  for (uint32_t i = 0; i < count; i++) s.probs[i] = PROB_ONE / 2;
  return INFLATE_OK;
}

}  // namespace

// One bit of a probability: normalizes, then runs the branch for 0 or for 1.
#define LZMA_BIT(prob, on0, on1)                       \
  do {                                                 \
    Prob* p_ = (prob);                                 \
    uint32_t v_ = *p_;                                 \
    if (range < RANGE_TOP) {                           \
      range <<= 8;                                     \
      code = (code << 8) | *in++;                      \
    }                                                  \
    uint32_t bound_ = (range >> PROB_BITS) * v_;       \
    if (code < bound_) {                               \
      range = bound_;                                  \
      *p_ = Prob(v_ + ((PROB_ONE - v_) >> MOVE_BITS)); \
      on0;                                             \
    } else {                                           \
      range -= bound_;                                 \
      code -= bound_;                                  \
      *p_ = Prob(v_ - (v_ >> MOVE_BITS));              \
      on1;                                             \
    }                                                  \
  } while (0)

// A bit tree of bits levels at base (indexed from 1): adds the symbol to result.
#define LZMA_TREE(base, bits, result)                              \
  do {                                                             \
    uint32_t sym_ = 1;                                             \
    for (uint32_t i_ = 0; i_ < (bits); i_++)                       \
      LZMA_BIT((base) + sym_, sym_ <<= 1, sym_ = (sym_ << 1) | 1); \
    (result) += sym_ - (1u << (bits));                             \
  } while (0)

int LzmaDecode(LzmaState& s, InputSource& input, InflateHost& host, uint8_t* window,
               uint64_t size) {
  uint32_t properties, dictionarySize;
  int r = ReadHeader(s, input, &properties, &dictionarySize);
  if (r != INFLATE_OK) return r;
  const uint32_t lc = properties % 9, lp = properties / 9 % 5, pb = properties / 45;

  // The dictionary: the window when the entry or its dictionary fits, else a buffer of the
  // smaller of the two, a multiple of 16 so that a position's low bits are the entry's.
  uint64_t needed = size < dictionarySize ? size : dictionarySize;
  uint8_t* dict = window;
  uint32_t capacity = WINDOW_SIZE;
  if (needed > WINDOW_SIZE) {
    if (needed > 0xFFFFFFF0u) return INFLATE_NO_MEMORY;
    capacity = (uint32_t(needed) + 15) & ~15u;
    if (s.dictionaryCapacity < capacity) {
      delete[] s.dictionary;
      s.dictionaryCapacity = 0;
      s.dictionary = new (std::nothrow) uint8_t[capacity];
      if (s.dictionary == nullptr) return INFLATE_NO_MEMORY;
      s.dictionaryCapacity = capacity;
    }
    dict = s.dictionary;
  }

  Prob* const probs = s.probs;
  const uint32_t pbMask = (1u << pb) - 1;
  const uint32_t lpMask = (1u << lp) - 1;
  const uint32_t literalShift = 8 - lc;

  s.inputEnded = false;
  s.inEnd = s.stage + SYMBOL_INPUT_MAX;
  const uint8_t* in = RefillStage(s, input, s.inEnd);
  // The range decoder's start: a zero byte, then the code.
  if (*in++ != 0) return INFLATE_BAD_DATA;
  uint32_t code = 0;
  for (int i = 0; i < 4; i++) code = (code << 8) | *in++;
  uint32_t range = 0xFFFFFFFF;
  if (code == range) return INFLATE_BAD_DATA;
  const uint8_t* inLimit = s.inLimit;

  uint32_t state = 0;
  uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  uint32_t pos = 0;      // next byte in the dictionary
  uint32_t flushed = 0;  // bytes before it not yet flushed start here
  bool full = false;     // the dictionary has wrapped: all of it is history
  uint32_t pending = 0;  // bytes of a match still to copy
  uint64_t left = size;  // output still to come, from the last flush

  for (;;) {
    // This piece ends at a flush, the dictionary's end or the entry's (all before it is
    // flushed here).
    uint32_t limit = capacity - pos < FLUSH_PIECE ? capacity : pos + FLUSH_PIECE;
    if (left < limit - pos) limit = pos + uint32_t(left);
    if (limit == pos) break;

    // A match cut by the last piece's end goes on first.
    if (pending != 0) {
      uint32_t from = pos >= rep0 + 1 ? pos - rep0 - 1 : pos + capacity - rep0 - 1;
      while (pending != 0 && pos < limit) {
        dict[pos++] = dict[from++];
        if (from == capacity) from = 0;
        pending--;
      }
    }

    while (pos < limit) {
      if (in >= inLimit) {
        if (s.inputEnded) return INFLATE_BAD_DATA;
        in = RefillStage(s, input, in);
        inLimit = s.inLimit;
        continue;
      }
      uint32_t posState = pos & pbMask;
      bool literal = false;
      LZMA_BIT(probs + IS_MATCH + (state << 4) + posState, literal = true, );
      if (literal) {
        uint32_t previous = pos != 0 ? dict[pos - 1] : full ? dict[capacity - 1] : 0;
        Prob* lit =
            probs + LITERAL + LITERAL_CODER * (((pos & lpMask) << lc) + (previous >> literalShift));
        uint32_t symbol = 1;
        if (state < LITERAL_STATES) {
          do LZMA_BIT(lit + symbol, symbol <<= 1, symbol = (symbol << 1) | 1);
          while (symbol < 0x100);
          state = state < 4 ? 0 : state - 3;
        } else {
          // After a match: the bits follow those of the byte at rep0 while they agree.
          uint32_t from = pos >= rep0 + 1 ? pos - rep0 - 1 : pos + capacity - rep0 - 1;
          uint32_t matchByte = dict[from];
          uint32_t offs = 0x100;
          do {
            matchByte <<= 1;
            uint32_t bit = offs;
            offs &= matchByte;
            LZMA_BIT(lit + offs + bit + symbol, (symbol <<= 1, offs ^= bit),
                     symbol = (symbol << 1) | 1);
          } while (symbol < 0x100);
          state = state < 10 ? state - 3 : state - 6;
        }
        dict[pos++] = uint8_t(symbol);
        continue;
      }

      uint32_t len = 0;
      Prob* lengths;
      bool rep = false;
      LZMA_BIT(probs + IS_REP + state, , rep = true);
      if (rep) {
        if (!full && pos == 0) return INFLATE_BAD_DATA;
        bool g0 = false;
        LZMA_BIT(probs + IS_REP_G0 + state, , g0 = true);
        if (!g0) {
          bool shortRep = false;
          LZMA_BIT(probs + IS_REP0_LONG + (state << 4) + posState, shortRep = true, );
          if (shortRep) {
            state = state < LITERAL_STATES ? 9 : 11;
            uint32_t from = pos >= rep0 + 1 ? pos - rep0 - 1 : pos + capacity - rep0 - 1;
            dict[pos] = dict[from];
            pos++;
            continue;
          }
        } else {
          uint32_t distance;
          bool g1 = false;
          LZMA_BIT(probs + IS_REP_G1 + state, , g1 = true);
          if (!g1) {
            distance = rep1;
          } else {
            bool g2 = false;
            LZMA_BIT(probs + IS_REP_G2 + state, , g2 = true);
            if (!g2) {
              distance = rep2;
            } else {
              distance = rep3;
              rep3 = rep2;
            }
            rep2 = rep1;
          }
          rep1 = rep0;
          rep0 = distance;
        }
        state = state < LITERAL_STATES ? 8 : 11;
        lengths = probs + REP_LEN;
      } else {
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        state = state < LITERAL_STATES ? 7 : 10;
        lengths = probs + MATCH_LEN;
      }

      // The length, 2 to 273.
      bool second = false;
      LZMA_BIT(lengths + LEN_CHOICE, , second = true);
      if (!second) {
        LZMA_TREE(lengths + LEN_LOW + posState * 8, 3, len);
      } else {
        bool third = false;
        LZMA_BIT(lengths + LEN_CHOICE2, , third = true);
        if (!third) {
          len = 8;
          LZMA_TREE(lengths + LEN_MID + posState * 8, 3, len);
        } else {
          len = 16;
          LZMA_TREE(lengths + LEN_HIGH, 8, len);
        }
      }

      if (!rep) {
        // The distance: a 6-bit slot, then its low bits (a reverse tree, or direct bits and a
        // 4-bit reverse tree).
        uint32_t lenState = len < LEN_STATES - 1 ? len : LEN_STATES - 1;
        uint32_t slot = 0;
        LZMA_TREE(probs + POS_SLOT + lenState * 64, 6, slot);
        uint32_t distance = slot;
        if (slot >= 4) {
          uint32_t direct = (slot >> 1) - 1;
          distance = (2 | (slot & 1)) << direct;
          if (slot < 14) {
            Prob* reverse = probs + SPEC_POS + distance - slot;
            uint32_t m = 1;
            for (uint32_t i = 0; i < direct; i++)
              LZMA_BIT(reverse + m, m <<= 1, (m = (m << 1) | 1, distance += 1u << i));
          } else {
            uint32_t bits = 0;
            for (uint32_t i = direct - 4; i != 0; i--) {
              if (range < RANGE_TOP) {
                range <<= 8;
                code = (code << 8) | *in++;
              }
              range >>= 1;
              uint32_t t = 0u - ((code - range) >> 31 ^ 1);  // all ones when code >= range
              code -= range & t;
              bits = (bits << 1) + (t & 1);
            }
            distance += bits << 4;
            uint32_t m = 1;
            for (uint32_t i = 0; i < 4; i++)
              LZMA_BIT(probs + ALIGN + m, m <<= 1, (m = (m << 1) | 1, distance += 1u << i));
            if (distance == 0xFFFFFFFF) {
              return INFLATE_BAD_DATA;  // the end marker, before the entry's end
            }
          }
        }
        rep0 = distance;
      }
      len += MATCH_LEN_MIN;

      // The copy: within the bytes decoded, up to the piece's end (the rest goes on after
      // the flush).
      if (rep0 >= (full ? capacity : pos)) return INFLATE_BAD_DATA;
      uint32_t room = limit - pos;
      uint32_t n = len < room ? len : room;
      pending = len - n;
      uint32_t from = pos >= rep0 + 1 ? pos - rep0 - 1 : pos + capacity - rep0 - 1;
      if (from + n <= capacity) {
        uint8_t* d = dict + pos;
        const uint8_t* f = dict + from;
        pos += n;
        do *d++ = *f++;
        while (--n != 0);
      } else {
        do {
          dict[pos++] = dict[from++];
          if (from == capacity) from = 0;
        } while (--n != 0);
      }
      if (pending != 0) break;
    }
    if (in > s.inEnd) return INFLATE_BAD_DATA;  // the last symbol took bytes past the input

    if (pending != 0 && left == pos - flushed) return INFLATE_BAD_DATA;  // a match past it

    uint32_t piece = pos - flushed;
    int f = host.FlushOutput(dict + flushed, piece);
    if (f != 0) return f;
    left -= piece;
    flushed = pos;
    if (pos == capacity) {
      pos = 0;
      flushed = 0;
      full = true;
    }
    if (host.CancelRequested()) return INFLATE_BAD_DATA;
    host.ReportProgress();
  }
  return INFLATE_OK;
}

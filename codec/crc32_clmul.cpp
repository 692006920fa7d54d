// CRC-32 by carry-less multiplication on x86, 32- and 64-bit: one 128-bit folding routine
// (PCLMULQDQ with SSE4.1) and, in 64-bit builds, the same in AVX encoding and in front of it,
// for the long stretches, a 256-bit (AVX2) and a 512-bit (AVX-512) VPCLMULQDQ folding. Only the
// functions here carry instruction-set attributes, so the rest of the build needs no -m flags;
// callers check the matching ...Supported() first.
//
// Bit layout: the CRC is reflected, so in a 128-bit register loaded from 16 message bytes,
// bit k holds the coefficient of x^(127-k). A carry-less product of a 64-bit lane (bit i:
// x^(63-i)) with a multiplier whose 32 reflected bits sit in the upper half of its lane
// comes out, read as a 128-bit block, as x times the product of the two polynomials. Each
// multiplier below is therefore x^(n-1) mod P for a wanted factor x^n, computed here at
// compile time from the polynomial.
#include "codec/crc32.h"
#include "codec/cpu.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// The 32-bit build (the module) keeps the 128-bit folding alone: under Wine it runs at
// libdeflate's speed by itself, and the AVX, AVX2 and AVX-512 forms would add about 2.5 KB to
// every download. 64-bit builds have all four.
#if defined(__x86_64__)
#define KESTOV_CRC_WIDE_FORMS 1
#else
#define KESTOV_CRC_WIDE_FORMS 0
#endif

#define KESTOV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define KESTOV_CLMUL_INLINE KESTOV_CLMUL_TARGET __attribute__((always_inline)) inline
#define KESTOV_AVX_TARGET __attribute__((target("pclmul,sse4.1,avx")))
#define KESTOV_AVX2_TARGET __attribute__((target("pclmul,sse4.1,avx,avx2,vpclmulqdq")))
#define KESTOV_AVX2_INLINE KESTOV_AVX2_TARGET __attribute__((always_inline)) inline
#define KESTOV_AVX512_TARGET \
  __attribute__((target("pclmul,sse4.1,avx,avx2,avx512f,avx512vl,vpclmulqdq")))
#define KESTOV_AVX512_INLINE KESTOV_AVX512_TARGET __attribute__((always_inline)) inline
// 32-bit Windows only promises a 4-byte aligned stack; spilled vectors need more.
#if defined(__i386__)
#define KESTOV_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KESTOV_ALIGN_STACK
#endif

namespace {

// x^n mod P in the register's reflected form (bit i: x^(31-i)).
constexpr uint32_t XPowMod(unsigned n) {
  uint32_t r = 0x80000000u;  // x^0
  for (; n > 0; n--) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  return r;
}

// The multiplier that gives a lane a factor of x^n (see the layout note above).
constexpr uint64_t Multiplier(unsigned n) {
  return uint64_t{XPowMod(n - 1)} << 32;
}

// A 33-bit polynomial (bit k: x^k) reflected into bits 0..32 (bit i: x^(32-i)).
constexpr uint64_t Reflect33(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i <= 32; i++) r |= ((v >> i) & 1) << (32 - i);
  return r;
}

// floor(x^64 / P) by long division, P = x^32 + 0x04C11DB7 (bit k: x^k).
constexpr uint64_t BarrettQuotient() {
  const uint64_t poly = 0x104C11DB7u;
  uint64_t window = uint64_t{1} << 32;  // the dividend's coefficients x^64 .. x^32
  uint64_t quotient = 0;
  for (int i = 0; i <= 32; i++) {
    uint64_t bit = (window >> 32) & 1;
    quotient = (quotient << 1) | bit;
    if (bit) window ^= poly;
    window <<= 1;
  }
  return quotient;
}

constexpr uint64_t kBarrettMu = Reflect33(BarrettQuotient());
constexpr uint64_t kBarrettPoly = Reflect33(0x104C11DB7u);
static_assert(kBarrettPoly == ((uint64_t{0xEDB88320u} << 1) | 1));
static_assert(kBarrettMu == 0x1F7011641u);  // the published value for this polynomial

// Lane multipliers for moving a block forward by `bits`: the low lane holds the block's
// higher-order half (its 64 more bits of distance), the high lane the lower-order half.
struct FoldConstants {
  uint64_t low, high;
};
constexpr FoldConstants FoldBy(unsigned bits) {
  return {Multiplier(bits + 64), Multiplier(bits)};
}

KESTOV_CLMUL_INLINE __m128i Constants(FoldConstants c) {
  return _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
}

// The block x moved forward by the distance k was made for: a value of at most 96 bits,
// congruent to x times that power of x, to be XORed into the block found there.
KESTOV_CLMUL_INLINE __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

KESTOV_CLMUL_INLINE __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC register of a message whose remaining value is the block x, that is x * x^32 mod P.
KESTOV_CLMUL_INLINE uint32_t Reduce(__m128i x) {
  // x * x^32 = H x^96 + L x^32 (H the low lane, L the high one): H is multiplied down to
  // at most 95 bits, L moves down 32 bits; together 96 bits, in bits 32..127.
  __m128i low = _mm_slli_si128(_mm_srli_si128(x, 8), 4);
  __m128i k = _mm_set_epi64x(static_cast<long long>(Multiplier(64)),
                             static_cast<long long>(Multiplier(96)));
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), low);
  // Bits 32..63 stand for x^95..x^64: multiplied by x^64 mod P they fall into the high lane,
  // which then holds a 64-bit value u congruent to the result.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x10), x);
  __m128i u = _mm_srli_si128(x, 8);
  // Barrett: quotient q = floor(floor(u / x^32) * mu / x^32), result = (u + q P) mod x^32.
  const __m128i zero = _mm_setzero_si128();
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(kBarrettPoly), static_cast<long long>(kBarrettMu));
  __m128i top = _mm_blend_epi16(zero, u, 0x03);
  __m128i q = _mm_blend_epi16(zero, _mm_clmulepi64_si128(top, barrett, 0x00), 0x03);
  __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
  return static_cast<uint32_t>(_mm_extract_epi32(u, 1) ^ _mm_extract_epi32(qp, 1));
}

// Blocks in flight hide the multiplier's latency: eight in the 64-bit build, four in the
// 32-bit build, which has only eight vector registers (measured: more lanes there gain
// nothing once the multiplier is busy every cycle it can be).
#if defined(__x86_64__)
constexpr int kLanes = 8;
#else
constexpr int kLanes = 4;
#endif

// From the folded block x on: the remaining whole blocks one at a time, the reduction, and
// the last 0..15 bytes by the table path.
KESTOV_CLMUL_INLINE uint32_t Finish(__m128i x, const uint8_t* p, size_t size) {
  const __m128i one = Constants(FoldBy(128));
  while (size >= 16) {
    x = _mm_xor_si128(Fold(x, one), Load(p));
    p += 16;
    size -= 16;
  }
  return Crc32Portable(Reduce(x), p, size);
}

// The 128-bit folding: kLanes blocks in flight while the buffer lasts, then one, then the
// reduction; the last 0..15 bytes take the table path. Inlined into each entry point below,
// so it is compiled once per instruction set.
KESTOV_CLMUL_INLINE uint32_t FoldBlocks(uint32_t crc, const uint8_t* p, size_t size) {
  if (size < 16) return Crc32Portable(crc, p, size);
  __m128i x;
  if (size >= 16 * kLanes) {
    __m128i lane[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; i++) lane[i] = Load(p + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 16 * kLanes;
    size -= 16 * kLanes;
    const __m128i wide = Constants(FoldBy(128 * kLanes));
    while (size >= 16 * kLanes) {
#pragma GCC unroll 8
      for (int i = 0; i < kLanes; i++)
        lane[i] = _mm_xor_si128(Fold(lane[i], wide), Load(p + 16 * i));
      p += 16 * kLanes;
      size -= 16 * kLanes;
    }
    const __m128i one = Constants(FoldBy(128));
    x = lane[0];
#pragma GCC unroll 8
    for (int i = 1; i < kLanes; i++) x = _mm_xor_si128(Fold(x, one), lane[i]);
  } else {
    x = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 16;
    size -= 16;
  }
  return Finish(x, p, size);
}

#if KESTOV_CRC_WIDE_FORMS

// 256-bit folding: each register holds two consecutive blocks and moves both forward at
// once; four registers (128 bytes) are in flight.
constexpr size_t kYmmStep = 128;

KESTOV_AVX2_INLINE __m256i Fold2(__m256i x, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)),
      next);
}

KESTOV_AVX2_INLINE __m256i Load2(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KESTOV_AVX2_INLINE __m256i Constants2(FoldConstants c) {
  auto low = static_cast<long long>(c.low), high = static_cast<long long>(c.high);
  return _mm256_set_epi64x(high, low, high, low);
}

// Folds the buffer 128 bytes, then 32 bytes at a time (size >= kYmmStep on entry) and
// returns the folded block, leaving p and size at the last 0..31 bytes.
KESTOV_AVX2_INLINE __m128i FoldYmm(uint32_t crc, const uint8_t*& p, size_t& size) {
  __m256i y0 =
      _mm256_xor_si256(Load2(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m256i y1 = Load2(p + 32), y2 = Load2(p + 64), y3 = Load2(p + 96);
  p += kYmmStep;
  size -= kYmmStep;
  const __m256i wide = Constants2(FoldBy(8 * kYmmStep));
  while (size >= kYmmStep) {
    y0 = Fold2(y0, wide, Load2(p));
    y1 = Fold2(y1, wide, Load2(p + 32));
    y2 = Fold2(y2, wide, Load2(p + 64));
    y3 = Fold2(y3, wide, Load2(p + 96));
    p += kYmmStep;
    size -= kYmmStep;
  }
  const __m256i two = Constants2(FoldBy(256));
  __m256i y = Fold2(Fold2(Fold2(y0, two, y1), two, y2), two, y3);
  while (size >= 32) {
    y = Fold2(y, two, Load2(p));
    p += 32;
    size -= 32;
  }
  const __m128i one = Constants(FoldBy(128));
  return _mm_xor_si128(Fold(_mm256_castsi256_si128(y), one), _mm256_extracti128_si256(y, 1));
}

// 512-bit folding: each register holds four consecutive blocks and moves all four forward
// at once; four registers (256 bytes) are in flight.
constexpr size_t kWideStep = 256;

KESTOV_AVX512_INLINE __m512i Fold4(__m512i x, __m512i k, __m512i next) {
  // 0x96: a ^ b ^ c in one instruction.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

KESTOV_AVX512_INLINE __m512i Load4(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

KESTOV_AVX512_INLINE __m512i Constants4(FoldConstants c) {
  auto low = static_cast<long long>(c.low), high = static_cast<long long>(c.high);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// Folds the buffer 256 bytes, then 64 bytes at a time (size >= kWideStep on entry) and
// returns the folded block, leaving p and size at the last 0..63 bytes.
KESTOV_AVX512_INLINE __m128i FoldWide(uint32_t crc, const uint8_t*& p, size_t& size) {
  __m512i z0 =
      _mm512_xor_si512(Load4(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i z1 = Load4(p + 64), z2 = Load4(p + 128), z3 = Load4(p + 192);
  p += kWideStep;
  size -= kWideStep;
  const __m512i wide = Constants4(FoldBy(8 * kWideStep));
  while (size >= kWideStep) {
    z0 = Fold4(z0, wide, Load4(p));
    z1 = Fold4(z1, wide, Load4(p + 64));
    z2 = Fold4(z2, wide, Load4(p + 128));
    z3 = Fold4(z3, wide, Load4(p + 192));
    p += kWideStep;
    size -= kWideStep;
  }
  const __m512i four = Constants4(FoldBy(512));
  __m512i z = Fold4(Fold4(Fold4(z0, four, z1), four, z2), four, z3);
  while (size >= 64) {
    z = Fold4(z, four, Load4(p));
    p += 64;
    size -= 64;
  }
  // The four blocks of z, oldest first, folded into the last one. (Through memory: GCC 12
  // warns about its own lane-extracting intrinsics.)
  uint8_t blocks[64];
  _mm512_storeu_si512(blocks, z);
  const __m128i one = Constants(FoldBy(128));
  __m128i x = Load(blocks);
  for (int i = 1; i < 4; i++) x = _mm_xor_si128(Fold(x, one), Load(blocks + 16 * i));
  return x;
}

#endif  // KESTOV_CRC_WIDE_FORMS

}  // namespace

KESTOV_CLMUL_TARGET KESTOV_ALIGN_STACK uint32_t Crc32Clmul(uint32_t crc, const void* data,
                                                           size_t size) {
  return FoldBlocks(crc, static_cast<const uint8_t*>(data), size);
}

#if KESTOV_CRC_WIDE_FORMS

KESTOV_AVX_TARGET KESTOV_ALIGN_STACK uint32_t Crc32ClmulAvx(uint32_t crc, const void* data,
                                                            size_t size) {
  return FoldBlocks(crc, static_cast<const uint8_t*>(data), size);
}

KESTOV_AVX2_TARGET KESTOV_ALIGN_STACK uint32_t Crc32ClmulAvx2(uint32_t crc, const void* data,
                                                              size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size < kYmmStep) return FoldBlocks(crc, p, size);
  __m128i x = FoldYmm(crc, p, size);
  return Finish(x, p, size);
}

KESTOV_AVX512_TARGET KESTOV_ALIGN_STACK uint32_t Crc32ClmulAvx512(uint32_t crc, const void* data,
                                                                  size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size < kWideStep) return FoldBlocks(crc, p, size);
  __m128i x = FoldWide(crc, p, size);
  return Finish(x, p, size);
}

#else  // the 128-bit folding stands in; the Supported() checks below say no

uint32_t Crc32ClmulAvx(uint32_t crc, const void* data, size_t size) {
  return Crc32Clmul(crc, data, size);
}
uint32_t Crc32ClmulAvx2(uint32_t crc, const void* data, size_t size) {
  return Crc32Clmul(crc, data, size);
}
uint32_t Crc32ClmulAvx512(uint32_t crc, const void* data, size_t size) {
  return Crc32Clmul(crc, data, size);
}

#endif  // KESTOV_CRC_WIDE_FORMS

#else  // no carry-less multiply on this processor family

#define KESTOV_CRC_WIDE_FORMS 0

uint32_t Crc32Clmul(uint32_t crc, const void* data, size_t size) {
  return Crc32Portable(crc, data, size);
}
uint32_t Crc32ClmulAvx(uint32_t crc, const void* data, size_t size) {
  return Crc32Portable(crc, data, size);
}
uint32_t Crc32ClmulAvx2(uint32_t crc, const void* data, size_t size) {
  return Crc32Portable(crc, data, size);
}
uint32_t Crc32ClmulAvx512(uint32_t crc, const void* data, size_t size) {
  return Crc32Portable(crc, data, size);
}

#endif

bool CrcClmulSupported() {
  return CpuHasClmul();
}
bool CrcClmulAvxSupported() {
  return KESTOV_CRC_WIDE_FORMS && CpuHasClmulAvx();
}
bool CrcClmulAvx2Supported() {
  return KESTOV_CRC_WIDE_FORMS && CpuHasClmulAvx2();
}
bool CrcClmulAvx512Supported() {
  return KESTOV_CRC_WIDE_FORMS && CpuHasClmulAvx512();
}

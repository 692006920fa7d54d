// SHA-1 (portable block function), HMAC-SHA1 and PBKDF2-HMAC-SHA1.
#include "codec/sha1.h"

#include <cstring>

#include "codec/bigendian.h"
#include "codec/cpu.h"
#include "platform/secpassword.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void StoreDigest(uint8_t* out, const uint32_t* state) {
  for (int i = 0; i < 5; i++) StoreBig32(out + 4 * i, state[i]);
}

}  // namespace

// Rolled to five rounds per turn, about half the unrolled code: within a turn the five working
// variables rotate by name instead of being moved, so a turn ends with them back in their
// places. Each schedule word is made in the round that uses it, at a fixed distance from the
// words before it (an 80-word schedule expanded ahead of the rounds is a loop that compilers
// vectorise into store-forwarding stalls). Against the unrolled form: about nine tenths of its
// speed on x86-64, four fifths in the 32-bit module, where only processors without the SHA
// extensions (Sha1BlocksShaNi) run it.
#define SHA1_F0(b, c, d) (d ^ (b & (c ^ d)))
#define SHA1_F1(b, c, d) (b ^ c ^ d)
#define SHA1_F2(b, c, d) ((b & c) | (d & (b | c)))
#define SHA1_LOADED(i) w[i]
#define SHA1_SCHEDULE(i) (w[i] = Rotl(w[(i)-3] ^ w[(i)-8] ^ w[(i)-14] ^ w[(i)-16], 1))
#define SHA1_ROUND(a, b, c, d, e, f, k, word)    \
  do {                                           \
    e += Rotl(a, 5) + f(b, c, d) + (k) + (word); \
    b = Rotl(b, 30);                             \
  } while (0)
#define SHA1_FIVE(i, f, k, word)                \
  SHA1_ROUND(a, b, c, d, e, f, k, word(i));     \
  SHA1_ROUND(e, a, b, c, d, f, k, word(i + 1)); \
  SHA1_ROUND(d, e, a, b, c, f, k, word(i + 2)); \
  SHA1_ROUND(c, d, e, a, b, f, k, word(i + 3)); \
  SHA1_ROUND(b, c, d, e, a, f, k, word(i + 4))

void Sha1BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
  for (; blocks > 0; blocks--, data += SHA1_BLOCK_SIZE) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = LoadBig32(data + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 15; i += 5) {
      SHA1_FIVE(i, SHA1_F0, 0x5A827999, SHA1_LOADED);
    }
    // Round 15 is the last on a loaded word; 16 to 19 make theirs.
    SHA1_ROUND(a, b, c, d, e, SHA1_F0, 0x5A827999, w[15]);
    SHA1_ROUND(e, a, b, c, d, SHA1_F0, 0x5A827999, SHA1_SCHEDULE(16));
    SHA1_ROUND(d, e, a, b, c, SHA1_F0, 0x5A827999, SHA1_SCHEDULE(17));
    SHA1_ROUND(c, d, e, a, b, SHA1_F0, 0x5A827999, SHA1_SCHEDULE(18));
    SHA1_ROUND(b, c, d, e, a, SHA1_F0, 0x5A827999, SHA1_SCHEDULE(19));
    for (int i = 20; i < 40; i += 5) {
      SHA1_FIVE(i, SHA1_F1, 0x6ED9EBA1, SHA1_SCHEDULE);
    }
    for (int i = 40; i < 60; i += 5) {
      SHA1_FIVE(i, SHA1_F2, 0x8F1BBCDC, SHA1_SCHEDULE);
    }
    for (int i = 60; i < 80; i += 5) {
      SHA1_FIVE(i, SHA1_F1, 0xCA62C1D6, SHA1_SCHEDULE);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

#undef SHA1_F0
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_LOADED
#undef SHA1_SCHEDULE
#undef SHA1_ROUND
#undef SHA1_FIVE

void Sha1Init(Sha1& hash, bool allowHardware) {
  static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  memcpy(hash.state, initial, sizeof(initial));
  hash.length = 0;
  hash.buffered = 0;
  hash.blocks = allowHardware && CpuHasShaNi() ? Sha1BlocksShaNi : Sha1BlocksPortable;
}

void Sha1Update(Sha1& hash, const uint8_t* data, size_t size) {
  hash.length += size;
  if (hash.buffered > 0) {
    size_t take = SHA1_BLOCK_SIZE - hash.buffered;
    if (take > size) take = size;
    memcpy(hash.buffer + hash.buffered, data, take);
    hash.buffered += take;
    data += take;
    size -= take;
    if (hash.buffered < SHA1_BLOCK_SIZE) return;
    hash.blocks(hash.state, hash.buffer, 1);
    hash.buffered = 0;
  }
  // Whole blocks straight from the caller's data.
  size_t whole = size / SHA1_BLOCK_SIZE;
  if (whole > 0) hash.blocks(hash.state, data, whole);
  data += whole * SHA1_BLOCK_SIZE;
  size -= whole * SHA1_BLOCK_SIZE;
  memcpy(hash.buffer, data, size);
  hash.buffered = size;
}

void Sha1Final(Sha1& hash, uint8_t* digest) {
  uint64_t bits = hash.length * 8;
  uint8_t pad[SHA1_BLOCK_SIZE + 8] = {0x80};
  size_t padSize = (hash.buffered < 56 ? 56 : 120) - hash.buffered;
  for (int i = 0; i < 8; i++) pad[padSize + i] = uint8_t(bits >> (56 - 8 * i));
  Sha1Update(hash, pad, padSize + 8);
  StoreDigest(digest, hash.state);
  WipeMemory(&hash, sizeof(hash));
}

void HmacSha1Init(HmacSha1& mac, const uint8_t* key, size_t keySize, bool allowHardware) {
  uint8_t block[SHA1_BLOCK_SIZE] = {};
  if (keySize > SHA1_BLOCK_SIZE) {
    Sha1 keyHash;
    Sha1Init(keyHash, allowHardware);
    Sha1Update(keyHash, key, keySize);
    Sha1Final(keyHash, block);
  } else {
    memcpy(block, key, keySize);
  }
  for (auto& b : block) b ^= 0x36;
  Sha1Init(mac.innerStart, allowHardware);
  Sha1Update(mac.innerStart, block, SHA1_BLOCK_SIZE);
  for (auto& b : block) b ^= 0x36 ^ 0x5C;
  Sha1Init(mac.outerStart, allowHardware);
  Sha1Update(mac.outerStart, block, SHA1_BLOCK_SIZE);
  WipeMemory(block, sizeof(block));
  mac.inner = mac.innerStart;
}

void HmacSha1Final(HmacSha1& mac, uint8_t* code) {
  uint8_t innerDigest[SHA1_DIGEST_SIZE];
  Sha1Final(mac.inner, innerDigest);
  Sha1 outer = mac.outerStart;
  Sha1Update(outer, innerDigest, sizeof(innerDigest));
  Sha1Final(outer, code);
  WipeMemory(innerDigest, sizeof(innerDigest));
}

void HmacSha1Restart(HmacSha1& mac) {
  mac.inner = mac.innerStart;
}

void HmacSha1Wipe(HmacSha1& mac) {
  WipeMemory(&mac, sizeof(mac));
}

void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordSize, const uint8_t* salt,
                    size_t saltSize, uint32_t iterations, uint8_t* out, size_t outSize,
                    bool allowHardware) {
  HmacSha1 mac;
  HmacSha1Init(mac, password, passwordSize, allowHardware);
  // Every iteration after the first hashes one 20-byte value under both key states, so each
  // half is one block compressed from the saved state: the value, then fixed SHA-1 padding
  // for 64 + 20 bytes.
  uint8_t block[SHA1_BLOCK_SIZE] = {};
  block[SHA1_DIGEST_SIZE] = 0x80;
  StoreBig32(block + SHA1_BLOCK_SIZE - 4, (SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE) * 8);
  uint8_t sum[SHA1_DIGEST_SIZE];
  for (uint32_t index = 1; outSize > 0; index++) {
    uint8_t indexBytes[4];
    StoreBig32(indexBytes, index);
    HmacSha1Restart(mac);
    HmacSha1Update(mac, salt, saltSize);
    HmacSha1Update(mac, indexBytes, 4);
    HmacSha1Final(mac, block);  // U1, at the front of the block
    memcpy(sum, block, SHA1_DIGEST_SIZE);
    for (uint32_t i = 1; i < iterations; i++) {
      uint32_t state[5];
      memcpy(state, mac.innerStart.state, sizeof(state));
      mac.innerStart.blocks(state, block, 1);
      StoreDigest(block, state);
      memcpy(state, mac.outerStart.state, sizeof(state));
      mac.outerStart.blocks(state, block, 1);
      StoreDigest(block, state);
      for (size_t j = 0; j < SHA1_DIGEST_SIZE; j++) sum[j] ^= block[j];
      WipeMemory(state, sizeof(state));
    }
    size_t take = outSize < SHA1_DIGEST_SIZE ? outSize : SHA1_DIGEST_SIZE;
    memcpy(out, sum, take);
    out += take;
    outSize -= take;
  }
  WipeMemory(sum, sizeof(sum));
  WipeMemory(block, sizeof(block));
  HmacSha1Wipe(mac);
}

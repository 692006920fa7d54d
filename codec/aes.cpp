// AES key expansion, the portable cipher (four round tables built on first use) and the
// choice between it and the AES-NI form (codec/aes_ni.cpp).
#include "codec/aes.h"

#include <array>
#include <cstring>

#include "codec/bigendian.h"
#include "codec/cpu.h"
#include "platform/secpassword.h"

namespace {

constexpr uint8_t Double(uint8_t x) {
  return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
  return uint8_t((x << n) | (x >> (8 - n)));
}

// The S-box from its definition: the inverse in GF(2^8) (through powers of the generator 3),
// then the affine map.
constexpr std::array<uint8_t, 256> MakeSbox() {
  std::array<uint8_t, 256> power{}, logarithm{}, sbox{};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = uint8_t(x ^ Double(x));  // times 3
  }
  for (int v = 0; v < 256; v++) {
    uint8_t inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
    sbox[v] = uint8_t(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^ Rotl8(inverse, 3) ^
                      Rotl8(inverse, 4) ^ 0x63);
  }
  return sbox;
}

constexpr std::array<uint8_t, 256> sbox = MakeSbox();

constexpr uint32_t Rotr32(uint32_t x, int n) {
  return n == 0 ? x : (x >> n) | (x << (32 - n));
}

using RoundTables = std::array<std::array<uint32_t, 256>, 4>;

// One table per row of the state: S-box, ShiftRows and MixColumns for a byte of that row. Not
// constexpr on purpose: built at run time, the 4 KB of tables cost the module's file nothing.
[[gnu::noinline]] RoundTables MakeRoundTables() {
  RoundTables tables{};
  for (int v = 0; v < 256; v++) {
    uint8_t s = sbox[v];
    uint32_t column =
        uint32_t(Double(s)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | uint8_t(Double(s) ^ s);
    for (int row = 0; row < 4; row++) tables[row][v] = Rotr32(column, 8 * row);
  }
  return tables;
}

const RoundTables& GetRoundTables() {
  static const RoundTables tables = MakeRoundTables();
  return tables;
}

inline uint32_t SubWord(uint32_t w) {
  return uint32_t(sbox[w >> 24]) << 24 | uint32_t(sbox[(w >> 16) & 0xFF]) << 16 |
         uint32_t(sbox[(w >> 8) & 0xFF]) << 8 | sbox[w & 0xFF];
}

void EncryptWords(const AesKey& key, uint32_t* s) {
  const RoundTables& roundTables = GetRoundTables();
  const auto& t0 = roundTables[0];
  const auto& t1 = roundTables[1];
  const auto& t2 = roundTables[2];
  const auto& t3 = roundTables[3];
  const uint32_t* rk = key.words;
  uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
  for (int round = 1; round < key.rounds; round++) {
    rk += 4;
    uint32_t n0 = t0[s0 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^ t3[s3 & 0xFF];
    uint32_t n1 = t0[s1 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^ t3[s0 & 0xFF];
    uint32_t n2 = t0[s2 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^ t3[s1 & 0xFF];
    uint32_t n3 = t0[s3 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^ t3[s2 & 0xFF];
    s0 = n0 ^ rk[0];
    s1 = n1 ^ rk[1];
    s2 = n2 ^ rk[2];
    s3 = n3 ^ rk[3];
  }
  rk += 4;
  // The last round has no MixColumns: S-box and ShiftRows only.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(sbox[a >> 24]) << 24 | uint32_t(sbox[(b >> 16) & 0xFF]) << 16 |
           uint32_t(sbox[(c >> 8) & 0xFF]) << 8 | sbox[d & 0xFF];
  };
  s[0] = last(s0, s1, s2, s3) ^ rk[0];
  s[1] = last(s1, s2, s3, s0) ^ rk[1];
  s[2] = last(s2, s3, s0, s1) ^ rk[2];
  s[3] = last(s3, s0, s1, s2) ^ rk[3];
}

}  // namespace

void AesSetEncryptKey(AesKey& key, const uint8_t* keyBytes, size_t keySize, bool allowHardware) {
  const int keyWords = int(keySize / 4);  // 4, 6 or 8
  key.rounds = keyWords + 6;
  const int total = 4 * (key.rounds + 1);
  for (int i = 0; i < keyWords; i++) key.words[i] = LoadBig32(keyBytes + 4 * i);
  uint32_t roundConstant = 0x01;
  for (int i = keyWords; i < total; i++) {
    uint32_t temp = key.words[i - 1];
    if (i % keyWords == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (roundConstant << 24);
      roundConstant = Double(uint8_t(roundConstant));
    } else if (keyWords > 6 && i % keyWords == 4) {
      temp = SubWord(temp);
    }
    key.words[i] = key.words[i - keyWords] ^ temp;
  }
  for (int i = 0; i < total; i++) StoreBig32(key.roundKeyBytes + 4 * i, key.words[i]);
  key.hardware = allowHardware && CpuHasAesNi();
}

void AesEncryptBlockPortable(const AesKey& key, const uint8_t* in, uint8_t* out) {
  uint32_t s[4];
  for (int i = 0; i < 4; i++) s[i] = LoadBig32(in + 4 * i);
  EncryptWords(key, s);
  for (int i = 0; i < 4; i++) StoreBig32(out + 4 * i, s[i]);
}

void AesCtrXorBlocksPortable(const AesKey& key, AesCounter& counter, uint8_t* data, size_t blocks) {
  for (; blocks > 0; blocks--, data += AES_BLOCK_SIZE) {
    // The little-endian counter as big-endian state words.
    uint32_t s[4];
    for (int i = 0; i < 2; i++) {
      uint32_t low = uint32_t(counter.low >> (32 * i)), high = uint32_t(counter.high >> (32 * i));
      s[i] = __builtin_bswap32(low);
      s[i + 2] = __builtin_bswap32(high);
    }
    EncryptWords(key, s);
    for (int i = 0; i < 4; i++) {
      uint8_t stream[4];
      StoreBig32(stream, s[i]);
      for (int j = 0; j < 4; j++) data[4 * i + j] ^= stream[j];
    }
    if (++counter.low == 0) counter.high++;
  }
}

void AesEncryptBlock(const AesKey& key, const uint8_t* in, uint8_t* out) {
  if (key.hardware)
    AesEncryptBlockAesNi(key, in, out);
  else
    AesEncryptBlockPortable(key, in, out);
}

void AesCtrXorBlocks(const AesKey& key, AesCounter& counter, uint8_t* data, size_t blocks) {
  if (key.hardware)
    AesCtrXorBlocksAesNi(key, counter, data, blocks);
  else
    AesCtrXorBlocksPortable(key, counter, data, blocks);
}

void AesWipeKey(AesKey& key) {
  WipeMemory(&key, sizeof(key));
}

#include "codec/crc32.h"

#include <cstring>

namespace {

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  BuildCrcTable(tables.t[0]);
  for (int k = 1; k < 8; k++) {
    for (int i = 0; i < 256; i++) {
      uint32_t previous = tables.t[k - 1][i];
      tables.t[k][i] = (previous >> 8) ^ tables.t[0][previous & 0xFF];
    }
  }
  return tables;
}

inline uint32_t LoadLittle32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

}  // namespace

constinit const CrcTables crcTables = MakeCrcTables();

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = crcTables.t;
  // Byte steps up to an 8-byte boundary, so the word reads below are aligned.
  while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    crc = CrcByte(t[0], crc, *p++);
    size--;
  }
  while (size >= 8) {
    crc ^= LoadLittle32(p);
    uint32_t w = LoadLittle32(p + 4);
    crc = t[0][w >> 24] ^ t[1][(w >> 16) & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[3][w & 0xFF] ^
          t[4][crc >> 24] ^ t[5][(crc >> 16) & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[7][crc & 0xFF];
    p += 8;
    size -= 8;
  }
  while (size > 0) {
    crc = CrcByte(t[0], crc, *p++);
    size--;
  }
  return crc;
}

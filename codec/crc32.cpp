// CRC-32 by tables (slicing by 16, the portable path) and the choice between it and the
// carry-less-multiply path of crc32_clmul.cpp.
#include "codec/crc32.h"

#include <cstring>

namespace {

// Not constexpr on purpose: built at run time, the tables cost the module's file nothing
// (16 KB otherwise), and building them takes a few microseconds once.
[[gnu::noinline]] CrcTables MakeCrcTables() {
  CrcTables tables{};
  BuildCrcTable(tables.t[0]);
  for (int k = 1; k < 16; k++) {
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

// Below this size the folding set-up and final reduction cost more than the tables.
constexpr size_t kClmulMinSize = 64;

using CrcFunction = uint32_t (*)(uint32_t crc, const void* data, size_t size);

CrcFunction ChooseClmul() {
  if (CrcClmulAvx512Supported()) return Crc32ClmulAvx512;
  if (CrcClmulAvx2Supported()) return Crc32ClmulAvx2;
  if (CrcClmulAvxSupported()) return Crc32ClmulAvx;
  if (CrcClmulSupported()) return Crc32Clmul;
  return nullptr;
}

// Decided once during start-up. A call made before (from another file's static constructor)
// sees null and takes the table path, which gives the same value.
const CrcFunction clmulPath = ChooseClmul();

}  // namespace

const CrcTables& GetCrcTables() {
  static const CrcTables tables = MakeCrcTables();
  return tables;
}

uint32_t Crc32Portable(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& t = GetCrcTables().t;
  // Byte steps up to a 4-byte boundary, so the word reads below are aligned.
  while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
    crc = CrcByte(t[0], crc, *p++);
    size--;
  }
  // Sixteen bytes per step: the register is XORed into the first word, and every byte then
  // looks up its contribution from its distance to the end of the block.
  while (size >= 16) {
    uint32_t a = LoadLittle32(p) ^ crc;
    uint32_t b = LoadLittle32(p + 4);
    uint32_t c = LoadLittle32(p + 8);
    uint32_t d = LoadLittle32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    size -= 16;
  }
  if (size >= 8) {
    uint32_t a = LoadLittle32(p) ^ crc;
    uint32_t b = LoadLittle32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    p += 8;
    size -= 8;
  }
  while (size > 0) {
    crc = CrcByte(t[0], crc, *p++);
    size--;
  }
  return crc;
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  if (size >= kClmulMinSize && clmulPath != nullptr) return clmulPath(crc, data, size);
  return Crc32Portable(crc, data, size);
}

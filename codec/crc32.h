// CRC-32 of ZIP data (reflected, polynomial 0xEDB88320). Crc32 applies no inversion: the CRC
// of a buffer is ~Crc32(0xFFFFFFFF, data, size), and a CRC over several calls keeps the raw
// value in between. On x86 processors with carry-less multiply it folds 16-byte blocks with
// PCLMULQDQ (the widest form CPUID allows, chosen at run time); elsewhere it uses tables,
// 16 bytes per step.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills a 256-entry byte table (entry i: i shifted right eight times, XORing the polynomial
// in whenever a 1 is shifted out); does nothing when it is already built (entry 1 non-zero).
constexpr void BuildCrcTable(uint32_t* table) {
  if (table[1] != 0) return;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
}

// Table 0 is the byte table; table k is table k-1 advanced by one zero byte, so table k maps
// a byte to its contribution k bytes before the end of a block. They are built on first use.
struct CrcTables {
  uint32_t t[16][256];
};
const CrcTables& GetCrcTables();

uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The ways Crc32 can take, callable directly so tests and benchmarks cover each whatever the
// processor picks: the tables, and carry-less multiplication with SSE4.1, in AVX encoding,
// with 256-bit vectors (AVX2 with VPCLMULQDQ) and with 512-bit ones (AVX-512 with
// VPCLMULQDQ). A carry-less path may only be called when its ...Supported() is true.
uint32_t Crc32Portable(uint32_t crc, const void* data, size_t size);
uint32_t Crc32Clmul(uint32_t crc, const void* data, size_t size);
uint32_t Crc32ClmulAvx(uint32_t crc, const void* data, size_t size);
uint32_t Crc32ClmulAvx2(uint32_t crc, const void* data, size_t size);
uint32_t Crc32ClmulAvx512(uint32_t crc, const void* data, size_t size);
bool CrcClmulSupported();
bool CrcClmulAvxSupported();
bool CrcClmulAvx2Supported();
bool CrcClmulAvx512Supported();

// The one-byte step on a given byte table.
inline uint32_t CrcByte(const uint32_t* table, uint32_t crc, uint8_t byte) {
  return (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
}

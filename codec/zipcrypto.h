// Traditional ZIP encryption: the key schedule, in-place decryption and the byte that checks
// the 12-byte encryption header. The cipher knows nothing of the input byte source; applying
// it to an entry's bytes is codec/encrypted_input.h.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ENCRYPTION_HEADER_SIZE = 12;
constexpr size_t PASSWORD_BYTES = 129;  // 128 bytes and a terminator

// The three keys of the cipher.
struct ZipKeys {
  uint32_t key0 = 0;
  uint32_t key1 = 0;
  uint32_t key2 = 0;
};

// The cipher's own copy of the CRC-32 byte table, filled by the first InitKeys.
// Not in process/: the cipher's own, which the inline UpdateKeys reads; no record of a run.
extern uint32_t keyCrcTable[256];

// Keys set up from the password bytes (NUL-terminated).
void InitKeys(ZipKeys& keys, const char* password);

inline void UpdateKeys(ZipKeys& keys, uint8_t plain) {
  keys.key0 = (keys.key0 >> 8) ^ keyCrcTable[(keys.key0 ^ plain) & 0xFF];
  keys.key1 = (keys.key1 + (keys.key0 & 0xFF)) * 134775813u + 1;
  keys.key2 = (keys.key2 >> 8) ^ keyCrcTable[(keys.key2 ^ (keys.key1 >> 24)) & 0xFF];
}

inline uint8_t KeyStreamByte(const ZipKeys& keys) {
  uint32_t temp = (keys.key2 | 2) & 0xFFFF;
  return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

// Decrypts size bytes in place, advancing the keys with each plain byte.
void DecryptBuffer(ZipKeys& keys, uint8_t* data, size_t size);

// The byte the last plain header byte must equal: the high byte of the local header's DOS
// time for entries with a data descriptor (general-purpose bit 3), else the CRC's high byte.
inline uint8_t EncryptionCheckByte(bool dataDescriptor, uint16_t dosTime, uint32_t crc) {
  return static_cast<uint8_t>(dataDescriptor ? dosTime >> 8 : crc >> 24);
}

// Traditional ZIP encryption: the key schedule, in-place decryption, the 12-byte encryption
// header check and the three character forms in which a password is tried.
//
// How an extraction uses it for an entry with general-purpose bit 0 set, once the input
// source stands at the start of the entry's data (see codec/input.h):
//   uint8_t header[ENCRYPTION_HEADER_SIZE];
//   ReadEncryptionHeader(input, header);        // 12 bytes, read undecrypted; turns decrypt on
//   uint8_t check = EncryptionCheckByte(hasDataDescriptor, localDosTime, crc);
//   if (TryPasswordForms(input, header, password, check) == 0) -> extract through the source
// TryPasswordForms takes the held password in the ANSI code page (at most 128 bytes and a
// terminator, PASSWORD_BYTES; see WideToAnsi in platform/strutil.h). Asking the user, holding
// the password for the rest of the run and deciding when to ask again are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputSource;

constexpr size_t ENCRYPTION_HEADER_SIZE = 12;
constexpr size_t PASSWORD_BYTES = 129;  // 128 bytes and a terminator

// The three keys of the cipher.
struct ZipKeys {
  uint32_t key0 = 0;
  uint32_t key1 = 0;
  uint32_t key2 = 0;
};

// The cipher's own copy of the CRC-32 byte table, filled by the first InitKeys.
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

// Takes the 12 header bytes from the source without decrypting them (bytes missing at the end
// of the entry's data read as 0xFF), then turns the source's decryption on.
void ReadEncryptionHeader(InputSource& input, uint8_t* header);

// Tries one password on the raw header: 0 when it passes, -1 otherwise. On a pass the source's
// keys are set up and the entry bytes already in its buffer are decrypted.
int TestPassword(InputSource& input, const uint8_t* header, const char* password,
                 uint8_t checkByte);

// Tries the password as it stands, converted from ANSI to OEM, then from OEM to ANSI (so an
// archive made under either code page opens): 0 when a form passes, -1 otherwise.
int TryPasswordForms(InputSource& input, const uint8_t* header, const char* password,
                     uint8_t checkByte);

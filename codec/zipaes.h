// WinZip AES decryption of ZIP entries (AE-1 and AE-2; method 99 with extra field 0x9901).
//
// An encrypted entry's data is: salt (8, 12 or 16 bytes for AES-128, -192, -256), a 2-byte
// password verifier, the encrypted data, and a 10-byte authentication code. PBKDF2-HMAC-SHA1
// with 1000 iterations turns the password and salt into the AES key, an HMAC-SHA1 key of the
// same size and the verifier. The data is AES in counter mode (little-endian block counter
// from 1); the code is the first 10 bytes of HMAC-SHA1 over the encrypted data.
//
//   ZipAesDecryptor aes;
//   if (ZipAesSetUp(aes, strength, password, passwordSize, salt, verifier) != 0) -> wrong pw
//   ZipAesDecrypt(aes, data, size);   // in place, any chunk sizes, in order
//   if (!ZipAesCheckCode(aes, storedCode)) -> corrupt data (or a verifier that matched by
//                                             chance, 1 in 65536)
// SetUp and CheckCode wipe the key material they are done with; ZipAesWipe wipes it all for
// an entry that is abandoned half way.
//
// Reading it through the input source is codec/encrypted_input.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/aes.h"
#include "codec/sha1.h"

constexpr uint16_t AES_EXTRA_ID = 0x9901;
constexpr uint16_t METHOD_AES = 99;
constexpr size_t AES_VERIFIER_SIZE = 2;
constexpr size_t AES_CODE_SIZE = 10;
constexpr uint32_t AES_KEY_ITERATIONS = 1000;

// Strength 1, 2, 3 of the extra field: AES-128, -192, -256; other values are not valid.
inline bool ValidAesStrength(int strength) {
  return strength >= 1 && strength <= 3;
}
inline size_t AesKeySize(int strength) {
  return size_t(8 + 8 * strength);
}
inline size_t AesSaltSize(int strength) {
  return size_t(4 + 4 * strength);
}
// Bytes an entry's data holds beyond the encrypted data itself.
inline size_t AesOverhead(int strength) {
  return AesSaltSize(strength) + AES_VERIFIER_SIZE + AES_CODE_SIZE;
}

struct ZipAesDecryptor {
  AesKey key;
  HmacSha1 mac;
  AesCounter counter;
  uint8_t stream[AES_BLOCK_SIZE];  // key stream of the current partial block
  size_t streamUsed;               // bytes of stream already used (16: none left)
};

// Derives the keys (allowHardware as for AesSetEncryptKey and Sha1Init) and checks the
// verifier: 0 when it matches, -1 when not (wrong password; nothing is kept), -2 for a
// strength other than 1 to 3.
int ZipAesSetUp(ZipAesDecryptor& aes, int strength, const uint8_t* password, size_t passwordSize,
                const uint8_t* salt, const uint8_t* verifier, bool allowHardware = true);

// The writer's half: derives the keys of a valid strength from the password and the salt into
// aes and gives the verifier the entry must carry.
void ZipAesDeriveKeys(ZipAesDecryptor& aes, int strength, const uint8_t* password,
                      size_t passwordSize, const uint8_t* salt, uint8_t verifier[AES_VERIFIER_SIZE],
                      bool allowHardware = true);

// XORs size bytes with the counter-mode key stream, which goes on across calls: encryption and
// decryption alike, without the code.
void ZipAesApplyStream(ZipAesDecryptor& aes, uint8_t* data, size_t size);

// Authenticates and decrypts size bytes in place; the key stream goes on across calls.
void ZipAesDecrypt(ZipAesDecryptor& aes, uint8_t* data, size_t size);

// Compares the stored 10-byte code with the code of all data decrypted; wipes the decryptor.
bool ZipAesCheckCode(ZipAesDecryptor& aes, const uint8_t* storedCode);

void ZipAesWipe(ZipAesDecryptor& aes);

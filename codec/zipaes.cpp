// WinZip AES decryption: key derivation, verifier check, counter-mode decryption with the
// authentication code computed on the way.
#include "codec/zipaes.h"

#include <cstring>

#include "platform/secpassword.h"

namespace {

// Data is authenticated and decrypted in pieces of this size, so that each piece is still in
// the first-level cache when the second pass reaches it.
constexpr size_t PIECE_SIZE = 8192;

// Derives the keys into aes only when the verifier matches (verifier null: always, giving it
// in derivedVerifier). 0 when the keys are set, -1 on a verifier that does not match.
int DeriveKeys(ZipAesDecryptor& aes, int strength, const uint8_t* password, size_t passwordSize,
               const uint8_t* salt, const uint8_t* verifier, uint8_t* derivedVerifier,
               bool allowHardware) {
  const size_t keySize = AesKeySize(strength);
  uint8_t derived[2 * 32 + AES_VERIFIER_SIZE];
  const size_t derivedSize = 2 * keySize + AES_VERIFIER_SIZE;
  Pbkdf2HmacSha1(password, passwordSize, salt, AesSaltSize(strength), AES_KEY_ITERATIONS, derived,
                 derivedSize, allowHardware);
  int result = -1;
  if (verifier == nullptr || memcmp(derived + 2 * keySize, verifier, AES_VERIFIER_SIZE) == 0) {
    AesSetEncryptKey(aes.key, derived, keySize, allowHardware);
    HmacSha1Init(aes.mac, derived + keySize, keySize, allowHardware);
    aes.counter = AesCounter{1, 0};
    aes.streamUsed = AES_BLOCK_SIZE;
    if (derivedVerifier != nullptr)
      memcpy(derivedVerifier, derived + 2 * keySize, AES_VERIFIER_SIZE);
    result = 0;
  }
  WipeMemory(derived, sizeof(derived));
  return result;
}

}  // namespace

int ZipAesSetUp(ZipAesDecryptor& aes, int strength, const uint8_t* password, size_t passwordSize,
                const uint8_t* salt, const uint8_t* verifier, bool allowHardware) {
  if (!ValidAesStrength(strength)) return -2;
  return DeriveKeys(aes, strength, password, passwordSize, salt, verifier, nullptr, allowHardware);
}

void ZipAesDeriveKeys(ZipAesDecryptor& aes, int strength, const uint8_t* password,
                      size_t passwordSize, const uint8_t* salt, uint8_t verifier[AES_VERIFIER_SIZE],
                      bool allowHardware) {
  DeriveKeys(aes, strength, password, passwordSize, salt, nullptr, verifier, allowHardware);
}

void ZipAesApplyStream(ZipAesDecryptor& aes, uint8_t* data, size_t size) {
  uint8_t* p = data;
  size_t left = size;
  // First the rest of a block begun in the previous call.
  while (left > 0 && aes.streamUsed < AES_BLOCK_SIZE) {
    *p++ ^= aes.stream[aes.streamUsed++];
    left--;
  }
  size_t whole = left / AES_BLOCK_SIZE;
  if (whole > 0) {
    AesCtrXorBlocks(aes.key, aes.counter, p, whole);
    p += whole * AES_BLOCK_SIZE;
    left -= whole * AES_BLOCK_SIZE;
  }
  if (left > 0) {
    memset(aes.stream, 0, AES_BLOCK_SIZE);
    AesCtrXorBlocks(aes.key, aes.counter, aes.stream, 1);
    for (aes.streamUsed = 0; aes.streamUsed < left; aes.streamUsed++)
      p[aes.streamUsed] ^= aes.stream[aes.streamUsed];
  }
}

void ZipAesDecrypt(ZipAesDecryptor& aes, uint8_t* data, size_t size) {
  while (size > 0) {
    size_t piece = size < PIECE_SIZE ? size : PIECE_SIZE;
    // The code covers the encrypted bytes, so they are hashed before decryption.
    HmacSha1Update(aes.mac, data, piece);
    ZipAesApplyStream(aes, data, piece);
    data += piece;
    size -= piece;
  }
}

bool ZipAesCheckCode(ZipAesDecryptor& aes, const uint8_t* storedCode) {
  uint8_t code[SHA1_DIGEST_SIZE];
  HmacSha1Final(aes.mac, code);
  uint8_t difference = 0;
  for (size_t i = 0; i < AES_CODE_SIZE; i++) difference |= uint8_t(code[i] ^ storedCode[i]);
  WipeMemory(code, sizeof(code));
  ZipAesWipe(aes);
  return difference == 0;
}

void ZipAesWipe(ZipAesDecryptor& aes) {
  WipeMemory(&aes, sizeof(aes));
}

// AES-256 encryption of entries as the module's engine decrypts them (AE-2: method 99 with the
// extra field 0x9901, salt, password verifier, counter-mode data and a 10-byte authentication
// code; no CRC stored): the codec's own AES, HMAC-SHA1 and PBKDF2, run the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/zipaes.h"

// The AES strength written (3: AES-256) and the bytes it adds to an entry's data.
constexpr int PACK_AES_STRENGTH = 3;
constexpr size_t PACK_AES_SALT_SIZE = 16;

// Throws PackError for a password the module and other readers could read differently (only
// printable ASCII is taken) or too long for the module's -p switch.
void CheckPackPassword(const std::string& password);

// A new random salt for each entry.
std::vector<uint8_t> NewAesSalt();

// The extra field 0x9901 of an AE-2 entry whose data is compressed with method.
std::vector<uint8_t> AesExtraField(uint16_t method);

class ZipAesEncryptor {
 public:
  ZipAesEncryptor(const std::string& password, const std::vector<uint8_t>& salt);
  ~ZipAesEncryptor();
  ZipAesEncryptor(const ZipAesEncryptor&) = delete;
  ZipAesEncryptor& operator=(const ZipAesEncryptor&) = delete;
  // The bytes in front of the encrypted data: the salt and the password verifier.
  const std::vector<uint8_t>& Header() const { return header; }
  // Encrypts size bytes in place; the key stream goes on across calls.
  void Encrypt(uint8_t* data, size_t size);
  // The authentication code behind the data (AES_CODE_SIZE bytes).
  std::vector<uint8_t> Code();

 private:
  ZipAesDecryptor state;  // the same key, counter and HMAC state as the decryptor's
  std::vector<uint8_t> header;
};

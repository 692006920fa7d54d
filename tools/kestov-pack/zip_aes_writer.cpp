// The encryption of AE-2 entries: PBKDF2-HMAC-SHA1 gives the AES key, the HMAC key and the
// verifier from the password and the salt; the data is XORed with the AES counter-mode key
// stream (counter from 1), and the code is HMAC-SHA1 over the encrypted bytes.
#include "tools/kestov-pack/zip_aes_writer.h"

#include <cstring>
#include <random>

#include "platform/secpassword.h"
#include "tools/kestov-pack/pack_error.h"

void CheckPackPassword(const std::string& password) {
  for (unsigned char c : password)
    if (c < 0x20 || c > 0x7E)
      throw PackError(
          "--password takes printable ASCII characters only: readers turn other characters "
          "into bytes in different ways, so the module could not decrypt what another reader "
          "can");
  if (password.size() > 127)
    throw PackError(
        "--password takes at most 127 characters (the module's -p switch takes no "
        "more)");
}

std::vector<uint8_t> NewAesSalt() {
  std::random_device random;
  std::vector<uint8_t> salt(PACK_AES_SALT_SIZE);
  for (size_t i = 0; i < salt.size(); i += 4) {
    uint32_t word = random();
    for (size_t k = 0; k < 4 && i + k < salt.size(); ++k) salt[i + k] = uint8_t(word >> (8 * k));
  }
  return salt;
}

std::vector<uint8_t> AesExtraField(uint16_t method) {
  return {uint8_t(AES_EXTRA_ID & 0xFF),
          uint8_t(AES_EXTRA_ID >> 8),
          7,
          0,
          2,
          0,
          'A',
          'E',
          uint8_t(PACK_AES_STRENGTH),
          uint8_t(method & 0xFF),
          uint8_t(method >> 8)};
}

ZipAesEncryptor::ZipAesEncryptor(const std::string& password, const std::vector<uint8_t>& salt) {
  const size_t keySize = AesKeySize(PACK_AES_STRENGTH);
  uint8_t derived[2 * 32 + AES_VERIFIER_SIZE];
  Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(password.data()), password.size(), salt.data(),
                 salt.size(), AES_KEY_ITERATIONS, derived, 2 * keySize + AES_VERIFIER_SIZE);
  AesSetEncryptKey(state.key, derived, keySize);
  HmacSha1Init(state.mac, derived + keySize, keySize);
  state.counter = AesCounter{1, 0};
  state.streamUsed = AES_BLOCK_SIZE;
  header = salt;
  header.insert(header.end(), derived + 2 * keySize, derived + 2 * keySize + AES_VERIFIER_SIZE);
  WipeMemory(derived, sizeof(derived));
}

ZipAesEncryptor::~ZipAesEncryptor() {
  ZipAesWipe(state);
}

void ZipAesEncryptor::Encrypt(uint8_t* data, size_t size) {
  uint8_t* p = data;
  size_t left = size;
  while (left > 0 && state.streamUsed < AES_BLOCK_SIZE) {
    *p++ ^= state.stream[state.streamUsed++];
    left--;
  }
  size_t whole = left / AES_BLOCK_SIZE;
  if (whole > 0) {
    AesCtrXorBlocks(state.key, state.counter, p, whole);
    p += whole * AES_BLOCK_SIZE;
    left -= whole * AES_BLOCK_SIZE;
  }
  if (left > 0) {
    std::memset(state.stream, 0, AES_BLOCK_SIZE);
    AesCtrXorBlocks(state.key, state.counter, state.stream, 1);
    for (state.streamUsed = 0; state.streamUsed < left; state.streamUsed++)
      p[state.streamUsed] ^= state.stream[state.streamUsed];
  }
  HmacSha1Update(state.mac, data, size);
}

std::vector<uint8_t> ZipAesEncryptor::Code() {
  uint8_t code[SHA1_DIGEST_SIZE];
  HmacSha1Final(state.mac, code);
  std::vector<uint8_t> out(code, code + AES_CODE_SIZE);
  WipeMemory(code, sizeof(code));
  return out;
}

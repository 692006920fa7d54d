// The encryption of AE-2 entries: PBKDF2-HMAC-SHA1 gives the AES key, the HMAC key and the
// verifier from the password and the salt; the data is XORed with the AES counter-mode key
// stream (counter from 1), and the code is HMAC-SHA1 over the encrypted bytes.
#include "tools/kestov-pack/zip_aes_writer.h"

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
  uint8_t verifier[AES_VERIFIER_SIZE];
  ZipAesDeriveKeys(state, PACK_AES_STRENGTH, reinterpret_cast<const uint8_t*>(password.data()),
                   password.size(), salt.data(), verifier);
  header = salt;
  header.insert(header.end(), verifier, verifier + AES_VERIFIER_SIZE);
}

ZipAesEncryptor::~ZipAesEncryptor() {
  ZipAesWipe(state);
}

void ZipAesEncryptor::Encrypt(uint8_t* data, size_t size) {
  ZipAesApplyStream(state, data, size);
  // The code covers the encrypted bytes.
  HmacSha1Update(state.mac, data, size);
}

std::vector<uint8_t> ZipAesEncryptor::Code() {
  uint8_t code[SHA1_DIGEST_SIZE];
  HmacSha1Final(state.mac, code);
  std::vector<uint8_t> out(code, code + AES_CODE_SIZE);
  WipeMemory(code, sizeof(code));
  return out;
}

// The password step of an encrypted entry: the entry's encryption header is read (the 12 bytes
// of the traditional encryption, or the salt and verifier of AES), the password held for the
// run is tried in its character forms, and only when it does not fit (or none is held yet) the
// user is asked; a typed password that does not fit is asked again until it fits or the user
// gives none. The password obtained last stays held for the later entries of the run, whether
// it fitted or not.
#include <cstdlib>

#include "codec/encrypted_input.h"
#include "engine/extract_state.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"

namespace {

// What a password is tried on: the raw header of the entry's encryption.
struct EntryHeader {
  bool aes;
  uint8_t traditional[ENCRYPTION_HEADER_SIZE];
  uint8_t checkByte;
  AesHeader aesHeader;
};

bool PasswordFits(ExtractRun& run, const EntryHeader& header) {
  InputSource& input = *run.input;
  if (header.aes) return TryAesPasswordForms(input, header.aesHeader, run.heldPassword) == 0;
  return TryPasswordForms(input, header.traditional, run.heldPassword, header.checkByte) == 0;
}

// The password obtained from the user becomes the run's held password (ANSI code page, at
// most 128 bytes with the terminator); none makes it empty. The wide copy is wiped.
void HoldPassword(ExtractRun& run, const SecPassword* password) {
  run.heldPassword[0] = 0;
  if (password == nullptr) return;
  WChar plain[PASSWORD_UNITS + 1];
  password->Get(plain, PASSWORD_UNITS + 1);
  WideToAnsi(plain, run.heldPassword, PASSWORD_BYTES);
  WipeMemory(plain, sizeof(plain));
}

}  // namespace

PasswordStep DecryptSetup(ExtractRun& run) {
  EntryHeader header{};
  header.aes = run.aesEntry;
  if (header.aes) {
    if (ReadAesHeader(*run.input, run.aesStrength, header.aesHeader) != 0)
      return PasswordStep::Corrupt;
  } else {
    ReadEncryptionHeader(*run.input, header.traditional);
    if (run.Stopped()) return PasswordStep::Wrong;  // the header could not be read
    // The writer chose the check byte with the local header it wrote before the data: where
    // only the central header has the descriptor bit, the CRC is still the check.
    bool described = (run.localHeader.flags & GP_DATA_DESCRIPTOR) != 0;
    header.checkByte = EncryptionCheckByte(described, run.localHeader.dosTime, run.expectedCrc);
  }
  if (run.heldPassword != nullptr) {
    if (PasswordFits(run, header)) return PasswordStep::Fits;
  } else {
    run.heldPassword = static_cast<char*>(std::calloc(PASSWORD_BYTES, 1));
    if (run.heldPassword == nullptr) return PasswordStep::NoMemory;
  }
  SecPassword password;
  const WChar* name = run.entryName;
  bool given = run.ui != nullptr && run.ui->AskPassword(name, password);
  // At most this many passwords for one entry; then it fails as one with a wrong password.
  constexpr int PASSWORD_TRIES = 3;
  for (int tries = 1;; ++tries) {
    HoldPassword(run, given ? &password : nullptr);
    // A failure (the password's protection, a read) stopped the run: no further question.
    if (run.Stopped()) return PasswordStep::Wrong;
    if (PasswordFits(run, header)) return PasswordStep::Fits;
    if (!given || tries >= PASSWORD_TRIES) break;
    given = run.ui->AskPasswordAgain(name, password);
  }
  // No (further) password: a cancelled prompt ends the run; a prompt confirmed with an empty
  // field, or a password that stays wrong, fails this entry only.
  return cancelRequested ? PasswordStep::Cancelled : PasswordStep::Wrong;
}

void ReleasePassword(ExtractRun& run) {
  if (run.heldPassword == nullptr) return;
  WipeMemory(run.heldPassword, PASSWORD_BYTES);
  std::free(run.heldPassword);
  run.heldPassword = nullptr;
}

// The password step of an encrypted entry: the 12-byte encryption header is read, the
// password held for the run is tried in its three character forms, and only when it does not
// fit (or none is held yet) the user is asked, once per entry. The password obtained stays
// held for the later entries of the run, whether it fitted or not.
#include <cstdlib>

#include "codec/zipcrypto.h"
#include "engine/extract_state.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"

int DecryptSetup() {
  const CentralEntry& e = *state.entry;
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  ReadEncryptionHeader(*state.input, header);
  uint8_t check = EncryptionCheckByte((e.flags & ENTRY_DATA_DESCRIPTOR) != 0,
                                      state.localHeader.dosTime, state.expectedCrc);
  if (state.heldPassword != nullptr) {
    if (TryPasswordForms(*state.input, header, state.heldPassword, check) == 0) return 0;
  } else {
    state.heldPassword = static_cast<char*>(std::calloc(PASSWORD_BYTES, 1));
    if (state.heldPassword == nullptr) return ER_PASSWORD_MEMORY;
  }
  SecPassword password;
  bool given =
      extractOptions.ui != nullptr && extractOptions.ui->AskPassword(state.entryName, password);
  state.heldPassword[0] = 0;
  if (given) {
    WChar plain[PASSWORD_UNITS + 1];
    password.Get(plain, PASSWORD_UNITS + 1);
    WideToAnsi(plain, state.heldPassword, PASSWORD_BYTES);
    WipeMemory(plain, sizeof(plain));
  }
  if (TryPasswordForms(*state.input, header, state.heldPassword, check) == 0) return 0;
  return given ? 1 : 9;
}

void ReleasePassword() {
  if (state.heldPassword == nullptr) return;
  WipeMemory(state.heldPassword, PASSWORD_BYTES);
  std::free(state.heldPassword);
  state.heldPassword = nullptr;
}

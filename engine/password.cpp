// The password step of an encrypted entry. No decryption is linked in yet, so every
// encrypted entry counts as one whose password does not fit.
#include "engine/extract_state.h"

void DecryptBytes(uint8_t* /*bytes*/, int64_t /*count*/) {}

int DecryptSetup() {
  return 1;
}

void ReleasePassword() {}

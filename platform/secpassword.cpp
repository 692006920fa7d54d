// SecPassword over ProtectMemory (in the backend).
#include "platform/secpassword.h"

#include <cstring>

#include "platform/strutil.h"

void WipeMemory(void* buffer, size_t length) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
  while (length-- > 0) *p++ = 0;
}

void SecPassword::Set(const WChar* text) {
  if (text == nullptr || text[0] == 0) {
    Clean();
    return;
  }
  isSet = true;
  size_t units = StrLen(text) + 1;
  if (units > PASSWORD_UNITS) units = PASSWORD_UNITS;
  std::memset(data, 0, sizeof(data));
  std::memcpy(data, text, units * sizeof(WChar));
  ProtectMemory(data, sizeof(data), true);
}

void SecPassword::Get(WChar* out, size_t outSize) const {
  if (outSize == 0) return;
  if (!isSet) {
    out[0] = 0;
    return;
  }
  // Unprotect a whole copy, then hand out what fits: the protected form is one block.
  WChar plain[PASSWORD_UNITS];
  std::memcpy(plain, data, sizeof(plain));
  ProtectMemory(plain, sizeof(plain), false);
  size_t units = outSize < PASSWORD_UNITS ? outSize : PASSWORD_UNITS;
  std::memcpy(out, plain, units * sizeof(WChar));
  out[outSize - 1] = 0;
  if (units < outSize) out[units] = 0;
  WipeMemory(plain, sizeof(plain));
}

void SecPassword::Clean() {
  isSet = false;
  WipeMemory(data, sizeof(data));
}

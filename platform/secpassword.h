// SecPassword: a password of at most 128 units kept protected in memory, by the system's
// in-process memory encryption where available, otherwise by a scramble tied to the process.
// Plain copies exist only in callers' local buffers, which they wipe after use.
#pragma once

#include <cstddef>

#include "platform/wide.h"

constexpr size_t PASSWORD_UNITS = 128;

class SecPassword {
 public:
  SecPassword() { Set(W("")); }
  ~SecPassword() { Clean(); }
  SecPassword(const SecPassword&) = default;
  SecPassword& operator=(const SecPassword&) = default;

  void Set(const WChar* text);
  // Plain text into out (outSize units, terminated); empty when nothing is set.
  void Get(WChar* out, size_t outSize) const;
  bool IsSet() const { return isSet; }
  void Clean();

 private:
  WChar data[PASSWORD_UNITS];
  bool isSet = false;
};

// Protects (or unprotects) length bytes in place. Only SecPassword uses it.
void ProtectMemory(void* buffer, size_t length, bool protect);

// Overwrites a buffer holding a plain password; the compiler may not drop it.
void WipeMemory(void* buffer, size_t length);

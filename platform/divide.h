// Division of 64-bit values by small divisors in 32-bit steps. On 32-bit x86 a 64-bit `/` or
// `%` calls the compiler's runtime helpers (about 1.8 KB of the module for a few progress,
// size and time figures); a long division in four 16-bit steps needs only 32-bit arithmetic.
#pragma once

#include <cstdint>

// value / divisor, with value % divisor in *remainder when asked; divisor from 1 to 65535.
inline uint64_t DivideSmall(uint64_t value, uint32_t divisor, uint32_t* remainder = nullptr) {
  uint64_t quotient = 0;
  uint32_t rest = 0;  // below divisor, so rest << 16 fits
  for (int shift = 48; shift >= 0; shift -= 16) {
    uint32_t part = (rest << 16) | (uint32_t(value >> shift) & 0xFFFF);
    quotient = (quotient << 16) | (part / divisor);
    rest = part % divisor;
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

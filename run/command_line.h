// The command line: tokens with quotes, and the switches -d, -el, -p, -s, -s1, -s2 and -sp,
// which set fields of sfxOptions. Anything else on the command line is ignored.
#pragma once

#include <cstddef>

#include "platform/wide.h"

// Units of the buffer that holds one token (at most 1023 characters are kept).
constexpr size_t TOKEN_UNITS = 1024;

// Reads the token at position into token (capacity units, terminated; null to pass it over)
// and gives the position of the character that ended it, or null when only blanks remain.
// Quotes group blanks into the token and are dropped; two quotes in a row give one.
const WChar* NextToken(const WChar* position, WChar* token, size_t capacity);

// Passes over the program name and applies every switch of commandLine to sfxOptions.
void ParseCommandLine(const WChar* commandLine);

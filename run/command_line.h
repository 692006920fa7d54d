// The command line: tokens with quotes, and the switches -d, -el, -ek, -log, -p, -s, -s1, -s2,
// -sp and -sq, which set fields of sfxOptions. Anything else on the command line is ignored.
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

// The switches of commandLine for the run's log, separated by spaces (a token holding a blank
// in quotes, a password as "-p***"): into out (outSize units, cut when it does not fit).
void DescribeSwitches(const WChar* commandLine, WChar* out, size_t outSize);

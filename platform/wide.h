// Wide text: UTF-16 code units on every platform. On Windows WChar is wchar_t, so buffers go
// straight to the API; elsewhere it is char16_t. Write literals as W("text").
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
using WChar = wchar_t;
#define W(text) L##text
#else
using WChar = char16_t;
#define W(text) u##text
#endif

// Buffer sizes in units, terminator included.
constexpr size_t PATH_UNITS = 2048;   // paths: at most 2047 characters
constexpr size_t LINE_UNITS = 4096;   // script lines and values
constexpr size_t TEXT_UNITS = 65536;  // script text blocks

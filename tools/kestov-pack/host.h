// What kestov-pack needs from the system it runs on, one declaration for both: host_win32.cpp
// implements it for Windows, host_native.cpp for native builds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/kestov-pack/zip_writer.h"

// The whole tool over its arguments (UTF-8, args[0] the program); gives the exit code.
int RunPackTool(const std::vector<std::string>& args);

// Opens path in binary mode ("rb", "w+b"); null on failure.
FILE* OpenFile(const std::filesystem::path& path, const char* mode);
// 64-bit positions of a stdio file.
bool SeekFile(FILE* file, uint64_t position);
uint64_t TellFile(FILE* file);
// Cuts the (flushed) file at length.
bool TruncateFile(FILE* file, uint64_t length);

// Fills info's size, times and attributes from the file or folder at path (info.isFolder is
// set by the caller); false with the reason in problem.
bool DescribeFile(const std::filesystem::path& path, EntryInfo& info, std::string& problem);

// Local time of a moment; false when the system cannot give it.
bool LocalTime(time_t moment, tm& local);

// The bytes of one character (units of UTF-16, 1 or 2) in a code page other than 1252 that
// the system knows; false when the code page has no such character. Throws PackError for a
// code page the system does not know.
bool EncodeInCodePage(unsigned codePage, const char16_t* units, size_t count, std::string& bytes);

// True when standard error is a terminal.
bool StderrIsTerminal();

// Runs a program with arguments; output gets what it printed on both streams (Windows: not
// captured). The result is its exit code, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& arguments, std::string& output);

// Where to get osslsigncode on this system, for the message that it is missing.
const char* SignerInstallHint();

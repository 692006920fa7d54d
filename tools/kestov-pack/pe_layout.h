// The layout of a Windows executable as far as packing and signing need it: that it is a PE
// file at all, where its sections end, and where its certificate table (the Authenticode
// signature) lies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct PeLayout {
  uint64_t fileSize = 0;
  uint16_t machine = 0;
  uint16_t subsystem = 0;   // 2 GUI, 3 console
  uint64_t imageEnd = 0;    // end of the last section's raw data (or of the headers)
  uint64_t certOffset = 0;  // file offset of the certificate table; 0 when unsigned
  uint64_t certSize = 0;
};

// Throws PackError (naming what) when path is missing, unreadable or not a PE file.
PeLayout ReadPeLayout(const std::filesystem::path& path, const std::string& what);

// The text of the module's marker behind "Kestov SFX module " in its version resource (as
// "1.0.0, archive format 1"), read within the program part (up to imageEnd); empty when the
// file carries none, as any other program.
std::string ReadModuleMarker(const std::filesystem::path& path, const PeLayout& layout);

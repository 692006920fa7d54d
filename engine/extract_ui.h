// The engine's narrow interface to the user: the status line, progress, the overwrite prompt
// and the password request. The start dialog implements it in the module; the console driver
// and test doubles implement it elsewhere. Error lines go through errorHandler, not here.
#pragma once

#include <cstdint>

#include "platform/secpassword.h"
#include "platform/wide.h"

class ExtractUi {
 public:
  virtual ~ExtractUi() = default;

  // Shows "Extracting %s" for the entry's output name; false when the run must stop
  // (cancelRequested is raised).
  virtual bool ShowStatus(const WChar* name) = 0;

  // Archive read position and total length of all volumes, in bytes; also lets one pending
  // window message through, so Cancel keeps working.
  virtual void SetProgress(uint64_t position, uint64_t total) = 0;

  // An existing output file: 'Y' replace (its attributes were cleared), 'N' skip, 'R' path now
  // holds a new output path to check again, 'C' cancelled (cancelRequested is raised).
  // path is the caller's buffer of PATH_UNITS units. newDosTime: date high, time low 16 bits.
  virtual WChar AskOverwrite(WChar* path, uint64_t newSize, uint32_t newDosTime) = 0;

  // A password for an encrypted entry; false when none was given. May answer without asking.
  virtual bool AskPassword(const WChar* name, SecPassword& out) = 0;
};

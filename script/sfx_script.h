// The setup script: the comment of the ZIP archive appended to the module, read once from the
// module's own file and kept as UTF-16 text until shutdown.
#pragma once

#include <cstdint>

#include "platform/wide.h"

struct SfxScript {
  WChar* text = nullptr;  // terminated; absent when no script was found
  uint32_t length = 0;    // comment bytes taken; 0 means there is no script
};

// Not in process/: script/ fills and frees it; above it, the dialogs pass its text to the phases.
extern SfxScript sfxScript;

// Bytes of the module file's end that are searched for the archive's end record.
constexpr uint32_t SCRIPT_WINDOW_BYTES = 65536;

// Finds the last end-of-central-directory record with a non-empty comment in the final 64 KiB
// of the file and converts that comment from the ANSI code page. On any failure the record is
// left without a script; nothing is reported (a failing File reports for itself).
void ReadSfxScript(const WChar* path);
// Frees the text when there is a script and empties the record.
void FreeSfxScript();

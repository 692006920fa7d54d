// The Win32 half of the elevated relaunch (relaunch_win32.cpp): the start of the elevated copy
// and, in that copy, the reading of the block it was handed.
#pragma once

#include <windows.h>

#include "run/relaunch.h"

// Starts the elevated copy of the module for destination: the block through the shared memory,
// the switches, ShellExecuteExW with "runas", the wait until the copy is idle. owner is the
// window of the consent prompt. On success elevatedProcess holds the copy's process handle and
// the result is true; the caller then ends its dialog. An elevated copy never relaunches.
bool RelaunchElevated(HWND owner, const wchar_t* destination);
// The same with the active window (the start dialog) as owner; the form relaunchHandler takes.
bool Relaunch(const wchar_t* destination);

// The source of the key's random bytes (the system's generator); false when it has none.
// Tests put a predictable one in its place.
// Not in process/: a test seam of the relaunch key, no record of a run.
using RelaunchRandom = bool (*)(uint8_t* bytes, size_t count);
extern RelaunchRandom relaunchRandom;

// In the elevated copy, at start-up: reads the block named by the -ek key from the shared
// memory into relaunchBlock and sets "sfxcmd" to its command line. Gives false, leaving the
// block zero and "sfxcmd" unset, when there is no key or no block of that key, it cannot be
// mapped, it was not made by a process of the user who started this copy, or its contents
// fail the checks of ReadRelaunchBytes.
bool ReadRelaunchBlock();

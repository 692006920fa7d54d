// Process-wide values made by start-up and read by the script commands, the dialogs and
// shutdown: the module path, the block handed over to an elevated copy, the setup program's
// exit code and the exit delay, and the orderly end after an unrecoverable failure.
#pragma once

#include <cstdint>

#include "platform/error.h"
#include "platform/wide.h"

// The running module's full path (the archive, the script source, the localization).
extern WChar modulePath[PATH_UNITS];

// Handed from the first process to its elevated copy through shared memory; 28672 bytes.
struct RelaunchBlock {
  WChar commandLine[8192];  // the first process's command line, at most 8191 units
  WChar startupFolder[PATH_UNITS];
  WChar programsFolder[PATH_UNITS];
  WChar desktopFolder[PATH_UNITS];
};
static_assert(sizeof(RelaunchBlock) == 28672, "RelaunchBlock has the size of the shared memory");
extern RelaunchBlock relaunchBlock;

// 1000 plus a waited-for setup program's exit code (the highest of the run), or 0.
extern int setupExitCode;
// Milliseconds that shutdown sleeps before the process ends.
extern uint32_t exitDelay;

// Ends the process in an orderly way with the given exit code, from places where nothing
// catches ZIB_EXIT (dialog set-up). Start-up installs the module's own clean-up; the default
// runs the static destructors through std::exit.
using ProcessEndHandler = void (*)(ZIB_EXIT code);
extern ProcessEndHandler processEndHandler;
[[noreturn]] void EndProcess(ZIB_EXIT code);

// Waits until the process (a Windows process handle) ends, taking one message off the
// thread's queue every 10 ms without dispatching it. Windows only.
void WaitForProcess(void* process);

// The portable steps of shutdown: the script's clean-up and the exit-code rule.
#pragma once

class SecPassword;

// Removes the temporary folder when TempMode was used, wipes the typed password and frees the
// script text, in that order.
void ReleaseScriptState(SecPassword& typedPassword);

// A cancelled run with no other exit code ends with 255; afterwards cancelRequested stays
// raised, so nothing more reaches the information list.
void SettleCancelExitCode();

// The process exit code: 1000 plus a waited-for setup program's code when there is one,
// otherwise the error handler's.
int ProcessExitCode();

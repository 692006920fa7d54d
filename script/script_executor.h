// The script executor: carries out the setup script's commands at the fixed points of a run.
#pragma once

#include "platform/wide.h"
#include "script/script_host.h"

// The points of a run, in the order in which a run reaches them: load, dialog, license,
// prepare (start dialog and license dialog set-up), then presetup, delete, shortcut and setup
// (start button).
enum PhaseCode : int {
  PHASE_DIALOG = 0,
  PHASE_PREPARE = 1,
  PHASE_DELETE = 2,
  PHASE_LICENSE = 3,
  PHASE_SETUP = 4,
  PHASE_PRESETUP = 5,
  PHASE_SHORTCUT = 6,
  PHASE_LOAD = 7,
};

// Reads the whole script from its first line and carries out every command that acts in this
// phase through host; commands that only set options act in every phase. With no text it returns at
// once. Running out of memory for a text ends the process in order with exit code 8.
void RunScriptPhase(ScriptHost& host, const WChar* text, PhaseCode phase);

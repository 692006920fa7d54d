// SfxOptions: the options of the run, made by the command-line switches and by the setup
// script. Written by the command line (run/command_line.cpp) and the script commands at their
// phases; read by the start dialog (and from it the engine's request), the license dialog,
// the relaunch and shutdown.
#pragma once

#include "platform/secpassword.h"
#include "platform/wide.h"
#include "process/relaunch_block.h"

struct SfxOptions {
  // Set by the switches (-d, -el, -ek, -log, -p, -s, -s1, -s2, -sp, -sq).
  WChar commandLineDestination[PATH_UNITS] = {};
  bool elevatedCopy = false;
  WChar relaunchKey[RELAUNCH_KEY_UNITS] = {};  // -ek: the key of the block, checked when used
  SecPassword commandLinePassword;
  int silentMode = 0;  // also set by Silent and TempMode; 1 from the command line is fixed
  bool silentFromCommandLine = false;
  WChar setupParameters[PATH_UNITS] = {};
  // -sq: silent mode 1 that never shows a window or asks: every question takes the answer of
  // its default button or the safe one, each noted as a line of the information list.
  bool quietMode = false;
  // -log: the file that receives the information list, the options and the exit code.
  WChar logPath[PATH_UNITS] = {};

  // Set by the script commands.
  bool overwriteAll = false;
  bool skipAll = false;
  bool updateMode = false;
  bool freshenMode = false;
  bool useSetupExitCode = false;
  bool hasSetupCommand = false;
  bool tempMode = false;
  bool savePath = false;
  // Heap texts (std::malloc family) handed to the start and license dialogs, which free them.
  WChar* startText = nullptr;
  WChar* licenseText = nullptr;
  WChar scriptPath[PATH_UNITS] = {};
  bool tempQuestionDeclined = false;
  // TempMode had a question that a -s switch left unasked (answered as its default, Yes).
  bool tempQuestionUnasked = false;
};

extern SfxOptions sfxOptions;

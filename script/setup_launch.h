// Setup and Presetup: a command line split into program and parameters, started through the
// shell (documents open with their program, ".inf" files with the verb "Install"), waited for
// when the temporary mode, Presetup or SetupCode asks for it, its exit code taken over as
// 1000 plus the code, and the delay before the process ends. A Setup program that cannot be
// found or started is reported ("Cannot open %s") and fails the run. A program named without a
// folder is taken from the destination (the current folder), also with ".exe" added, else from
// the system folder or the registered App Paths, never from the module's folder or the folder
// the module was started in: the shell always gets the full path.
#pragma once

#include <cstdint>

#include "platform/wide.h"
#include "script/script_host.h"

// What the launch needs from the system and the window. setup_launch_win32.cpp starts programs
// with ShellExecuteExW; the native stand-in (setup_launch_native.cpp) starts nothing.
class LaunchHost {
 public:
  virtual ~LaunchHost() = default;
  // Starts file with parameters (either may be empty) and verb (null: the default), with the
  // current folder as the program's folder. process gets the process, or null when the shell
  // opened the file without a new process. False when the shell failed.
  virtual bool Start(const WChar* file, const WChar* parameters, const WChar* verb,
                     void** process) = 0;
  // The full path (into path, size units) of the program name, which has no folder in it and
  // is not in the current folder: in the system folder (also with ".exe"), or registered under
  // App Paths. False when there is none.
  virtual bool FindSystemProgram(const WChar* name, WChar* path, size_t size) = 0;
  // Hides the window when it is visible; true when it was.
  virtual bool HideWindow(WindowHandle window) = 0;
  virtual void ShowWindow(WindowHandle window) = 0;
  // Waits for the program to take input (2000 ms at most), then for its end.
  virtual void WaitForEnd(void* process) = 0;
  virtual bool ExitCode(void* process, uint32_t* code) = 0;
  virtual void Close(void* process) = 0;
};

// The host of the module: the Win32 shell, or the POSIX stand-in.
LaunchHost& SystemLaunchHost();

// The longest command that is run: 2037 characters.
constexpr size_t SETUP_COMMAND_LIMIT = 2038;

// Splits command (changed in place) into the program (file) and its parameters (null when
// there are none): a leading quote is dropped, a quoted part ends at its closing quote, a
// blank ends the program, and a slash starts the parameters.
void SplitSetupCommand(WChar* command, WChar*& file, const WChar*& parameters);

// Runs the command of a Setup (isPresetup false) or Presetup line, as described above.
void RunSetupProgram(LaunchHost& host, const WChar* command, WindowHandle window, bool isPresetup);

// Setup and Presetup programs.
#include "script/setup_launch.h"

#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/strutil.h"
#include "process/exit_state.h"
#include "process/sfx_options.h"

namespace {

bool Exists(const WChar* path) {
  return GetAttributes(path) != INVALID_FILE_ATTRIBUTES_VALUE;
}

bool HasExtension(const WChar* file, const WChar* extension) {
  const WChar* ext = GetExt(file);
  return ext != nullptr && CompareNoCase(ext, extension) == 0;
}

bool IsUrl(const WChar* file) {
  for (const WChar* p = file; *p != 0; ++p)
    if (p[0] == ':' && p[1] == '/' && p[2] == '/') return true;
  return false;
}

// A name with no folder or drive in it, which the shell would search for on its own (in the
// module's folder first).
bool IsBareName(const WChar* file) {
  for (const WChar* p = file; *p != 0; ++p)
    if (IsPathSeparator(*p) || *p == ':') return false;
  return true;
}

// The full path of program (in place): as named, or with ".exe" added, relative to the current
// folder (the destination) or as a full path; else, for a bare Setup name, the system's
// program of that name. A URL stays as it is, for the shell. False when none is found.
bool FindProgram(LaunchHost& host, WChar* program, bool isPresetup) {
  if (!isPresetup && IsUrl(program)) return true;
  if (Exists(program)) {
    GetFullPath(program, program, PATH_UNITS);
    return true;
  }
  WChar withExe[PATH_UNITS];
  CopyString(withExe, program, PATH_UNITS);
  AppendString(withExe, W(".exe"), PATH_UNITS);
  if (Exists(withExe)) {
    GetFullPath(withExe, program, PATH_UNITS);
    return true;
  }
  if (isPresetup || !IsBareName(program)) return false;
  WChar found[PATH_UNITS];
  if (!host.FindSystemProgram(program, found, PATH_UNITS)) return false;
  CopyString(program, found, PATH_UNITS);
  return true;
}

}  // namespace

void SplitSetupCommand(WChar* command, WChar*& file, const WChar*& parameters) {
  file = command[0] == '"' ? command + 1 : command;
  parameters = nullptr;
  for (WChar* p = command; *p != 0; ++p) {
    if (*p == '"') {
      WChar* closing = StrChr(p + 1, '"');
      if (closing == nullptr) return;
      p = closing;
      *p = ' ';
    }
    if (*p == ' ') {
      *p = 0;
      parameters = p + 1;
      return;
    }
    if (p[1] == '/') {
      parameters = p + 1;
      return;
    }
  }
}

void RunSetupProgram(LaunchHost& host, const WChar* command, WindowHandle window, bool isPresetup) {
  size_t length = StrLen(command);
  if (length == 0 || length >= SETUP_COMMAND_LIMIT) return;
  WChar buffer[LINE_UNITS];
  CopyString(buffer, command, LINE_UNITS);

  WChar* file;
  const WChar* parameters;
  SplitSetupCommand(buffer, file, parameters);
  if (parameters == nullptr && !isPresetup && sfxOptions.setupParameters[0] != 0)
    parameters = sfxOptions.setupParameters;
  const WChar* verb = HasExtension(file, W(".inf")) ? W("Install") : nullptr;

  WChar program[PATH_UNITS];
  CopyString(program, file, PATH_UNITS);
  bool found = FindProgram(host, program, isPresetup);
  if (isPresetup && !found) return;

  // A Setup program that is neither here nor a program of the system fails the run, like
  // one the shell cannot start: the list says which, and the exit code is a failure even
  // with SetupCode (a Presetup's code would otherwise stand for the whole run).
  void* process = nullptr;
  if (!found || !host.Start(program, parameters != nullptr ? parameters : W(""), verb, &process)) {
    errorHandler.Report(GetMsg(MSG_CANNOT_OPEN), program);
    errorHandler.SetExitCode(EXIT_OPEN_ERROR);
    setupExitCode = 0;
    return;
  }

  bool hidden = false;
  if (sfxOptions.tempMode || isPresetup || sfxOptions.useSetupExitCode) {
    hidden = host.HideWindow(window);
    host.WaitForEnd(process);
    uint32_t code;
    if (sfxOptions.useSetupExitCode && host.ExitCode(process, &code)) {
      uint32_t candidate = code + 1000;
      if (candidate > uint32_t(setupExitCode)) setupExitCode = int(candidate);
    }
  }
  host.Close(process);

  if (!HasExtension(program, W(".exe")))
    exitDelay = isPresetup ? 200 : sfxOptions.tempMode ? 7000 : 1000;
  if (hidden && isPresetup) host.ShowWindow(window);
}

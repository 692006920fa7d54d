// Helpers of the installer tests: a clean state of the process-wide options and run values,
// and a scratch folder that is the current folder for the duration of a test.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/os.h"
#include "process/exit_state.h"
#include "process/relaunch_block.h"
#include "process/sfx_options.h"
#include "tests/support/test_util.h"

using WString = std::basic_string<WChar>;

// Resets the options and run values that the commands read and write.
inline void ResetInstallerState() {
  sfxOptions.commandLineDestination[0] = 0;
  sfxOptions.elevatedCopy = false;
  sfxOptions.silentMode = 0;
  sfxOptions.silentFromCommandLine = false;
  sfxOptions.setupParameters[0] = 0;
  sfxOptions.useSetupExitCode = false;
  sfxOptions.tempMode = false;
  sfxOptions.savePath = false;
  sfxOptions.scriptPath[0] = 0;
  sfxOptions.tempQuestionDeclined = false;
  setupExitCode = 0;
  exitDelay = 0;
  relaunchBlock = RelaunchBlock{};
  cancelRequested = false;
}

// A scratch folder made the current folder; the previous one is restored at the end.
class CurrentScratch {
 public:
  explicit CurrentScratch(const WChar* name) : scratch(name) {
    os::GetCurrentFolder(previous, PATH_UNITS);
    os::SetCurrentFolder(scratch.path);
  }
  ~CurrentScratch() { os::SetCurrentFolder(previous); }
  WString Join(const WChar* name) const { return scratch.Join(name); }
  const WChar* Path() const { return scratch.path; }

 private:
  WChar previous[PATH_UNITS];
  ScratchFolder scratch;
};

// Makes link a symbolic link to the folder target; false where the system makes none
// (folder_link_native.cpp, folder_link_win32.cpp).
bool MakeFolderLink(const WString& link, const WString& target);

inline bool PathExists(const WString& path) {
  return GetAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES_VALUE;
}

// Creates a file (and its folders, given with backslashes) below the current folder.
inline void MakeFile(const WString& relative, const char* content = "x") {
  for (size_t i = 0; i < relative.size(); ++i)
    if (relative[i] == '\\') CreateFolder(relative.substr(0, i).c_str());
  File file;
  // A file that could not be written whole is dropped (File deletes what it created).
  if (file.Create(relative.c_str(), 0) &&
      file.Write(content, uint32_t(std::char_traits<char>::length(content))))
    file.Close();
}

// The full path of a name in the current folder.
inline std::string FullU8(const WChar* name) {
  WChar full[PATH_UNITS];
  GetFullPath(name, full, PATH_UNITS);
  return U8(full);
}

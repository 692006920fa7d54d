// The run without a window (see run_without_window.h).
#include "run/run_without_window.h"

#include <cstdlib>

#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "script/process_state.h"
#include "script/script_executor.h"
#include "script/sfx_options.h"
#include "script/sfx_script.h"
#ifdef KESTOV_HAVE_ENGINE
#include "engine/extract.h"
#endif

namespace {

// Error lines are only counted: there is no list to show them in.
class CountingSink : public InfoSink {
 protected:
  void WriteErrorLine(const WChar*) override {}
};

#ifdef KESTOV_HAVE_ENGINE
// Answers for the engine as the dialogs would in a silent run.
class SilentUi : public ExtractUi {
 public:
  bool ShowStatus(const WChar*) override { return !cancelRequested; }
  void SetProgress(uint64_t, uint64_t) override {}
  WChar AskOverwrite(WChar* path, uint64_t, uint32_t) override {
    if (sfxOptions.skipAll) return 'N';
    SetAttributes(path, ATTRIBUTE_NORMAL);
    return 'Y';
  }
  bool AskPassword(const WChar*, SecPassword& out) override {
    if (!sfxOptions.commandLinePassword.IsSet()) return false;
    out = sfxOptions.commandLinePassword;
    return true;
  }
};
#endif

// Creates every folder of path, the last one included.
void CreateFolders(const WChar* path) {
  WChar partial[PATH_UNITS];
  CopyString(partial, path, PATH_UNITS);
  for (WChar* p = partial; *p != 0; ++p) {
    if (!IsPathSeparator(*p) || p == partial || p[-1] == ':') continue;
    WChar separator = *p;
    *p = 0;
    CreateFolder(partial);
    *p = separator;
  }
  CreateFolder(partial);
}

}  // namespace

void RunWithoutWindow() {
  CountingSink sink;
  errorHandler.SetSink(&sink);
  ReadSfxScript(modulePath);
  const WChar* script = sfxScript.length > 0 ? sfxScript.text : nullptr;
  if (script != nullptr) {
    RunScriptPhase(nullptr, script, PHASE_LOAD);
    RunScriptPhase(nullptr, script, PHASE_DIALOG);
    RunScriptPhase(nullptr, script, PHASE_PREPARE);
  }
  std::free(sfxOptions.startText);
  sfxOptions.startText = nullptr;
  if (sfxOptions.silentMode == 0) cancelRequested = true;
  if (cancelRequested) {
    errorHandler.SetSink(nullptr);
    return;
  }

  WChar destination[PATH_UNITS];
  if (sfxOptions.commandLineDestination[0] != 0)
    CopyString(destination, sfxOptions.commandLineDestination, PATH_UNITS);
  else if (sfxOptions.scriptPath[0] != 0)
    CopyString(destination, sfxOptions.scriptPath, PATH_UNITS);
  else
    os::GetCurrentFolder(destination, PATH_UNITS);
  CreateFolders(destination);
  if (!os::SetCurrentFolder(destination)) {
    errorHandler.SetExitCode(EXIT_WARNING);
    errorHandler.SetSink(nullptr);
    return;
  }

  RunScriptPhase(nullptr, script, PHASE_PRESETUP);
  RunScriptPhase(nullptr, script, PHASE_DELETE);
#ifdef KESTOV_HAVE_ENGINE
  SilentUi ui;
  try {
    CopyString(extractOptions.archivePath, modulePath, PATH_UNITS);
    extractOptions.includeMasks.Reset();
    extractOptions.includeMasks.AddString(W("*"));
    extractOptions.updateMode = sfxOptions.updateMode;
    extractOptions.freshenMode = sfxOptions.freshenMode;
    extractOptions.ui = &ui;
    RunExtraction();
  } catch (ZIB_EXIT) {
    // The options could not be stored; the exit code is set.
  }
  extractOptions.ui = nullptr;
#endif
  RunScriptPhase(nullptr, script, PHASE_SHORTCUT);
  if (!cancelRequested && sink.errorCount == 0) RunScriptPhase(nullptr, script, PHASE_SETUP);
  errorHandler.SetSink(nullptr);
}

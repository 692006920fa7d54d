// Shutdown's portable steps.
#include "run/shutdown.h"

#include "platform/error.h"
#include "script/process_state.h"
#include "script/script_hooks.h"
#include "script/sfx_options.h"
#include "script/sfx_script.h"

void ReleaseScriptState() {
  if (sfxOptions.tempMode) RemoveTempFolder();
  FreeSfxScript();
}

void SettleCancelExitCode() {
  if (errorHandler.GetExitCode() == EXIT_OK && cancelRequested)
    errorHandler.SetExitCode(EXIT_USER_BREAK);
  cancelRequested = true;
}

int ProcessExitCode() {
  return setupExitCode != 0 ? setupExitCode : errorHandler.GetExitCode();
}

// Shutdown's portable steps.
#include "run/shutdown.h"

#include "platform/error.h"
#include "platform/secpassword.h"
#include "process/exit_state.h"
#include "process/sfx_options.h"
#include "script/sfx_script.h"
#include "script/temp_mode.h"

void ReleaseScriptState(SecPassword& typedPassword) {
  if (sfxOptions.tempMode) RemoveOwnTempFolder();
  typedPassword.Clean();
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

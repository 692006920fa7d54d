// The process-wide records of the run control and the setup script, defined in one place in
// the order of their construction. The CRC-32 tables, the memory-protection holder and the
// error handler are built by constant initialization, before any of these; the command-line
// password (in sfxOptions) is the first object built at run time.
#include <cstdlib>

#include "script/process_state.h"
#include "script/sfx_options.h"
#include "script/sfx_script.h"

SfxOptions sfxOptions;
SfxScript sfxScript;
WChar modulePath[PATH_UNITS] = {};
RelaunchBlock relaunchBlock = {};
int setupExitCode = 0;
uint32_t exitDelay = 0;

namespace {
void ExitThroughRuntime(ZIB_EXIT code) {
  std::exit(code);
}
}  // namespace
ProcessEndHandler processEndHandler = ExitThroughRuntime;

void EndProcess(ZIB_EXIT code) {
  processEndHandler(code);
  std::exit(code);  // a handler that returns still ends the process
}

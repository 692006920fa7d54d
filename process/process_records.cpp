// The process-wide records (the headers beside this file), defined in one place in the order
// of their construction. The CRC-32 tables, the memory-protection holder, the error handler
// and the script record are built by constant initialization, before any of these; the
// command-line password (in sfxOptions) is the first object built at run time.
#include "process/exit_state.h"
#include "process/module_path.h"
#include "process/relaunch_block.h"
#include "process/run_state.h"
#include "process/sfx_options.h"

SfxOptions sfxOptions;
WChar modulePath[PATH_UNITS] = {};
RelaunchBlock relaunchBlock = {};
int setupExitCode = 0;
uint32_t exitDelay = 0;
RunState runState;
WindowlessStart windowlessStart;

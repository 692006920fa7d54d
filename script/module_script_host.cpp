// The module's script commands: each hands its command to the code that does the work with
// the module's system hosts.
#include "script/module_script_host.h"

#include "script/destination.h"
#include "script/setup_launch.h"
#include "script/shortcut.h"

void ModuleScriptHost::ResolvePath(const WChar* value) {
  WChar field[PATH_UNITS];
  if (ApplyPathCommand(value, field)) ShowDestination(field);
}
void ModuleScriptHost::OfferPath(const WChar* value) {
  WChar scriptFolder[PATH_UNITS], savedFolder[PATH_UNITS];
  if (!PathChoices(value, scriptFolder, savedFolder)) return;
  OfferDestination(scriptFolder);
  if (savedFolder[0] != 0) OfferDestination(savedFolder);
}
void ModuleScriptHost::LaunchSetup(const WChar* command, bool isPresetup) {
  RunSetupProgram(SystemLaunchHost(), command, Owner(), isPresetup);
}
void ModuleScriptHost::PrepareTempMode(const WChar* value, const ScriptFields&) {
  PrepareTemporaryFolder(*this, Owner(), value);
}
void ModuleScriptHost::CreateShortcut(const ScriptFields& fields) {
  MakeShortcut(SystemShortcutHost(), fields);
}
void ModuleScriptHost::DeleteMatches(const WChar* value) {
  DeleteScriptMatches(value);
}

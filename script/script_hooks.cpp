// Default bodies of the larger script commands. Each is filled in by its own change; until
// then the command is recognised and dispatched at its phase but does nothing.
#include "script/script_hooks.h"

void ResolveScriptPath(WindowHandle, const WChar*) {}
void StoreSavedPath(const WChar*) {}
void LaunchSetupProgram(const WChar*, WindowHandle, bool) {}
void PrepareTempMode(WindowHandle, const ScriptFields&) {}
void CreateScriptShortcut(const ScriptFields&) {}
void DeleteMatches(const WChar*) {}
void RemoveTempFolder() {}

#ifndef _WIN32
// Without windows there is no title to set (the Win32 half sets the window text).
void SetScriptWindowTitle(WindowHandle, const WChar*) {}
#endif

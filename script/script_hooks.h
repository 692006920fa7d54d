// The work of the script commands that reaches beyond the options: the window title, the
// destination folder (Path), program launches (Setup, Presetup), shortcuts, the temporary
// mode and deletions. RunScriptPhase calls these at each command's phase; the module links
// script_hooks.cpp and the Win32 title, the executor's tests link recording versions.
#pragma once

#include "platform/wide.h"

// A window handle (HWND on Windows): the start dialog, or the license dialog in its phase.
using WindowHandle = void*;

constexpr int SCRIPT_FIELD_COUNT = 6;
// The six comma-separated fields of a command's value (empty when the value has fewer).
struct ScriptFields {
  WChar field[SCRIPT_FIELD_COUNT][LINE_UNITS];
};

// Title, and License with a value: the window's text becomes title.
void SetScriptWindowTitle(WindowHandle window, const WChar* title);
// Path in the dialog phase when no -d switch was given: sets scriptPath and the destination.
void ResolveScriptPath(WindowHandle window, const WChar* value);
// The start button, before its access check (not in the elevated copy): remembers the
// destination for the next run when SavePath was given.
void StoreSavedPath(const WChar* destination);
// Setup (isPresetup false) in the setup phase, Presetup in the presetup phase.
void LaunchSetupProgram(const WChar* command, WindowHandle window, bool isPresetup);
// TempMode in the prepare phase: chooses the temporary folder, may ask the question that the
// value (or its fields 0 and 1) holds.
void PrepareTempMode(WindowHandle window, const WChar* value, const ScriptFields& fields);
// Shortcut in the shortcut phase.
void CreateScriptShortcut(const ScriptFields& fields);
// Delete in the delete phase: removes what value names below the destination folder.
void DeleteMatches(const WChar* value);
// Shutdown, when tempMode is set: removes the temporary folder.
void RemoveTempFolder();

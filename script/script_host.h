// What the script's commands do beyond the options (the window title, the destination folder,
// program launches, shortcuts, the temporary mode, deletions), behind one interface:
// RunScriptPhase hands each command at its phase to a ScriptHost. The module's hosts
// (module_script_host.h, and the dialogs' in ui/) do the work; the packer's plan and the
// executor's tests record the calls.
#pragma once

#include "platform/wide.h"

// A window handle (HWND on Windows): the start dialog, or the license dialog in its phase.
using WindowHandle = void*;

constexpr int SCRIPT_FIELD_COUNT = 6;
// The six comma-separated fields of a command's value (empty when the value has fewer).
struct ScriptFields {
  WChar field[SCRIPT_FIELD_COUNT][LINE_UNITS];
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Title in the dialog phase, and License with a value in the license phase: the window's
  // text becomes title.
  virtual void SetTitle(const WChar* title) = 0;
  // Path in the dialog phase when no -d switch was given: sets scriptPath and the destination.
  virtual void ResolvePath(const WChar* value) = 0;
  // Path in the dialog phase after a -d switch: the destination stays the switch's, the
  // script's folder (and the one SavePath stored for it) is only offered in the field's list.
  virtual void OfferPath(const WChar* /*value*/) {}
  // Setup (isPresetup false) in the setup phase, Presetup in the presetup phase.
  virtual void LaunchSetup(const WChar* command, bool isPresetup) = 0;
  // TempMode in the prepare phase: chooses the temporary folder, may ask the question that the
  // value (or its fields 0 and 1) holds.
  virtual void PrepareTempMode(const WChar* value, const ScriptFields& fields) = 0;
  // Shortcut in the shortcut phase.
  virtual void CreateShortcut(const ScriptFields& fields) = 0;
  // Delete in the delete phase: removes what value names below the destination folder.
  virtual void DeleteMatches(const WChar* value) = 0;
};

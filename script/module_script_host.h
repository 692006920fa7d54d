// The module's ScriptHost: each command goes to the code that does its work (destination.h,
// setup_launch.h, shortcut.h, temp_mode.h) with the module's system hosts. What a command does
// to the window (the title, the destination, TempMode's question and the dialog's end) is left
// to the window's own host: the start dialog's, the license dialog's or the start without a
// window (ui/dialog_script_host_win32.h).
#pragma once

#include "script/script_host.h"
#include "script/temp_mode.h"

class ModuleScriptHost : public ScriptHost, public TempModeHost {
 public:
  void ResolvePath(const WChar* value) final;
  void OfferPath(const WChar* value) final;
  void LaunchSetup(const WChar* command, bool isPresetup) final;
  void PrepareTempMode(const WChar* value, const ScriptFields& fields) final;
  void CreateShortcut(const ScriptFields& fields) final;
  void DeleteMatches(const WChar* value) final;

  // The destination field shows text (a Path command's folder); its drop-down list gets
  // scriptPath and, when text differs from it, text.
  virtual void ShowDestination(const WChar* text) = 0;
  // The destination field's drop-down list gets folder unless it holds it already.
  virtual void OfferDestination(const WChar* folder) = 0;

 protected:
  // The window that setup programs hide and TempMode's question belongs to, or none.
  virtual WindowHandle Owner() = 0;
};

// The module's script hosts on Windows: the dialog's (the start dialog, or the license dialog in
// its phase), which works on the window's title and destination field, and the start's without
// a window (silent mode 1), which keeps what the script gave in windowlessStart for the dialog
// made at the end of the run.
#pragma once

#include <windows.h>

#include "script/module_script_host.h"

class DialogScriptHost : public ModuleScriptHost {
 public:
  explicit DialogScriptHost(HWND dialog) : dialog(dialog) {}

  void SetTitle(const WChar* title) override;
  void ShowDestination(const WChar* text) override;
  void OfferDestination(const WChar* folder) override;
  void SetDestination(WindowHandle window, const WChar* folder) override;
  bool Ask(WindowHandle window, const WChar* question, const WChar* title) override;
  void EndStartDialog(WindowHandle window, int result) override;

 protected:
  WindowHandle Owner() override { return dialog; }

 private:
  HWND dialog;
};

class WindowlessScriptHost : public ModuleScriptHost {
 public:
  void SetTitle(const WChar* title) override;
  void ShowDestination(const WChar* text) override;
  // The dialog made at the end of the run offers the folder of the field only.
  void OfferDestination(const WChar*) override {}
  void SetDestination(WindowHandle window, const WChar* folder) override;
  // Asked without an owner.
  bool Ask(WindowHandle window, const WChar* question, const WChar* title) override;
  // There is no dialog to end: the declined question stops the start (cancelRequested).
  void EndStartDialog(WindowHandle, int) override {}

 protected:
  WindowHandle Owner() override { return nullptr; }
};

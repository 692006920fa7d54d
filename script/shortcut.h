// The Shortcut command: a shell link to an extracted file on the desktop, in the start menu's
// programs folder or in the startup folder, optionally in a subfolder there, with its
// arguments, description, name and icon taken from the command's six fields.
#pragma once

#include "platform/wide.h"
#include "script/script_host.h"

// The special folders, by their shell ids.
enum ShortcutFolder : int {
  SHORTCUT_PROGRAMS = 2,
  SHORTCUT_STARTUP = 7,
  SHORTCUT_DESKTOP = 16,
};

// What a shortcut needs from the system. shortcut_win32.cpp uses the shell link object; the
// native stand-in (shortcut_native.cpp) writes the link's fields into a small text file.
class ShortcutHost {
 public:
  virtual ~ShortcutHost() = default;
  // The folder's path into out (PATH_UNITS units); false when the system cannot name it.
  virtual bool SpecialFolderPath(ShortcutFolder folder, WChar* out) = 0;
  // Saves the link file link to target; folder, description, icon and arguments may be null.
  // With load, an existing link file is loaded first. True when the link was saved.
  virtual bool CreateShortcut(bool load, const WChar* target, const WChar* link,
                              const WChar* folder, const WChar* description, const WChar* icon,
                              const WChar* arguments) = 0;
  // Tells the shell that the folder's contents changed.
  virtual void AnnounceFolder(const WChar* folder) = 0;
};

ShortcutHost& SystemShortcutHost();

// The special folder chosen by the first field: "P" programs, "T" startup, else the desktop.
ShortcutFolder ShortcutFolderOf(const WChar* kind);

// Splits the second field (target, LINE_UNITS units, changed in place) into the target and its
// arguments (PATH_UNITS units): a doubled leading quote marks the target's end, otherwise the
// longest leading part, ending at a blank or a slash, that names an existing file or folder.
void SplitShortcutTarget(WChar* target, WChar* arguments);

// The Shortcut command with its six fields, relative to the current (destination) folder.
// A subfolder that would lead out of the special folder makes no shortcut.
void MakeShortcut(ShortcutHost& host, const ScriptFields& fields);

#!/bin/sh
# Makes the user folders of the Wine prefix in WINEPREFIX (Desktop, Documents, Downloads, ...)
# real folders inside it. A new prefix links them to the home folder, so that a shortcut a run
# makes on the desktop would land there, outside the project. Only the links are replaced; what
# they point to is left alone. Safe to run again.
set -eu
prefix=${WINEPREFIX:?WINEPREFIX names the prefix}
for link in "$prefix"/drive_c/users/*/*; do
  [ -L "$link" ] || continue
  rm -- "$link"
  mkdir -- "$link"
done

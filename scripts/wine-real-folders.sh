#!/bin/sh
# Keeps the Wine prefix in WINEPREFIX from writing into the home folder. Makes its user folders
# (Desktop, Documents, Downloads, ...) real folders inside it. A new prefix links them to the
# home folder, so that a shortcut a run makes on the desktop would land there, outside the
# project. Only the links are replaced; what they point to is left alone. Safe to run again.
set -eu
prefix=${WINEPREFIX:?WINEPREFIX names the prefix}
for link in "$prefix"/drive_c/users/*/*; do
  [ -L "$link" ] || continue
  rm -- "$link"
  mkdir -- "$link"
done
# Wine's menu builder copies every Start Menu shortcut a run makes into the home folder's menus
# (~/.config/menus, ~/.local/share): it is disabled in the prefix.
WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ \
  /d '' /f >/dev/null 2>&1
wineserver -w

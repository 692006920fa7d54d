#!/bin/sh
# Makes the Wine prefix in WINEPREFIX when it is missing, and keeps it from writing into the
# home folder. Wine's menu builder copies the prefix's Start Menu (its own entries at the first
# boot, every shortcut a run makes later) into the home folder's menus and file types
# (~/.config/menus, ~/.local/share): it is off for the boot and then in the prefix itself. The
# user folders (Desktop, Documents, Downloads, ...) of a new prefix link to the home folder, so
# that a shortcut a run makes on the desktop would land there: they are made real folders
# inside the prefix (only the links are replaced; what they point to is left alone). The boot
# runs on a display and is waited for: a program started on a prefix that is still settling
# may find no display driver. Safe to run again.
set -eu
prefix=${WINEPREFIX:?WINEPREFIX names the prefix}
# The semicolon separates Wine's override entries; the caller's come first.
overrides="${WINEDLLOVERRIDES:-}${WINEDLLOVERRIDES:+;}winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ]; then
  WINEDLLOVERRIDES=$overrides timeout -k 5 300 xvfb-run -a sh -c 'wineboot -i && wineserver -w'
fi
WINEDLLOVERRIDES=$overrides wineserver -w
for link in "$prefix"/drive_c/users/*/*; do
  [ -L "$link" ] || continue
  rm -- "$link"
  mkdir -- "$link"
done
WINEDEBUG=-all WINEDLLOVERRIDES=$overrides wine reg add 'HKCU\Software\Wine\DllOverrides' \
  /v winemenubuilder.exe /t REG_SZ /d '' /f >/dev/null 2>&1
wineserver -w

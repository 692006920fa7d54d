#!/usr/bin/env python3
"""A folder of the destination swapped for a link from outside the process while kestov-extract
writes into it (under Wine a Windows test cannot make links; the native tests swap in-process).

The archive holds dir/first.txt, a large dir/big.bin, then dir/late.txt and dir/sub/late2.txt.
Once big.bin's temporary file is in dir, dir is renamed away and a link to a folder outside the
destination takes its name. The entries behind it are refused, nothing is written through the
link, and the outside folder keeps its time.

Usage: swap_check.py WORK [EMULATOR] EXE (a Windows EXE gets Z: paths)"""

import os
import shutil
import subprocess
import sys
import time
import zipfile

BIG = 192 << 20  # zeros: a small archive, and a write long enough to swap in the middle of
OLD_TIME = 1_000_000_000


def program_path(path, emulated):
    return "Z:" + path if emulated else path


def main():
    work, command = os.path.abspath(sys.argv[1]), sys.argv[2:]
    emulated = command[-1].lower().endswith(".exe")
    shutil.rmtree(work, ignore_errors=True)
    dest, outside = os.path.join(work, "dest"), os.path.join(work, "outside")
    os.makedirs(dest)
    os.makedirs(outside)
    with open(os.path.join(outside, "resident.txt"), "w") as f:
        f.write("resident\n")
    os.utime(outside, (OLD_TIME, OLD_TIME))
    archive = os.path.join(work, "swap.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("dir/first.txt", b"first\n")
        z.writestr("dir/big.bin", bytes(BIG))
        z.writestr("dir/late.txt", b"late\n")
        z.writestr("dir/sub/late2.txt", b"late too\n")
    arguments = [program_path(archive, emulated), program_path(dest, emulated)]
    run = subprocess.Popen(command + arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    folder = os.path.join(dest, "dir")
    swapped = False
    while run.poll() is None and not swapped:
        names = os.listdir(folder) if os.path.isdir(folder) else []
        if any(name.startswith("big.bin") for name in names):
            os.rename(folder, os.path.join(dest, "moved"))
            os.symlink(outside, folder)
            swapped = True
        else:
            time.sleep(0.0005)
    try:
        output = run.communicate(timeout=120)[0].decode("utf-8", "replace").replace("\r", "")
    finally:
        if os.path.islink(folder):
            os.unlink(folder)
        os.remove(archive)
    failures = []
    if not swapped:
        failures.append("the run ended before big.bin was begun")
    for line in ("Cannot create dir\\late.txt", "Cannot create dir\\sub\\late2.txt"):
        if line not in output.splitlines():
            failures.append("no line " + line)
    if run.returncode != 9:
        failures.append("exit code %d, expected 9" % run.returncode)
    found = sorted(os.path.relpath(os.path.join(r, n), outside)
                   for r, folders, files in os.walk(outside) for n in folders + files)
    if found != ["resident.txt"]:
        failures.append("written outside the destination: %s" % found)
    if os.stat(outside).st_mtime != OLD_TIME:
        failures.append("the outside folder's time changed")
    if not os.path.isfile(os.path.join(dest, "moved", "first.txt")):
        failures.append("first.txt is not in the moved folder")
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("FAIL swapped folder: " + "; ".join(failures) + "\n" + output)
        return 1
    print("PASS swapped folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())

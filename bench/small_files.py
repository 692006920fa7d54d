#!/usr/bin/env python3
"""Many small files: the cost of each output file, side by side in one run.

Makes a tree of FILES files of about KB kilobytes (1 unless told) in FOLDERS folders, packs it
with Python's zipfile (deflated unless --stored, entries of one folder together, "Silent=1" as
the comment) and times, best of ROUNDS runs each:
  natively   our kestov-extract (build/), other drivers given with --native, `cp -r`;
  under Wine the module (build-win/run/kestov-sfx.exe with the archive appended, -s1), other
             modules given with --module (module exes; the archive is appended to each),
             our Windows kestov-extract, and `wine xcopy /e /i /q` of the tree.
Then counts the system calls of each native driver with `strace -f -c` and prints them per
file. Build both trees first (scripts/build.sh).

Usage: bench/small_files.py [--files N] [--folders N] [--kb N] [--stored] [--rounds N]
                            [--native LABEL=EXE]... [--module LABEL=EXE]... [--no-wine]
                            [--no-strace]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_tree(folder, files, folders, kilobytes):
    rng = random.Random(7)
    for i in range(files):
        sub = os.path.join(folder, "d%d" % (i % folders))
        os.makedirs(sub, exist_ok=True)
        line = ("line %d of a small file\n" % i).encode()
        size = rng.randint(kilobytes * 512, kilobytes * 1536)
        with open(os.path.join(sub, "f%d.txt" % (i // folders)), "wb") as f:
            f.write(line * (size // len(line)))


def make_archive(tree, archive, method):
    with zipfile.ZipFile(archive, "w", method) as z:
        for sub in sorted(os.listdir(tree)):
            z.write(os.path.join(tree, sub), sub + "/")
            for name in sorted(os.listdir(os.path.join(tree, sub))):
                z.write(os.path.join(tree, sub, name), sub + "/" + name)
        z.comment = b"Silent=1"


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=,winemenubuilder.exe=d")
    return env


def best_time(command, out, rounds, env=None, expect=None):
    """The shortest of rounds runs of command (a list; out is removed before each run)."""
    best = None
    for _ in range(rounds):
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                       check=False)
        elapsed = time.perf_counter() - start
        if expect is not None:
            made = sum(len(files) for _, _, files in os.walk(out))
            if made != expect:
                return None, "made %d files of %d" % (made, expect)
        best = elapsed if best is None else min(best, elapsed)
    return best, ""


def syscalls(command, out):
    """System calls of command as strace -c counts them: (total, {name: calls})."""
    shutil.rmtree(out, ignore_errors=True)
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as report:
        subprocess.run(["strace", "-f", "-c", "-o", report.name] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        calls, total = {}, 0
        for line in report.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and re.match(r"^[0-9.]+$", fields[0]) and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
            elif fields and fields[-1] == "total":
                total = int(fields[3])
    return total, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--folders", type=int, default=20)
    parser.add_argument("--kb", type=int, default=1, help="average file size in KB")
    parser.add_argument("--stored", action="store_true", help="entries stored, not deflated")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--native", action="append", default=[], metavar="LABEL=EXE",
                        help="another kestov-extract to time beside ours (repeatable)")
    parser.add_argument("--module", action="append", default=[], metavar="LABEL=EXE",
                        help="another module exe to time beside ours (repeatable)")
    parser.add_argument("--no-wine", action="store_true")
    parser.add_argument("--no-strace", action="store_true")
    args = parser.parse_args()

    native = os.path.join(ROOT, "build/tools/kestov-extract/kestov-extract")
    module = os.path.join(ROOT, "build-win/run/kestov-sfx.exe")
    windows_driver = os.path.join(ROOT, "build-win/tools/kestov-extract/kestov-extract.exe")
    work = tempfile.mkdtemp(prefix="kestov-small-files-")
    try:
        tree, archive, out = (os.path.join(work, n) for n in ("tree", "small.zip", "out"))
        make_tree(tree, args.files, args.folders, args.kb)
        make_archive(tree, archive, zipfile.ZIP_STORED if args.stored else zipfile.ZIP_DEFLATED)
        n = args.files
        rows = []  # (where, what, seconds or None, note)

        def timed(where, what, command, env=None, expect=n):
            seconds, note = best_time(command, out, args.rounds, env, expect)
            rows.append((where, what, seconds, note))

        def labelled(given):
            label, _, exe = given.partition("=")
            return label, os.path.abspath(exe)

        drivers = [("ours", native)] + [labelled(given) for given in args.native]
        for label, exe in drivers:
            timed("native", "kestov-extract (%s)" % label, [exe, archive, out])
        timed("native", "cp -r", ["cp", "-r", tree, out])

        if not args.no_wine and shutil.which("wine") and os.path.exists(module):
            prefix = os.path.join(ROOT, "build-win/wineprefix")
            env = wine_env(prefix)
            # No persistent server: one that outlives the run keeps `wineserver -w` (the test
            # prefix's set-up) waiting. Between runs close together the server stays anyway,
            # and the first, slower run does not count in the best of ROUNDS.
            z_out = "Z:" + out.replace("/", "\\")
            modules = [("ours", module)] + [labelled(given) for given in args.module]
            for label, exe in modules:
                sfx = os.path.join(work, "%s.exe" % label)
                with open(sfx, "wb") as target:
                    for part in (exe, archive):
                        with open(part, "rb") as source:
                            shutil.copyfileobj(source, target)
                timed("Wine", "module -s1 (%s)" % label, ["wine", sfx, "-s1", "-d" + z_out], env)
            if os.path.exists(windows_driver):
                timed("Wine", "kestov-extract.exe (ours)",
                      ["wine", windows_driver, "Z:" + archive.replace("/", "\\"), z_out], env)
            timed("Wine", "xcopy /e /i /q",
                  ["wine", "xcopy", "Z:" + tree.replace("/", "\\"), z_out, "/e", "/i", "/q"], env)

        print("%d files of about %d KB in %d folders (%s), best of %d runs\n" %
              (n, args.kb, args.folders, "stored" if args.stored else "deflated", args.rounds))
        print("| where | what | seconds | ms per file |")
        print("|---|---|---:|---:|")
        for where, what, seconds, note in rows:
            if seconds is None:
                print("| %s | %s | failed: %s | |" % (where, what, note))
            else:
                print("| %s | %s | %.3f | %.3f |" % (where, what, seconds, seconds * 1000 / n))

        if not args.no_strace and shutil.which("strace"):
            counted = [(label, syscalls([exe, archive, out], out)) for label, exe in drivers]
            names = sorted({name for _, (_, calls) in counted for name in calls},
                           key=lambda name: -max(c.get(name, 0) for _, (_, c) in counted))
            print("\nSystem calls per file of the native drivers (strace -f -c)\n")
            print("| call | " + " | ".join(label for label, _ in counted) + " |")
            print("|---|" + "---:|" * len(counted))
            for name in names:
                values = [calls.get(name, 0) / n for _, (_, calls) in counted]
                if max(values) >= 0.5:
                    print("| %s | " % name + " | ".join("%.2f" % v for v in values) + " |")
            print("| all | " + " | ".join("%.2f" % (total / n) for _, (total, _) in counted) +
                  " |")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

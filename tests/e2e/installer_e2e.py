#!/usr/bin/env python3
"""End-to-end runs of self-extracting files under Wine for the destination folder, the setup
programs (also named without a path, with programs of those names planted beside the module),
shortcuts, the temporary mode and Delete.

Each scenario builds self-extracting files (the module followed by a ZIP archive made by
Info-ZIP zip, the setup script as its comment, offsets adjusted by zip -A), runs them under
Wine on a private Xvfb display through the runner (which hands back exit codes above 255),
answers dialogs with xdotool where the scenario needs a user, and checks what the recorder
program (started as Setup or Presetup) wrote, the files, the links and the registry.

Usage: installer_e2e.py MODULE RECORDER RUNNER READLINK WORKDIR SCENARIO...
The Wine prefix comes from WINEPREFIX (the build's prefix, booted by the wine_prefix test).
"""

import getpass
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_harness import (Failure, WineSession, check, corrupt_entry, fill,  # noqa: E402
                          fresh_folder, make_sfx, run_scenarios, win_path)

START_TITLE = "Kestov self-extracting archive"
WINE_TIMEOUT = ["timeout", "-k", "5", "120"]
WAIT_LIMIT = 60  # seconds to wait for a window or a file before the scenario fails


class Session(WineSession):
    WAIT_LIMIT = WAIT_LIMIT

    def __init__(self, module, recorder, runner, readlink, work):
        record = os.path.join(os.path.abspath(work), "record.txt")
        super().__init__(work, fresh=True, KESTOV_RECORD=win_path(record))
        self.module = os.path.abspath(module)
        self.recorder = open(recorder, "rb").read()
        self.runner = os.path.abspath(runner)
        self.readlink = os.path.abspath(readlink)
        self.prefix = os.environ["WINEPREFIX"]
        self.record = record

    # ---- Files ----

    def folder(self, name, files=None):
        """A fresh folder below the work folder, filled with {relative name: bytes}."""
        return fresh_folder(os.path.join(self.work, name), files)

    def prefix_path(self, windows):
        """The Linux path of a path on the prefix's drive C: (or Z:), parts matched without
        regard to case as Wine does."""
        drive, rest = windows[0].upper(), windows[2:].strip("\\")
        path = os.path.join(self.prefix, "drive_c") if drive == "C" else "/"
        for part in [p for p in rest.split("\\") if p]:
            exact = os.path.join(path, part)
            if not os.path.exists(exact) and os.path.isdir(path):
                for name in os.listdir(path):
                    if name.lower() == part.lower():
                        exact = os.path.join(path, name)
                        break
            path = exact
        return path

    def build(self, name, entries, script, password=None, corrupt=None):
        """Self-extracting file name.exe from entries {name: bytes}. corrupt names an entry
        whose first data byte is flipped (the archive is then stored)."""
        source = self.folder(name + ".src", entries)
        archive = os.path.join(self.work, name + ".zip")
        command = ["zip", "-q", "-X", "-r"]
        if corrupt:
            command.append("-0")
        if password:
            command += ["-P", password]
        subprocess.run(command + [archive] + sorted(entries), cwd=source, check=True)
        subprocess.run(["zip", "-q", "-z", archive], input=script.encode("cp1252"), check=True)
        if corrupt:
            corrupt_entry(archive, entries[corrupt], corrupt)
        return make_sfx(self.module, archive, os.path.join(self.work, name + ".exe"))

    # ---- Running ----

    def start(self, exe, *args):
        """Starts exe through the runner; finish() gives its exit code."""
        return self.spawn(WINE_TIMEOUT + ["wine", self.runner, exe] + list(args),
                          stdout=subprocess.PIPE)

    def finish(self, process):
        try:
            out, _ = process.communicate(timeout=130)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("the module did not end")
        for line in out.decode("utf-8", "replace").splitlines():
            if line.startswith("exit="):
                return int(line[5:])
        raise Failure("the runner gave no exit code: %r" % out)

    def run(self, exe, *args):
        return self.finish(self.start(exe, *args))

    def wine(self, *args, background=False):
        command = WINE_TIMEOUT + ["wine"] + list(args)
        if background:
            return self.spawn(command)
        return subprocess.run(command, env=self.env, cwd=self.work, capture_output=True,
                              timeout=130)

    # ---- The recorder ----

    def records(self):
        """The recorder's runs so far, each {key: value} with "env" as {NAME: value}."""
        if not os.path.exists(self.record):
            return []
        runs, current = [], None
        for line in open(self.record, encoding="utf-8", newline="").read().split("\r\n"):
            if line == "begin":
                current = {"env": {}}
            elif line == "end" and current is not None:
                runs.append(current)
                current = None
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                if key == "env":
                    name, _, text = value.partition("=")
                    current["env"][name.upper()] = text
                else:
                    current[key] = value
        return runs

    def wait_records(self, count):
        """Waits until count runs were recorded (a Setup program that is not waited for may end
        after the module)."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline and len(self.records()) < count:
            time.sleep(0.1)
        return self.records()

    def clear_records(self):
        if os.path.exists(self.record):
            os.remove(self.record)


def same_path(a, b):
    return a.rstrip("\\").lower() == b.rstrip("\\").lower()


def script(*lines):
    return "\r\n".join(lines) + "\r\n"


# ---- Scenarios ----


def scenario_path(s):
    """Path=%ProgramFiles%\\App, a relative Path and Path=.\\Sub resolve as they should."""
    result = s.wine("reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "/v",
                    "ProgramFilesDir")
    program_files = None
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if "ProgramFilesDir" in line and "REG_SZ" in line:
            program_files = line.split("REG_SZ", 1)[1].strip()
    check(program_files, "no ProgramFilesDir in the registry")

    cases = [
        ("Path=%ProgramFiles%\\Kestov E2E Env", None, "Kestov E2E Env"),
        ("Path=Kestov E2E Relative", program_files, "Kestov E2E Relative"),
        ("Path=.\\Kestov Sub", win_path(s.work), "Kestov Sub"),
    ]
    for line, base, name in cases:
        s.clear_records()
        exe = s.build("path", {"rec.exe": s.recorder, "data.txt": b"data"},
                      script(line, "Silent=1", "Overwrite=1", "Setup=rec.exe", "SetupCode"))
        code = s.run(exe)
        check(code == 1000, "%s: exit code %d, not 1000" % (line, code))
        runs = s.records()
        check(len(runs) == 1, "%s: %d recorded runs" % (line, len(runs)))
        expected = (base or runs[0]["env"]["PROGRAMFILES"]).rstrip("\\") + "\\" + name
        check(same_path(runs[0]["cwd"], expected),
              "%s: ran in %s, not %s" % (line, runs[0]["cwd"], expected))
        data = os.path.join(s.prefix_path(expected), "data.txt")
        check(os.path.isfile(data), "%s: data.txt not extracted into %s" % (line, expected))
        shutil.rmtree(s.prefix_path(expected), ignore_errors=True)


def saved_values(s):
    result = s.wine("reg", "query", "HKCU\\Software\\Kestov SFX")
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if "REG_SZ" in line:
            name, _, data = line.strip().partition("REG_SZ")
            values[name.strip()] = data.strip()
    return values


def scenario_savepath(s):
    """SavePath stores the folder chosen in the dialog and the next run starts with it."""
    s.wine("reg", "delete", "HKCU\\Software\\Kestov SFX", "/f")
    chosen = "C:\\Kestov Chosen"
    shutil.rmtree(s.prefix_path(chosen), ignore_errors=True)
    exe = s.build("savepath", {"rec.exe": s.recorder},
                  script("SavePath", "Path=C:\\Kestov Saved", "Overwrite=1", "Setup=rec.exe",
                         "SetupCode"))
    try:
        process = s.start(exe)
        s.keys(START_TITLE, "alt+d", "ctrl+a", "BackSpace", process=process)
        s.type(START_TITLE, chosen, process=process)
        s.keys(START_TITLE, "Return", process=process)
        code = s.finish(process)
        check(code == 1000, "first run: exit code %d" % code)
        values = saved_values(s)
        check(values.get("C%%Kestov Saved") == chosen,
              "registry after the first run: %r" % values)
        runs = s.records()
        check(len(runs) == 1 and same_path(runs[0]["cwd"], chosen),
              "first run: %r" % [r.get("cwd") for r in runs])

        # The next run starts with the saved folder (silent, so nobody changes it).
        shutil.rmtree(s.prefix_path(chosen), ignore_errors=True)
        s.clear_records()
        code = s.run(exe, "-s1")
        check(code == 1000, "second run: exit code %d" % code)
        runs = s.records()
        check(len(runs) == 1 and same_path(runs[0]["cwd"], chosen),
              "second run: %r" % [r.get("cwd") for r in runs])
    finally:
        s.wine("reg", "delete", "HKCU\\Software\\Kestov SFX", "/f")
        shutil.rmtree(s.prefix_path(chosen), ignore_errors=True)


def scenario_setup(s):
    """Setup runs after extraction in the destination with sfxcmd and sfxname; SetupCode gives
    1000+n; a Presetup's 3 gives 1003 even when extraction fails; -sp reaches Setup."""
    dest = s.folder("setup-dest")
    exe = s.build("setup", {"test.exe": s.recorder, "data.txt": b"data"},
                  script("Silent=1", "Overwrite=1", "Setup=test.exe /x"))
    code = s.run(exe, "-d" + win_path(dest))
    check(code == 0, "Setup without SetupCode: exit code %d" % code)
    runs = s.wait_records(1)
    check(len(runs) == 1, "Setup ran %d times" % len(runs))
    run = runs[0]
    check(same_path(run["exe"], win_path(dest) + "\\test.exe"), "program: " + run["exe"])
    check(run["cmdline"].endswith(" /x"), "command line: " + run["cmdline"])
    check(same_path(run["cwd"], win_path(dest)), "folder: " + run["cwd"])
    check(os.path.isfile(os.path.join(dest, "data.txt")), "data.txt was not extracted first")
    check(same_path(run["env"].get("SFXNAME", ""), win_path(exe)),
          "sfxname: %r" % run["env"].get("SFXNAME"))
    check("-d" + win_path(dest) in run["env"].get("SFXCMD", ""),
          "sfxcmd: %r" % run["env"].get("SFXCMD"))

    cases = [
        ("SetupCode with a code of 7", {"setup7.exe": s.recorder}, ["Setup=setup7.exe"], [],
         1007, "setup7.exe"),
        ("-sp without parameters on the line", {"test.exe": s.recorder}, ["Setup=test.exe"],
         ["-sp/quiet --level=2"], 1000, "/quiet --level=2"),
        ("-sp with parameters on the line", {"test.exe": s.recorder}, ["Setup=test.exe /own"],
         ["-sp/quiet"], 1000, "/own"),
    ]
    for name, files, lines, args, expected_code, expected_text in cases:
        s.clear_records()
        dest = s.folder("setup-dest")
        exe = s.build("setup", files, script("Silent=1", "Overwrite=1", "SetupCode", *lines))
        code = s.run(exe, "-d" + win_path(dest), *args)
        check(code == expected_code, "%s: exit code %d" % (name, code))
        runs = s.records()
        check(len(runs) == 1 and expected_text in runs[0]["cmdline"],
              "%s: %r" % (name, [r.get("cmdline") for r in runs]))
        check("/quiet" not in runs[0]["cmdline"] or "/quiet" in expected_text,
              "%s: -sp replaced the line's parameters" % name)

    # Presetup ends with 3, then the extraction has an error: 1003, and Setup does not run.
    s.clear_records()
    dest = s.folder("setup-dest")
    tools = s.folder("setup-tools", {"pre3.exe": s.recorder})
    exe = s.build("presetup", {"test.exe": s.recorder, "broken.txt": b"broken data " * 40},
                  script("Silent=1", "Overwrite=1", "SetupCode",
                         "Presetup=" + win_path(tools) + "\\pre3.exe", "Setup=test.exe"),
                  corrupt="broken.txt")
    process = s.start(exe, "-d" + win_path(dest))
    s.keys("Error", "Return", process=process)  # the closing message of a run with errors
    s.keys(START_TITLE, "Escape", process=process)  # the dialog with the information list
    code = s.finish(process)
    check(code == 1003, "Presetup 3 with a failed extraction: exit code %d" % code)
    runs = s.records()
    check(len(runs) == 1 and runs[0]["exit"] == "3" and same_path(runs[0]["cwd"], win_path(dest)),
          "Presetup then Setup: %r" % [(r.get("exe"), r.get("cwd")) for r in runs])


def read_link(s, path):
    result = s.wine(s.readlink, win_path(path))
    check(result.returncode == 0, "not a link file: " + path)
    fields = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        key, _, value = line.partition("=")
        fields[key] = value
    return fields


def scenario_shortcut(s):
    """Shortcut lines make working links on the desktop, in the programs and startup folders."""
    user = os.path.join(s.prefix, "drive_c", "users", getpass.getuser())
    desktop = os.path.join(user, "Desktop")
    if os.path.islink(desktop):
        # Wine points the desktop at the Linux home; the tests keep their links in the prefix.
        os.unlink(desktop)
        os.makedirs(desktop)
    menu = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu")
    programs = os.path.join(menu, "Programs")
    startup = os.path.join(programs, "Startup")
    for name in os.listdir(programs) if os.path.isdir(programs) else []:
        if name.lower() == "startup":
            startup = os.path.join(programs, name)
    made = [os.path.join(desktop, "Kestov App.lnk"),
            os.path.join(programs, "Kestov Group", "Kestov Tool.lnk"),
            os.path.join(startup, "tool.exe.lnk")]
    for link in made:
        if os.path.exists(link):
            os.remove(link)

    dest = s.folder("shortcut-dest")
    d = win_path(dest)
    exe = s.build("shortcut", {"app.exe": s.recorder, "bin/tool.exe": s.recorder,
                               "app.ico": b"icon"},
                  script("Silent=1", "Overwrite=1",
                         "Shortcut=D, app.exe -x, , Kestov desktop link, Kestov App, app.ico",
                         "Shortcut=P, \"bin\\tool.exe\" -y --z, Kestov Group, Tool link, Kestov Tool",
                         "Shortcut=T, bin\\tool.exe",
                         "Shortcut=D, app.exe, ..\\..\\Kestov Outside, Escapes, Kestov Escape"))
    try:
        code = s.run(exe, "-d" + d)
        check(code == 0, "exit code %d" % code)
        expected = [
            {"path": d + "\\app.exe", "arguments": "-x", "description": "Kestov desktop link",
             "folder": d, "icon": d + "\\app.ico"},
            {"path": d + "\\bin\\tool.exe", "arguments": "-y --z", "description": "Tool link",
             "folder": d + "\\bin", "icon": ""},
            {"path": d + "\\bin\\tool.exe", "arguments": "", "description": "",
             "folder": d + "\\bin", "icon": ""},
        ]
        for link, fields in zip(made, expected):
            check(os.path.isfile(link), "no link " + link)
            read = read_link(s, link)
            for key, value in fields.items():
                same = same_path(read.get(key, ""), value) if value else read.get(key) == ""
                check(same, "%s: %s is %r, not %r" % (link, key, read.get(key), value))
        outside = [os.path.join(user, "..", "Kestov Outside"),
                   os.path.join(user, "Kestov Outside")]
        check(not any(os.path.exists(p) for p in outside), "a subfolder led out of the desktop")
    finally:
        for link in made:
            if os.path.exists(link):
                os.remove(link)
        shutil.rmtree(os.path.join(programs, "Kestov Group"), ignore_errors=True)


def temp_folder(s):
    """The temporary folder that the module's programs get, as a Linux path."""
    s.clear_records()
    tools = s.folder("temp-tools", {"probe.exe": s.recorder})
    s.wine(os.path.join(tools, "probe.exe"))
    runs = s.wait_records(1)
    check(runs, "the probe did not run")
    env = runs[0]["env"]
    s.clear_records()
    return s.prefix_path(env.get("TMP") or env["TEMP"])


def zib_folders(temp):
    return sorted(n for n in os.listdir(temp) if n.lower().startswith("zibsfx"))


def scenario_tempmode(s):
    """TempMode extracts into the next free ZibSFXn, runs Setup there and removes the folder at
    exit, also after a cancel; No to the question gives 255 and leaves nothing behind."""
    temp = temp_folder(s)
    for name in zib_folders(temp):
        shutil.rmtree(os.path.join(temp, name), ignore_errors=True)
    for name in ("ZibSFX0", "ZibSFX1"):
        fill(os.path.join(temp, name), {"keep.txt": b"not ours"})
    try:
        exe = s.build("temp", {"rec.exe": s.recorder, "data.txt": b"data"},
                      script("TempMode", "Overwrite=1", "Setup=rec.exe"))
        code = s.run(exe)
        check(code == 0, "exit code %d" % code)
        runs = s.records()
        check(len(runs) == 1, "Setup ran %d times" % len(runs))
        check(runs[0]["cwd"].lower().endswith("\\zibsfx2"), "ran in " + runs[0]["cwd"])
        check(zib_folders(temp) == ["ZibSFX0", "ZibSFX1"],
              "after the run: %r" % zib_folders(temp))
        for name in ("ZibSFX0", "ZibSFX1"):
            check(os.path.isfile(os.path.join(temp, name, "keep.txt")), name + " was touched")

        # Cancelled at the password prompt: the folder is removed all the same.
        s.clear_records()
        exe = s.build("temp-cancel", {"rec.exe": s.recorder, "secret.txt": b"secret"},
                      script("TempMode", "Overwrite=1", "Setup=rec.exe"), password="pw")
        process = s.start(exe)
        s.keys("Enter password", "Escape", process=process)
        # The dialog says that nothing was changed; Close ends it.
        s.wait_gone("Enter password", s.find("Enter password"))
        s.keys(START_TITLE, "Return", process=process)
        code = s.finish(process)
        check(code == 255, "cancelled run: exit code %d" % code)
        check(zib_folders(temp) == ["ZibSFX0", "ZibSFX1"],
              "after the cancel: %r" % zib_folders(temp))
        check(not s.records(), "Setup ran after a cancel")

        # No to the question: 255, no folder, nothing run.
        exe = s.build("temp-ask", {"rec.exe": s.recorder},
                      script("TempMode=Go on with the test?,Kestov Question", "Setup=rec.exe"))
        process = s.start(exe)
        s.keys("Kestov Question", "n", process=process)
        code = s.finish(process)
        check(code == 255, "declined question: exit code %d" % code)
        check(zib_folders(temp) == ["ZibSFX0", "ZibSFX1"],
              "after No: %r" % zib_folders(temp))
        check(not s.records(), "Setup ran after No")
    finally:
        for name in zib_folders(temp):
            shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


def scenario_delete(s):
    """Delete=*.log and Delete=old folder remove what they match before extraction and
    nothing else; a program in use is renamed to name.0.tmp."""
    base = s.folder("delete")
    dest = os.path.join(base, "dest")
    fill(base, {"outside.log": b"outside"})
    fill(dest, {"a.log": b"a", "b.LOG": b"b", "fresh.log": b"old", "keep.txt": b"keep",
                "old folder/x.txt": b"x", "old folder/deep/y.txt": b"y", "sub/c.log": b"c",
                "busy.exe": s.recorder})
    flag = os.path.join(base, "flag")
    s.clear_records()
    busy = s.wine(os.path.join(dest, "busy.exe"), "--hold=" + win_path(flag), background=True)
    try:
        check(s.wait_records(1), "the busy program did not start")
        exe = s.build("delete", {"fresh.log": b"new", "new.txt": b"new"},
                      script("Silent=1", "Overwrite=1", "Delete=*.log", "Delete=old folder",
                             "Delete=..\\outside.log", "Delete=sub\\..\\..\\outside.log",
                             "Delete=busy.exe"))
        code = s.run(exe, "-d" + win_path(dest))
        check(code == 0, "exit code %d" % code)
        listing = sorted(os.path.relpath(os.path.join(root, name), base)
                         for root, folders, files in os.walk(base)
                         for name in folders + files)
        expected = sorted(["outside.log", "dest", "dest/keep.txt", "dest/sub", "dest/sub/c.log",
                           "dest/fresh.log", "dest/new.txt", "dest/busy.exe.0.tmp"])
        listing = [n for n in listing if n not in ("flag",)]
        check(listing == expected, "left behind: %r" % listing)
        check(open(os.path.join(dest, "fresh.log"), "rb").read() == b"new",
              "fresh.log was not deleted before the extraction")
    finally:
        open(flag, "wb").close()
        try:
            busy.wait(60)
        except subprocess.TimeoutExpired:
            busy.kill()


def scenario_tempmode_link(s):
    """A folder link planted inside the temporary folder while the run's Setup program runs
    is never followed by the clean-up: the link's target survives whole, and so does a ZibSFX0
    that existed before the run, which the run passes over."""
    temp = temp_folder(s)
    for name in zib_folders(temp):
        shutil.rmtree(os.path.join(temp, name), ignore_errors=True)
    fill(os.path.join(temp, "ZibSFX0"), {"keep.txt": b"not ours"})
    outside = s.folder("outside", {"precious/data.txt": b"precious"})
    flag = os.path.join(s.work, "planted.flag")
    try:
        exe = s.build("temp-link", {"rec.exe": s.recorder, "data.txt": b"data"},
                      script("TempMode", "Overwrite=1", "SetupCode",
                             "Setup=rec.exe --hold=" + win_path(flag)))
        process = s.start(exe)
        runs = s.wait_records(1)
        check(runs, "Setup did not start")
        check(runs[0]["cwd"].lower().endswith("\\zibsfx1"), "ran in " + runs[0]["cwd"])
        ours = os.path.join(temp, "ZibSFX1")
        os.symlink(outside, os.path.join(ours, "link"))
        os.makedirs(os.path.join(ours, "sub"), exist_ok=True)
        os.symlink(os.path.join(outside, "precious"), os.path.join(ours, "sub", "deep-link"))
        open(flag, "wb").close()
        code = s.finish(process)
        check(code == 1000, "exit code %d" % code)
        check(open(os.path.join(outside, "precious", "data.txt"), "rb").read() == b"precious",
              "the link's target was deleted")
        check(os.path.isfile(os.path.join(temp, "ZibSFX0", "keep.txt")), "ZibSFX0 was touched")
        # What the run extracted is gone; a link Wine will not remove may stay, itself.
        left = sorted(os.path.relpath(os.path.join(root, name), ours)
                      for root, folders, files in os.walk(ours) for name in folders + files)
        check(all(n in ("link", "sub", os.path.join("sub", "deep-link")) for n in left),
              "left in ZibSFX1: %r" % left)
    finally:
        for name in zib_folders(temp):
            path = os.path.join(temp, name)
            for root, folders, files in os.walk(path):
                for link in [n for n in folders + files if os.path.islink(os.path.join(root, n))]:
                    os.remove(os.path.join(root, link))
            shutil.rmtree(path, ignore_errors=True)


def scenario_text_blocks(s):
    """Delete and Setup lines inside the script's Text and License blocks are text: nothing is
    deleted and nothing is run, in any phase; the extraction itself happens."""
    dest = s.folder("text-blocks", {"a.txt": b"mine", "sub/b.txt": b"mine too"})
    s.clear_records()
    block = ["{", "Delete=*.txt", "Delete=sub", "Setup=x.exe", "Presetup=x.exe", "}"]
    exe = s.build("text-blocks", {"x.exe": s.recorder, "new.bin": b"new"},
                  script("Overwrite=1", "Text", *block, "License=Terms", *block))
    code = s.run(exe, "-s1", "-d" + win_path(dest))
    check(code == 0, "exit code %d" % code)
    for name in ("a.txt", "sub/b.txt", "new.bin", "x.exe"):
        check(os.path.isfile(os.path.join(dest, name)), name + " is missing")
    time.sleep(1)
    check(not s.records(), "a program inside a text block ran")


def scenario_planted_programs(s):
    """A Setup program named without a path comes from the destination or the system, never
    from beside the module (a Downloads folder) or the folder it was started in: recorders
    planted there as msiexec.exe, cmd.exe and install.exe do not run; the system's cmd and
    msiexec do, and so does the install.exe just extracted, by its full path."""
    plants = {"msiexec.exe": s.recorder, "cmd.exe": s.recorder, "install.exe": s.recorder}
    downloads = s.folder("Downloads", plants)
    for name, data in plants.items():  # the folder the module is started in
        with open(os.path.join(s.work, name), "wb") as f:
            f.write(data)
    cases = [
        # (name, entries, Setup line, expected exit code or None for "not 1000", program)
        ("cmd", {"data.txt": b"data"}, "Setup=cmd /c exit 7", 1007, None),
        ("msiexec", {"data.txt": b"data"}, "Setup=msiexec /i missing.msi /qn", None, None),
        ("install", {"install.exe": s.recorder}, "Setup=install", 1000, "install.exe"),
    ]
    for name, entries, line, expected, program in cases:
        s.clear_records()
        dest = s.folder("planted-dest")
        built = s.build("planted-" + name, entries, script("Silent=1", "Overwrite=1", "SetupCode",
                                                           line))
        exe = os.path.join(downloads, os.path.basename(built))
        shutil.move(built, exe)
        code = s.run(exe, "-d" + win_path(dest))
        runs = s.wait_records(1) if program else s.records()
        ran = [r.get("exe", "") for r in runs]
        if program:
            check(len(ran) == 1 and same_path(ran[0], win_path(dest) + "\\" + program),
                  "%s: ran %r" % (name, ran))
        else:
            check(not ran, "%s: a planted program ran: %r" % (name, ran))
        if expected is not None:
            check(code == expected, "%s: exit code %d" % (name, code))
        else:
            check(code != 1000 and code >= 1000, "%s: exit code %d" % (name, code))


SCENARIOS = {
    "path": scenario_path,
    "savepath": scenario_savepath,
    "setup": scenario_setup,
    "shortcut": scenario_shortcut,
    "tempmode": scenario_tempmode,
    "delete": scenario_delete,
    "tempmode_link": scenario_tempmode_link,
    "text_blocks": scenario_text_blocks,
    "planted_programs": scenario_planted_programs,
}


def main(argv):
    if len(argv) < 7:
        print(__doc__)
        return 2
    module, recorder, runner, readlink, work = argv[1:6]
    return run_scenarios(
        argv[6:],
        lambda name: Session(module, recorder, runner, readlink, os.path.join(work, name)),
        lambda name, session: SCENARIOS[name](session))


if __name__ == "__main__":
    sys.exit(main(sys.argv))

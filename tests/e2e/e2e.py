#!/usr/bin/env python3
"""End-to-end scenarios of the module under Wine.

Each scenario builds self-extracting files (the module, then a ZIP archive made by Info-ZIP zip
with the setup script as its comment, or by 7-Zip or bsdtar for AES, offsets adjusted by zip -A), runs them under Wine on a
private Xvfb display, drives the dialogs with xdotool key presses, and checks files, exit codes
and window texts (read by wintext.exe, which lists a window's controls).

Usage: e2e.py MODULE WINTEXT WORKDIR SCENARIO [SCENARIO...]
(The pictures of docs/screenshots come from screenshots.py.)
The Wine prefix comes from WINEPREFIX (the build's prefix, booted by the wine_prefix test).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_harness import (Failure, WineSession, check, corrupt_entry,  # noqa: E402
                          fresh_folder, make_sfx, resource_ids, run_scenarios, win_path)

START_TITLE = "Kestov self-extracting archive"
ID = resource_ids()  # the control ids of the dialogs, from res/resource.h
WINE_TIMEOUT = ["timeout", "-k", "5", "120"]


class Session(WineSession):
    def __init__(self, module, wintext, work):
        super().__init__(work)
        self.module = os.path.abspath(module)
        self.wintext = os.path.abspath(wintext)

    # ---- Building ----

    def folder(self, name, files=None):
        """A fresh folder below the work folder, filled with {relative name: bytes}."""
        return fresh_folder(os.path.join(self.work, name), files)

    def build(self, name, entries, script=None, password=None, stored=False, corrupt=None):
        """Self-extracting file name.exe from entries [(name, bytes)] in that order. corrupt
        names a stored entry whose first data byte is flipped."""
        source = self.folder(name + ".src", dict(entries))
        archive = os.path.join(self.work, name + ".zip")
        if os.path.exists(archive):
            os.remove(archive)
        command = ["zip", "-q", "-X"]
        if stored or corrupt:
            command.append("-0")
        if password:
            command += ["-P", password]
        subprocess.run(command + [archive] + [n for n, _ in entries], cwd=source, check=True)
        if script is not None:
            subprocess.run(["zip", "-q", "-z", archive], input=script.encode("cp1252"),
                           check=True)
        if corrupt:
            corrupt_entry(archive, dict(entries)[corrupt], corrupt)
        return make_sfx(self.module, archive, os.path.join(self.work, name + ".exe"))

    # ---- Running ----

    def start(self, exe, *args):
        return self.spawn(WINE_TIMEOUT + ["wine", exe] + list(args))

    def finish(self, process):
        try:
            return process.wait(130)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("the module did not end")

    def controls(self, title):
        """{control id: (class, visible, enabled, text)} of the window, 0 being the window."""
        result = subprocess.run(WINE_TIMEOUT + ["wine", self.wintext, title], env=self.env,
                                capture_output=True, timeout=130)
        check(result.returncode == 0, "wintext found no window %r" % title)
        found = {}
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.split("\t")
            if len(parts) < 5:
                continue
            key = int(parts[0])
            if key in found and key == 65535:
                continue
            found.setdefault(key, (parts[1], parts[2] == "visible", parts[3] == "enabled",
                                   unescape("\t".join(parts[4:]))))
        return found

    def selection(self, title, control):
        """(start, end) of the selection in an edit control of the window."""
        result = subprocess.run(WINE_TIMEOUT + ["wine", self.wintext, title, "--selection",
                                                str(control)], env=self.env, capture_output=True,
                                timeout=130)
        check(result.returncode == 0, "wintext found no control %d in %r" % (control, title))
        start, end = result.stdout.split()
        return int(start), int(end)

    def items(self, title, control):
        """The entries of a combo box's list in the window."""
        result = subprocess.run(WINE_TIMEOUT + ["wine", self.wintext, title, "--items",
                                                str(control)], env=self.env, capture_output=True,
                                timeout=130)
        check(result.returncode == 0, "wintext found no control %d in %r" % (control, title))
        return [unescape(line) for line in result.stdout.decode("utf-8").splitlines()]

    def wine_reg(self, *args):
        subprocess.run(WINE_TIMEOUT + ["wine", "reg"] + list(args), env=self.env,
                       capture_output=True, timeout=130)

    def message_text(self, title):
        texts = [c[3] for key, c in self.controls(title).items() if c[0].lower() == "static"]
        return "\n".join(t for t in texts if t)

    def shot(self, title, path):
        self.screenshot(path, self.wait_window(title))


def unescape(text):
    """wintext's escapes: \\r, \\n and a doubled backslash."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "n": "\n"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def refused_password(archive, candidates=("wrong", "wrong2", "wrong3", "wrong4", "wrong5")):
    """A password whose check byte fails for every traditionally encrypted entry of archive:
    about one wrong password in 256 passes an entry's check and then fails as damaged data."""
    import zipfile
    with zipfile.ZipFile(archive) as z:
        for candidate in candidates:
            refused = 0
            for info in z.infolist():
                try:
                    z.open(info, pwd=candidate.encode()).close()
                except RuntimeError:
                    refused += 1
            if refused == len(z.infolist()):
                return candidate
    raise Failure("every candidate passes a check byte of " + archive)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- Scenarios ----

PLAIN = [("readme.txt", b"Read me first.\r\n"), ("docs/guide.txt", b"A guide.\r\n" * 50),
         ("bin/tool.dat", bytes(range(256)) * 40)]


def answer_cancel_question(s, dialog, process, key, shot=None):
    """The question that Cancel during the run asks ("Cancel the installation?"): a second
    window titled like the start dialog (window dialog), answered with key ("y" or "n") once
    it is there."""
    deadline = time.monotonic() + 60
    question = None
    while question is None:
        check(process.poll() is None, "the module ended (%s) without asking" % process.returncode)
        check(time.monotonic() < deadline, "no cancel question")
        found = s.xdotool("search", "--onlyvisible", "--name", "^%s$" % START_TITLE)
        others = [w for w in found if w != dialog]
        question = others[0] if others else None
        time.sleep(0.1)
    time.sleep(0.3)
    if shot:
        s.screenshot(shot, question)
    s.xdotool("windowfocus", "--sync", question)
    s.xdotool("key", "--delay", "80", key)
    deadline = time.monotonic() + 60
    while question in s.xdotool("search", "--onlyvisible", "--name", "^%s$" % START_TITLE):
        check(time.monotonic() < deadline, "the question stayed after %r" % key)
        time.sleep(0.1)


FINISHED_LINE = "Finished without errors"


def wait_for_close(s, process):
    """The start dialog's controls once its start button reads "Close" (the run is over)."""
    deadline = time.monotonic() + s.WAIT_LIMIT
    while True:
        s.wait_window(START_TITLE, process)
        controls = s.controls(START_TITLE)
        if controls[ID.IDOK][3] == "Close":
            return controls
        check(time.monotonic() < deadline, "start button: " + controls[ID.IDOK][3])
        time.sleep(0.2)


def close_cancelled(s, process, line="Cancelled: nothing was changed", shot=None):
    """At the end of a run in the normal mode (cancelled, or finished with FINISHED_LINE): the
    dialog stays with the list's last line saying what became of the destination and only
    "Close"; Return ends it. Gives the list's text."""
    controls = wait_for_close(s, process)
    if shot:
        s.shot(START_TITLE, shot)
    log = controls[ID.ID_INFO_LIST][3]
    lines = log.splitlines()
    check(lines and lines[-1] == line, "the list's last line: %r" % log)
    s.keys(START_TITLE, "Return")
    return log


def expect_files(root, entries):
    for name, data in entries:
        path = os.path.join(root, name)
        check(os.path.exists(path), "missing " + name)
        check(read(path) == data, "wrong content of " + name)


def silent_clean(s):
    """Silent mode 1 with -d: extracts, never shows a window, exit code 0; and makes none: no
    window library and no display driver is loaded."""
    exe = s.build("silent", PLAIN)
    dest = os.path.join(s.work, "silent-out", "new", "deep")
    shutil.rmtree(os.path.join(s.work, "silent-out"), ignore_errors=True)
    process = s.start(exe, "-s1", "-d" + win_path(dest))
    seen = False
    while process.poll() is None:
        seen = seen or s.find(START_TITLE) is not None
        time.sleep(0.05)
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    check(not seen, "a window appeared in silent mode 1")
    expect_files(dest, PLAIN)

    shutil.rmtree(dest)
    result = subprocess.run(WINE_TIMEOUT + ["wine", exe, "-s1", "-d" + win_path(dest)],
                            env=dict(s.env, WINEDEBUG="+loaddll"), capture_output=True,
                            timeout=130)
    check(result.returncode == 0, "traced run: exit code %d" % result.returncode)
    expect_files(dest, PLAIN)
    loaded = result.stderr.decode("utf-8", "replace").lower()
    for library in ("comctl32", "riched20", "winex11.drv"):
        check(library not in loaded, library + " loaded in a clean run of silent mode 1")


def silent_prompts(s):
    """Prompts in silent mode 1, while the start dialog has not been made: the overwrite
    question for an existing file and the password question for an encrypted entry, each
    answered, then the run ends with 0 without ever showing the start dialog."""
    cases = [("silent-overwrite", None, "Confirm file replace", ["alt+y"]),
             ("silent-password", "opensesame", "Enter password", None)]
    for name, password, title, keys in cases:
        exe = s.build(name, PLAIN, password=password)
        dest = s.folder(name + "-out", {"readme.txt": b"old"} if keys else None)
        process = s.start(exe, "-s1", "-d" + win_path(dest))
        s.wait_window(title, process)
        check(s.find(START_TITLE) is None, name + ": the start dialog is shown")
        if keys:
            s.keys(title, *keys)
        else:
            s.type(title, password)
            s.keys(title, "Return")
        check(s.finish(process) == 0, "%s: exit code %d" % (name, process.returncode))
        expect_files(dest, PLAIN)


def silent_errors(s):
    """Silent mode 1 with a corrupt entry: message 161, then the dialog with the list and
    "Close", exit code 3. The destination holds a space and is quoted in the first line."""
    entries = [("good.txt", b"good data\r\n"), ("bad.txt", b"this entry will be damaged\r\n")]
    exe = s.build("corrupt", entries, corrupt="bad.txt")
    dest = os.path.join(s.work, "with space")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-d" + win_path(dest))
    s.wait_window("Error", process)
    check(s.find(START_TITLE) is None, "the dialog was shown before the message")
    text = s.message_text("Error")
    check("Some installation files are corrupt." in text, "message: " + text)
    s.keys("Error", "Return")
    s.wait_window(START_TITLE, process)
    controls = s.controls(START_TITLE)
    check(controls[ID.IDOK][3] == "Close", "start button: " + controls[ID.IDOK][3])
    check(not controls[ID.IDCANCEL][2], "Cancel enabled beside Close")
    start, end = s.selection(START_TITLE, ID.ID_INFO_LIST)
    check(start == end, "the list's text is selected (%d to %d)" % (start, end))
    log = controls[ID.ID_INFO_LIST][3]
    first = log.splitlines()[0] if log else ""
    check(first == 'Extracting files to "%s" folder' % win_path(dest), "first line: " + first)
    status = controls[ID.ID_STATUS_LABEL][3]
    check(status == "Done, with errors", "status line: " + status)
    check("bad.txt" in log, "no error line for bad.txt: " + log)
    check(not controls[ID.ID_DESTINATION][1] and not controls[ID.ID_BROWSE][1],
          "destination field and Browse shown")
    s.keys(START_TITLE, "Return")  # in the focused list: the default button, Close
    check(s.finish(process) == 3, "exit code %d" % process.returncode)
    check(read(os.path.join(dest, "good.txt")) == b"good data\r\n", "good.txt")


def silent_two(s):
    """Silent mode 2: the dialog is shown with the destination field disabled and starts by
    itself. An existing file holds the run at the overwrite prompt, so the dialog can be read;
    its status line names the file asked about."""
    exe = s.build("silent2", PLAIN)
    dest = s.folder("silent2-out", {"docs/guide.txt": b"old"})
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.wait_window("Confirm file replace", process)
    controls = s.controls(START_TITLE)
    check(controls[0][1], "start dialog not shown")
    check(not controls[ID.ID_DESTINATION][2], "destination field enabled")
    check(not controls[ID.IDOK][2], "start button enabled while extracting")
    check(controls[ID.ID_LINE][1], "line hidden during the extraction")
    status = controls[ID.ID_STATUS_LABEL][3]
    check(status == "Extracting docs\\guide.txt", "status line: " + status)
    s.keys("Confirm file replace", "alt+y")
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    expect_files(dest, PLAIN)


def interactive(s):
    """The start dialog by key presses: Install extracts. A script without a License shows no
    license dialog on the way, not even for a moment."""
    exe = s.build("install", PLAIN, script="Setup=<>\r\n")
    dest = os.path.join(s.work, "install-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-d" + win_path(dest))
    deadline = time.monotonic() + s.WAIT_LIMIT
    while s.find(START_TITLE) is None:
        check(process.poll() is None and time.monotonic() < deadline, "no start dialog")
        check(s.find("License") is None, "an empty license dialog was shown")
        time.sleep(0.02)
    s.wait_window(START_TITLE, process)
    controls = s.controls(START_TITLE)
    check(controls[ID.IDOK][3] == "&Install", "start button: " + controls[ID.IDOK][3])
    field = controls[ID.ID_DESTINATION]
    check(field[3] == win_path(dest), "destination field: " + field[3])
    check(field[2] and controls[ID.ID_BROWSE][1], "destination field or Browse not usable")
    check(not controls[ID.ID_LINE][1], "line shown before the start")
    s.keys(START_TITLE, "alt+i")  # Install by its mnemonic
    # The end stays in view: the list says the run finished, the status line names the last
    # entry (the first was drawn, the others came too fast), the bar is full, Cancel is off.
    controls = wait_for_close(s, process)
    status = controls[ID.ID_STATUS_LABEL][3]
    check(status == "Extracting bin\\tool.dat", "status line: " + status)
    check(not controls[ID.IDCANCEL][2], "Cancel enabled beside Close")
    close_cancelled(s, process, FINISHED_LINE,
                    shot=os.path.join(s.work, "finished.png"))
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    expect_files(dest, PLAIN)


def plain_archive(s):
    """Without a Setup command the buttons read "Extract" and "Extraction progress"; Browse
    cancelled leaves the field alone; Cancel before the start gives 255 and extracts nothing."""
    exe = s.build("plain", PLAIN)
    dest = os.path.join(s.work, "plain-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-d" + win_path(dest))
    s.wait_window(START_TITLE, process)
    controls = s.controls(START_TITLE)
    check(controls[ID.IDOK][3] == "&Extract", "start button: " + controls[ID.IDOK][3])
    label = controls[ID.ID_PROGRESS_LABEL][3]
    check(label == "Extraction progress", "progress label: " + label)
    # Browse, then cancelled: the field stays as it was.
    s.keys(START_TITLE, "alt+w")
    s.wait_window("Browse for Folder", process)
    s.keys("Browse for Folder", "Escape")
    s.wait_gone("Browse for Folder", s.find("Browse for Folder"))
    check(s.controls(START_TITLE)[ID.ID_DESTINATION][3] == win_path(dest),
          "destination changed by Browse")
    # Browse, then OK at the folder it opens at (the nearest that exists): the program's own
    # folder name is kept.
    s.keys(START_TITLE, "alt+w")
    s.wait_window("Browse for Folder", process)
    s.keys("Browse for Folder", "Return")
    s.wait_gone("Browse for Folder", s.find("Browse for Folder"))
    field = s.controls(START_TITLE)[ID.ID_DESTINATION][3]
    check(field == win_path(dest), "Browse and OK gave %r" % field)
    s.keys(START_TITLE, "alt+c")  # Cancel by its mnemonic
    check(s.finish(process) == 255, "exit code %d" % process.returncode)
    check(not os.path.exists(dest), "extracted after Cancel")


def destination_choices(s):
    """The destination field's list: the script's folder and the one SavePath stored for it,
    also after -d (which the field shows), and a folder never twice (a second Path line naming
    the same folder in other letter case)."""
    folder = "C:\\Program Files\\Example App"
    saved = "D:\\Apps\\Example"
    key, value = "HKCU\\Software\\Kestov SFX", "C%%Program Files%Example App"
    given = win_path(os.path.join(s.work, "given"))
    cases = [
        ("SavePath\r\nPath=" + folder, [], saved, True, [folder, saved]),
        ("SavePath\r\nPath=" + folder, ["-d" + given], given, True, [folder, saved]),
        ("Path=" + folder + "\r\nPath=" + folder.upper(), [], folder.upper(), False, [folder]),
    ]
    try:
        for script, args, field, stored, listed in cases:
            if stored:
                s.wine_reg("add", key, "/v", value, "/t", "REG_SZ", "/d", saved, "/f")
            else:
                s.wine_reg("delete", key, "/v", value, "/f")
            exe = s.build("choices", PLAIN[:1], script=script + "\r\n")
            process = s.start(exe, *args)
            s.wait_window(START_TITLE, process)
            shown = s.controls(START_TITLE)[ID.ID_DESTINATION][3]
            items = s.items(START_TITLE, ID.ID_DESTINATION)
            s.keys(START_TITLE, "Escape")
            check(s.finish(process) == 255, "exit code %d" % process.returncode)
            check(shown == field, "%r %r: field %r" % (script, args, shown))
            check(items == listed, "%r %r: list %r" % (script, args, items))
    finally:
        s.wine_reg("delete", key, "/v", value, "/f")


OLD = b"old content\r\n"
CONFLICTS = [("one.txt", b"new one\r\n"), ("two.txt", b"new two\r\n"),
             ("three.txt", b"new three\r\n")]


def overwrite_run(s, name, answers, cancelled=False):
    """Runs CONFLICTS against a folder holding all three files as OLD; answers is a list of
    key lists, one per prompt expected (cancelled: the last one cancels the run). Gives the
    folder and the exit code."""
    exe = s.build("ow-" + name, CONFLICTS)
    dest = s.folder("ow-" + name + "-out", {n: OLD for n, _ in CONFLICTS})
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    answered = None  # the prompt that took the last key; it goes away before the next one
    for index, keys in enumerate(answers):
        if answered:
            s.wait_gone("Confirm file replace", answered)
        s.wait_window("Confirm file replace", process)
        if index == 0:
            text = {key: c[3] for key, c in s.controls("Confirm file replace").items()}
            path, old_size = text[ID.ID_REPLACE_PATH], text[ID.ID_REPLACE_OLD_SIZE]
            new_size, old_date = text[ID.ID_REPLACE_NEW_SIZE], text[ID.ID_REPLACE_OLD_DATE]
            new_date = text[ID.ID_REPLACE_NEW_DATE]
            # The full path on disk, not the entry's name.
            check(path == win_path(os.path.join(dest, "one.txt")), "path shown: " + path)
            check(old_size == "13 bytes", "existing size: " + old_size)
            check(new_size == "9 bytes", "new size: " + new_size)
            check(old_date.startswith("modified on "), "existing date: " + old_date)
            check(new_date.startswith("modified on "), "new date: " + new_date)
        for key in keys:
            if answered:
                s.wait_gone("Confirm file replace", answered)
            if isinstance(key, tuple):  # (title, keys...) for the rename dialog
                s.keys(*key)
                answered = None
            else:
                answered = s.keys("Confirm file replace", key)
    if cancelled:
        close_cancelled(s, process)
    code = s.finish(process)
    check(s.find("Confirm file replace") is None, "a prompt is still open")
    return dest, code


def content(dest, name):
    path = os.path.join(dest, name)
    return read(path) if os.path.exists(path) else None


def overwrite_answers(s):
    """Yes, No, Yes to All, No to All, Rename (OK and Cancel) and Cancel."""
    new = dict(CONFLICTS)
    # Yes replaces the first, No keeps the second, Yes to All replaces the third.
    dest, code = overwrite_run(s, "mixed", [["alt+y"], ["alt+n"], ["alt+a"]])
    check(code == 0, "mixed: exit code %d" % code)
    check(content(dest, "one.txt") == new["one.txt"], "Yes did not replace")
    check(content(dest, "two.txt") == OLD, "No replaced")
    check(content(dest, "three.txt") == new["three.txt"], "Yes to All did not replace")

    dest, code = overwrite_run(s, "yesall", [["alt+a"]])
    check(code == 0, "yes to all: exit code %d" % code)
    for name, data in CONFLICTS:
        check(content(dest, name) == data, "Yes to All: " + name)

    dest, code = overwrite_run(s, "noall", [["alt+l"]])
    check(code == 0, "no to all: exit code %d" % code)
    for name, _ in CONFLICTS:
        check(content(dest, name) == OLD, "No to All: " + name)

    # Rename, then a new name in RENAMEDLG; Rename with Cancel asks again (answered No);
    # then Escape (Cancel) on the third.
    rename_to = ("Rename", "End", "shift+Home", "BackSpace")
    dest, code = overwrite_run(s, "rename", [
        ["alt+r", rename_to, ("Rename", "r", "e", "n", "a", "m", "e", "d", "period", "t", "x",
                              "t", "Return")],
        ["alt+r", ("Rename", "Escape"), "alt+n"],
        ["Escape"],
    ], cancelled=True)
    check(code == 255, "cancel: exit code %d" % code)
    check(content(dest, "one.txt") == OLD, "Rename replaced the original")
    # The cancel undoes the run: the file written under the new name is gone again.
    check(not os.path.exists(os.path.join(dest, "renamed.txt")), "renamed.txt left")
    check(content(dest, "two.txt") == OLD, "Rename + Cancel + No replaced")
    check(content(dest, "three.txt") == OLD, "Cancel replaced")


def script_overwrite(s):
    """The script's Overwrite: 1 replaces every existing file without a prompt, read-only ones
    included; 2 skips them all without a prompt."""
    for value, expect_new in (("1", True), ("2", False)):
        exe = s.build("script-ow" + value, CONFLICTS, script="Overwrite=%s\r\n" % value)
        dest = s.folder("script-ow" + value + "-out", {n: OLD for n, _ in CONFLICTS})
        for name, _ in CONFLICTS:
            os.chmod(os.path.join(dest, name), 0o444)  # read-only to Windows programs
        process = s.start(exe, "-s1", "-d" + win_path(dest))
        seen = False
        while process.poll() is None:
            seen = seen or s.find("Confirm file replace") is not None
            time.sleep(0.05)
        check(s.finish(process) == 0, "Overwrite=%s: exit code %d" % (value, process.returncode))
        check(not seen, "Overwrite=%s: the prompt appeared" % value)
        for name, data in CONFLICTS:
            check(content(dest, name) == (data if expect_new else OLD),
                  "Overwrite=%s: %s" % (value, name))


def cancel_leaves_rest(s):
    """Cancel in the overwrite prompt: exit code 255 after the dialog said that nothing was
    changed, later entries are not extracted."""
    entries = [("one.txt", b"new one\r\n"), ("later/a.txt", b"a\r\n"), ("later/b.txt", b"b\r\n")]
    exe = s.build("cancel", entries)
    dest = s.folder("cancel-out", {"one.txt": OLD})
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.keys("Confirm file replace", "alt+c")
    close_cancelled(s, process)
    check(s.finish(process) == 255, "exit code %d" % process.returncode)
    check(content(dest, "one.txt") == OLD, "one.txt replaced")
    check(not os.path.exists(os.path.join(dest, "later")), "entries after Cancel extracted")


def password(s):
    """An encrypted entry brings up the password prompt once; the typed password opens both."""
    entries = [("secret1.txt", b"first secret\r\n"), ("secret2.txt", b"second secret\r\n")]
    exe = s.build("password", entries, password="opensesame")
    dest = os.path.join(s.work, "password-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.wait_window("Enter password", process)
    controls = s.controls("Enter password")
    shown = controls[ID.ID_PASSWORD_NAME][3]
    check(shown == "secret1.txt", "name shown: " + shown)
    s.type("Enter password", "opensesame")
    s.keys("Enter password", "Return")
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    expect_files(dest, entries)


def password_cancel(s):
    """Cancel in the password prompt: exit code 255, nothing of the entry is written."""
    entries = [("secret1.txt", b"first secret\r\n"), ("secret2.txt", b"second secret\r\n")]
    exe = s.build("password-cancel", entries, password="opensesame")
    dest = os.path.join(s.work, "password-cancel-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.keys("Enter password", "Escape")
    close_cancelled(s, process)
    check(s.finish(process) == 255, "exit code %d" % process.returncode)
    check(not os.path.exists(os.path.join(dest, "secret1.txt")), "secret1.txt written")
    check(not os.path.exists(os.path.join(dest, "secret2.txt")), "secret2.txt written")
    check(not os.path.exists(dest), "the destination this run made is left")


def password_switch(s):
    """With -p the prompt is never shown."""
    entries = [("secret1.txt", b"first secret\r\n")]
    exe = s.build("password-switch", entries, password="opensesame")
    dest = os.path.join(s.work, "password-switch-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-popensesame", "-d" + win_path(dest))
    seen = False
    while process.poll() is None:
        seen = seen or s.find("Enter password") is not None
        time.sleep(0.05)
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    check(not seen, "the password prompt appeared")
    expect_files(dest, entries)


AES_PASSWORD = "open sesame"
AES_ENTRIES = [("text.txt", b"compressible AES text\r\n" * 20000),
               ("random.bin", bytes((i * 7919 + (i >> 8) * 31) & 0xFF for i in range(70001))),
               ("sub/short.txt", b"17 bytes of text.")]
# The archivers' commands for an archive, AES_PASSWORD and the names that follow: 7-Zip makes
# AE-2 at each strength, stored and deflated; bsdtar makes AE-1 with a data descriptor.
AES_MAKERS = {
    "7z-aes%d-%s" % (bits, kind):
        ["7zz", "a", "-bd", "-bso0", "-tzip", level, "-mem=AES%d" % bits, "-p" + AES_PASSWORD]
    for bits in (128, 192, 256) for level, kind in (("-mx=0", "stored"), ("-mx=5", "deflated"))
}
AES_MAKERS["bsdtar-aes256"] = ["bsdtar", "-a", "-cf", "--options", "zip:encryption=aes256",
                               "--passphrase", AES_PASSWORD]


def build_aes(s, name, maker, damage=None):
    """Self-extracting file name.exe from AES_ENTRIES archived by AES_MAKERS[maker]; damage
    names an entry one byte of whose encrypted data (behind salt and verifier) is flipped."""
    source = s.folder(name + ".src", dict(AES_ENTRIES))
    archive = os.path.join(s.work, name + ".zip")
    if os.path.exists(archive):
        os.remove(archive)
    command = list(AES_MAKERS[maker])
    command.insert(command.index("-cf") + 1 if "-cf" in command else len(command), archive)
    subprocess.run(command + [n for n, _ in AES_ENTRIES], cwd=source, check=True)
    if damage:
        data = bytearray(open(archive, "rb").read())
        at = 0
        while data[at:at + 4] == b"PK\x03\x04":
            compressed, _, name_length, extra_length = struct.unpack_from("<IIHH", data, at + 18)
            start = at + 30 + name_length + extra_length
            if data[at + 30:at + 30 + name_length] == damage.encode():
                data[start + 18 + 100] ^= 0x01  # AES-256: 16 bytes of salt, 2 of verifier
                break
            at = start + compressed
        else:
            raise Failure("entry " + damage + " not found")
        open(archive, "wb").write(data)
    return make_sfx(s.module, archive, os.path.join(s.work, name + ".exe"))


def aes_archives(s):
    """Every AES archive of 7-Zip and bsdtar extracts byte-identical with -p, no prompt."""
    for maker in AES_MAKERS:
        exe = build_aes(s, maker, maker)
        dest = os.path.join(s.work, maker + "-out")
        shutil.rmtree(dest, ignore_errors=True)
        process = s.start(exe, "-s1", "-p" + AES_PASSWORD, "-d" + win_path(dest))
        check(s.finish(process) == 0, "%s: exit code %d" % (maker, process.returncode))
        expect_files(dest, AES_ENTRIES)


def aes_prompt(s):
    """An AES archive asks for the password once; the typed password opens every entry."""
    exe = build_aes(s, "aes-prompt", "7z-aes256-deflated")
    dest = os.path.join(s.work, "aes-prompt-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.wait_window("Enter password", process)
    controls = s.controls("Enter password")
    shown = controls[ID.ID_PASSWORD_NAME][3]
    check(shown in [n.replace("/", "\\") for n, _ in AES_ENTRIES], "name shown: " + shown)
    s.type("Enter password", AES_PASSWORD)
    s.keys("Enter password", "Return")
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    expect_files(dest, AES_ENTRIES)


def error_list(s, process):
    """After a silent run with errors: the error message, then the dialog's list; gives it."""
    s.wait_window("Error", process)
    s.keys("Error", "Return")
    s.wait_window(START_TITLE, process)
    log = s.controls(START_TITLE)[ID.ID_INFO_LIST][3]
    s.keys(START_TITLE, "Return")
    return log


def aes_wrong_password(s):
    """A wrong password: the wrong-password line for each entry, no file written."""
    exe = build_aes(s, "aes-wrong", "7z-aes128-deflated")
    dest = os.path.join(s.work, "aes-wrong-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-pnot the password", "-d" + win_path(dest))
    log = error_list(s, process)
    for name, _ in AES_ENTRIES:
        check("Wrong password for " + name.replace("/", "\\") in log, "no line for %s: %s" %
              (name, log))
        check(not os.path.exists(os.path.join(dest, name)), name + " written")
    check(s.finish(process) == 1, "exit code %d" % process.returncode)


def aes_damaged(s):
    """A flipped byte in the encrypted data: a checksum error, the file removed, the rest
    extracted."""
    exe = build_aes(s, "aes-damaged", "7z-aes256-deflated", damage="text.txt")
    dest = os.path.join(s.work, "aes-damaged-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-p" + AES_PASSWORD, "-d" + win_path(dest))
    log = error_list(s, process)
    check("Checksum error in the encrypted file text.txt. Corrupt file or wrong password." in
          log, "no checksum line: " + log)
    check(not os.path.exists(os.path.join(dest, "text.txt")), "text.txt left")
    expect_files(dest, AES_ENTRIES[1:])
    check(s.finish(process) == 3, "exit code %d" % process.returncode)


# The system's messages for ERROR_INVALID_NAME and ERROR_PATH_NOT_FOUND, as Wine words them.
INVALID_NAME = "Invalid name."
PATH_NOT_FOUND = "Path not found."


def check_not_accessible(s, dest, reason):
    """The message box "folder is not accessible" for dest, with the system's reason."""
    text = s.message_text("Error")
    check(text == '"%s"\nfolder is not accessible\n%s' % (dest, reason), "message: " + repr(text))


def not_accessible(s):
    """A destination that cannot be created: "folder is not accessible" with the system's
    reason, exit code 1."""
    exe = s.build("inaccessible", PLAIN)
    dest = win_path(os.path.join(s.work, "bad|name"))  # "|" is not allowed in a name
    process = s.start(exe, "-s1", "-d" + dest)
    s.wait_window("Error", process)
    check_not_accessible(s, dest, INVALID_NAME)
    s.keys("Error", "Return")
    check(s.finish(process) == 1, "exit code %d" % process.returncode)
    check(s.find(START_TITLE) is None, "the dialog stayed")


def processes_with(*words):
    """Command lines (as text) of the host's processes that hold every word."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if all(w in line for w in words):
            found.append(line)
    return found


def elevation(s):
    """A destination below a file fails with "path not found", which may need administrator
    rights: the elevated copy (-el -s2) is started and, failing as well, reports the folder
    itself and ends with 1; the first process waits for it and returns the copy's code. A
    destination on a drive that does not exist starts no copy: the first process reports it."""
    exe = s.build("elevation", PLAIN)
    blocker = os.path.join(s.work, "a-file")
    with open(blocker, "wb") as f:
        f.write(b"not a folder")
    dest = win_path(os.path.join(blocker, "app"))
    process = s.start(exe, "-s1", "-d" + dest)
    s.wait_window("Error", process)
    check_not_accessible(s, dest, PATH_NOT_FOUND)
    check(processes_with("elevation.exe", "-el"), "no elevated copy is running")
    check(process.poll() is None, "the first process did not wait for the copy")
    s.keys("Error", "Return")
    check(s.finish(process) == 1, "exit code %d, not the copy's 1" % process.returncode)

    dest = "Q:\\no drive\\app"
    process = s.start(exe, "-s1", "-d" + dest)
    s.wait_window("Error", process)
    check_not_accessible(s, dest, PATH_NOT_FOUND)
    check(not processes_with("elevation.exe", "-el"), "an elevated copy for a missing drive")
    s.keys("Error", "Return")
    check(s.finish(process) == 1, "missing drive: exit code %d" % process.returncode)


def not_accessible_normal(s):
    """In the normal mode "folder is not accessible" (with the system's reason) leads back to
    the start dialog, which still shows the publisher's start text, where another folder can
    be given; that run then extracts, says it finished and ends with 0."""
    welcome = "Welcome to the test tool."
    exe = s.build("inaccessible-normal", PLAIN, script="Text=%s\r\n" % welcome)
    bad = win_path(os.path.join(s.work, "bad|name"))
    process = s.start(exe, "-d" + bad)
    s.keys(START_TITLE, "Return", process=process)
    s.wait_window("Error", process)
    s.shot("Error", os.path.join(s.work, "not-accessible.png"))
    check_not_accessible(s, bad, INVALID_NAME)
    s.wait_gone("Error", s.keys("Error", "Return"))
    time.sleep(0.5)  # the dialog repaints where the box was
    s.shot(START_TITLE, os.path.join(s.work, "back-to-the-dialog.png"))
    controls = s.controls(START_TITLE)
    check(controls[ID.ID_DESTINATION][1] and controls[ID.ID_DESTINATION][2],
          "the destination field cannot be changed")
    area = controls[ID.ID_INFO_LIST][3]
    check(welcome in area, "the start text is gone: %r" % area)
    good = os.path.join(s.work, "good-out")
    shutil.rmtree(good, ignore_errors=True)
    s.keys(START_TITLE, "ctrl+a", "BackSpace")
    s.type(START_TITLE, win_path(good))
    s.keys(START_TITLE, "Return")
    log = close_cancelled(s, process, FINISHED_LINE)
    check(log.splitlines()[0] == 'Extracting files to %s folder' % win_path(good),
          "the list: %r" % log)
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    expect_files(good, PLAIN)


def close_with_errors(s, process):
    """The closing warning after errors, then Close in the dialog: the list's text."""
    s.wait_window("Error", process)
    text = s.message_text("Error")
    check("Errors encountered" in text, "closing message: " + text)
    s.keys("Error", "Return")
    s.wait_window(START_TITLE, process)
    controls = s.controls(START_TITLE)
    check(controls[ID.IDOK][3] == "Close", "start button: " + controls[ID.IDOK][3])
    log = controls[ID.ID_INFO_LIST][3]
    s.keys(START_TITLE, "Return")
    return log


def strong_encryption(s):
    """A strongly encrypted entry between plain ones is reported and left out; the plain ones
    are extracted and the exit code is 1."""
    import zipfile
    archive = os.path.join(s.work, "strong.zip")
    entries = [("plain1.txt", b"first plain\r\n"), ("strong.bin", b"\x8a" * 40),
               ("plain2.txt", b"second plain\r\n")]
    with zipfile.ZipFile(archive, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2020, 5, 17, 13, 45, 30))
            if name == "strong.bin":  # the strong encryption header field
                info.extra = struct.pack("<HHHHHH", 0x0017, 8, 2, 0x6610, 256, 1)
            z.writestr(info, data)
    raw = bytearray(read(archive))
    for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = raw.find(signature)
        while at >= 0:  # bits 0 and 6: encrypted, strong encryption
            name_at = at + (30 if flag_at == 6 else 46)
            if raw[name_at:name_at + 10] == b"strong.bin":
                raw[at + flag_at] |= 0x41
            at = raw.find(signature, at + 4)
    with open(archive, "wb") as f:
        f.write(raw)
    exe = make_sfx(s.module, archive, os.path.join(s.work, "strong.exe"))
    dest = os.path.join(s.work, "strong-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-d" + win_path(dest))
    log = close_with_errors(s, process)
    check("Unknown encryption method in strong.bin" in log, "list: " + log)
    check(s.finish(process) == 1, "exit code %d" % process.returncode)
    expect_files(dest, [entries[0], entries[2]])
    check(not os.path.exists(os.path.join(dest, "strong.bin")), "strong.bin written")


def empty_password(s):
    """OK on an empty password field asks once more; OK on an empty field again fails the
    entry: "Wrong password" in the list, exit 1."""
    entries = [("secret1.txt", b"first secret\r\n")]
    exe = s.build("password-empty", entries, password="opensesame")
    dest = os.path.join(s.work, "password-empty-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    first = s.keys("Enter password", "Return", process=process)
    s.wait_gone("Enter password", first)
    s.keys("Enter password", "Return", process=process)
    log = close_with_errors(s, process)
    check("Wrong password for secret1.txt" in log, "list: " + log)
    check(s.finish(process) == 1, "exit code %d" % process.returncode)
    check(not os.path.exists(os.path.join(dest, "secret1.txt")), "secret1.txt written")


def password_again(s):
    """A wrong password brings message 201 and the prompt once more; the right one extracts.
    A wrong password given with -p is not asked again."""
    entries = [("secret1.txt", b"first secret\r\n"), ("secret2.txt", b"second secret\r\n")]
    exe = s.build("password-again", entries, password="opensesame")
    wrong = refused_password(exe)
    dest = os.path.join(s.work, "password-again-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.type("Enter password", wrong, process=process)
    first = s.keys("Enter password", "Return")
    s.wait_window("Error", process)
    text = s.message_text("Error")
    check(text == "The specified password is incorrect.", "message: " + repr(text))
    s.keys("Error", "Return")
    s.wait_gone("Enter password", first)
    s.wait_window("Enter password", process)
    s.type("Enter password", "opensesame")
    s.keys("Enter password", "Return")
    check(s.finish(process) == 0, "exit code %d" % process.returncode)
    expect_files(dest, entries)

    # A wrong password of -p is not asked again: both entries fail, exit code 1.
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-p" + wrong, "-d" + win_path(dest))
    log = close_with_errors(s, process)
    check(s.find("Enter password") is None, "the prompt appeared for a -p password")
    check(log.count("Wrong password for") == 2, "list: " + log)
    check(s.finish(process) == 1, "-p: exit code %d" % process.returncode)


def missing_setup(s):
    """A Setup program that does not exist, under -s1: no box of the shell, "Cannot open" in
    the list and the failure code 6, also with SetupCode."""
    for name, script in (("plain", "Setup=missing.exe /q\r\n"),
                         ("setupcode", "SetupCode\r\nSetup=missing.exe /q\r\n")):
        exe = s.build("setup-" + name, PLAIN, script=script)
        dest = os.path.join(s.work, "setup-%s-out" % name)
        shutil.rmtree(dest, ignore_errors=True)
        process = s.start(exe, "-s1", "-d" + win_path(dest))
        log = close_with_errors(s, process)  # the module's own closing message, nothing else
        check("Cannot open missing.exe" in log, name + ": list: " + log)
        check(s.finish(process) == 6, "%s: exit code %d" % (name, process.returncode))
        expect_files(dest, PLAIN)


def watch_silent(s, process):
    """Waits for a silent run to end; the exit code, and whether a window of its own appeared."""
    seen = False
    while process.poll() is None:
        seen = seen or s.find(START_TITLE) is not None or s.find("Error") is not None
        time.sleep(0.05)
    return s.finish(process), seen


def silent_notices(s):
    """Names Windows cannot hold under -s1: each is extracted under a mapped name, which is a
    notice, not an error; no window appears, the Setup program runs and the exit code is 0."""
    entries = [("aux.txt", b"device name\r\n"), ("notes.txt", b"plain\r\n"),
               ("notes.txt.", b"trailing dot\r\n"), ("notes.txt ", b"trailing space\r\n")]
    exe = s.build("notices", entries, script="Setup=cmd.exe /c echo ran>setup-ran.txt\r\n")
    dest = os.path.join(s.work, "notices-out")
    shutil.rmtree(dest, ignore_errors=True)
    code, seen = watch_silent(s, s.start(exe, "-s1", "-d" + win_path(dest)))
    check(code == 0, "exit code %d" % code)
    check(not seen, "a window appeared in silent mode 1")
    expect_files(dest, [("_aux.txt", b"device name\r\n"), ("notes.txt", b"plain\r\n"),
                        ("notes.txt._", b"trailing dot\r\n"),
                        ("notes.txt _", b"trailing space\r\n")])
    # The module does not wait for the program (no SetupCode): it may end first.
    marker = os.path.join(dest, "setup-ran.txt")
    for _ in range(300):
        if os.path.exists(marker):
            break
        time.sleep(0.1)
    check(os.path.exists(marker), "the Setup program did not run")


def wild_archives(s):
    """Archives as other tools leave them, through the module under -s1: 7-Zip's encrypted
    entries with non-ASCII names and a comment added by zip -z extract cleanly; an entry whose
    data runs past its stated size is damage (exit code 3) and leaves no file."""
    files = {"caf\u00e9/men\u00fc.txt": b"accented\r\n" * 30, "plain.txt": b"plain\r\n"}
    for method in ("AES256", "ZipCrypto"):
        source = s.folder("wild-%s.src" % method, files)
        archive = os.path.join(s.work, "wild-%s.zip" % method)
        if os.path.exists(archive):
            os.remove(archive)
        subprocess.run(["7zz", "a", "-bd", "-bso0", "-tzip", "-mem=" + method, "-pPW", archive,
                        "."], cwd=source, check=True)
        subprocess.run(["zip", "-q", "-z", archive], input=b"Silent=1\r\n", check=True)
        exe = make_sfx(s.module, archive, os.path.join(s.work, "wild-%s.exe" % method))
        dest = os.path.join(s.work, "wild-%s-out" % method)
        shutil.rmtree(dest, ignore_errors=True)
        code, seen = watch_silent(s, s.start(exe, "-pPW", "-d" + win_path(dest)))
        check(code == 0, "%s: exit code %d" % (method, code))
        check(not seen, "%s: a window appeared" % method)
        expect_files(dest, list(files.items()))

    exe = s.build("beyond", [("grows.txt", b"0123456789" * 100)], stored=True)
    data = bytearray(open(exe, "rb").read())
    for signature, at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        place = data.rfind(signature)
        struct.pack_into("<I", data, place + at, 10)
    open(exe, "wb").write(bytes(data))
    dest = os.path.join(s.work, "beyond-out")
    shutil.rmtree(dest, ignore_errors=True)
    process = s.start(exe, "-s1", "-d" + win_path(dest))
    log = error_list(s, process)
    check("The data of grows.txt is longer than its header states" in log, "list: " + log)
    check(s.finish(process) == 3, "exit code %d" % process.returncode)
    check(not os.path.exists(os.path.join(dest, "grows.txt")), "grows.txt left behind")


def escape_cancels(s):
    """Escape during a long extraction asks whether to cancel it, and so do Tab and Space (Tab
    moves from the list to Cancel); Yes: the run is undone (the partial, temporary file and the
    folder it made removed, nothing under the entry's name), the dialog says so and Close gives
    exit code 255."""
    import zipfile
    archive = os.path.join(s.work, "big.zip")
    # Long enough whatever the decoder's speed: writing 2 GiB takes the disk seconds, while the
    # keys arrive about half a second after the file appears (400 MB stored were once done
    # before Tab and Space got there). Zeros keep the archive small (9 MB).
    block = bytes(1 << 20)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("big.bin", "w") as f:
            for _ in range(2047):
                f.write(block)
    exe = make_sfx(s.module, archive, os.path.join(s.work, "big.exe"))
    os.remove(archive)
    dest = os.path.join(s.work, "big-out")
    shutil.rmtree(dest, ignore_errors=True)
    try:
        # Escape; then Tab from the list to Cancel and Space on it.
        for keys in (["Escape"], ["Tab", "space"]):
            process = s.start(exe, "-d" + win_path(dest))
            s.keys(START_TITLE, "Return", process=process)
            # The data goes to a temporary name; big.bin gets it only complete and checked.
            partial = os.path.join(dest, "big.bin.~0.tmp")
            deadline = time.monotonic() + 60
            while not os.path.exists(partial) and time.monotonic() < deadline:
                check(process.poll() is None, "the module ended (%d)" % process.returncode)
                time.sleep(0.05)
            check(os.path.exists(partial), "the extraction did not start")
            dialog = s.keys(START_TITLE, *keys)
            answer_cancel_question(s, dialog, process, "y")
            close_cancelled(s, process)
            check(s.finish(process) == 255, "%s: exit code %d" % (keys, process.returncode))
            check(not os.path.exists(partial), "%s: the partial file was left" % keys)
            check(not os.path.exists(os.path.join(dest, "big.bin")), "%s: big.bin was made" % keys)
            check(not os.path.exists(dest), "%s: the destination this run made is left" % keys)
    finally:
        os.remove(exe)
        shutil.rmtree(dest, ignore_errors=True)


def tree(root):
    """{relative path: bytes} of every file below root, and "name/" for every folder."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root) + "/"] = None
        for name in files:
            found[os.path.relpath(os.path.join(folder, name), root)] = read(
                os.path.join(folder, name))
    return found


def cancel_undone(s):
    """All or nothing: Escape in the middle of an install (301 files, two of them replacing
    files of the destination, then a large one) asks "Cancel the installation?" while the
    extraction waits. Yes: the destination is byte-identical to before (the new files and
    folders gone, the replaced files back, a file of its own kept), no shortcut to the file
    never written, the list says "Cancelled: nothing was changed", and Close gives 255. No: the
    run goes on to its end (the list says it finished; Close gives 0) with every file, and no
    kept old file left beside them."""
    import getpass
    import zipfile
    archive = os.path.join(s.work, "undo.zip")
    small = [("readme.txt", b"the new readme\r\n"), ("app/config.ini", b"[new]\r\n")]
    small += [("files/f%03d.txt" % i, b"file %d\r\n" % i) for i in range(298)]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in small:
            z.writestr(name, data)
        with z.open("big.bin", "w") as f:  # long enough to be cancelled in (see escape_cancels)
            block = bytes(1 << 20)
            for _ in range(2047):
                f.write(block)
    link_name = "Kestov Cancelled App"
    scripts = {"cancel": "Overwrite=1\r\nShortcut=D, big.bin, , undo test, %s\r\n" % link_name,
               "decline": "Overwrite=1\r\n"}
    desktop = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser(),
                           "Desktop")
    link = os.path.join(desktop, link_name + ".lnk")
    before = {"readme.txt": b"the old readme\r\n", "app/config.ini": b"[old]\r\n",
              "app/mine.txt": b"not in the archive\r\n"}
    dest = os.path.join(s.work, "undo-out")
    try:
        for case, script in scripts.items():
            copy = os.path.join(s.work, "undo-%s.zip" % case)
            shutil.copyfile(archive, copy)
            subprocess.run(["zip", "-q", "-z", copy], input=script.encode("cp1252"), check=True)
            exe = make_sfx(s.module, copy, os.path.join(s.work, "undo-%s.exe" % case))
            os.remove(copy)
            s.folder("undo-out", before)
            snapshot = tree(dest)
            if os.path.exists(link):
                os.remove(link)
            process = s.start(exe, "-d" + win_path(dest))
            dialog = s.keys(START_TITLE, "Return", process=process)
            # A new file is written under a temporary name and gets its own once complete.
            partial = os.path.join(dest, "big.bin.~0.tmp")
            deadline = time.monotonic() + 60
            while not os.path.exists(partial) and time.monotonic() < deadline:
                check(process.poll() is None, "the module ended (%s)" % process.returncode)
                time.sleep(0.05)
            check(os.path.exists(partial), "the extraction did not reach big.bin")
            check(read(os.path.join(dest, "readme.txt")) == small[0][1], "readme not replaced")
            s.keys(START_TITLE, "Escape")
            shot = os.path.join(s.work, "cancel-question.png")
            answer_cancel_question(s, dialog, process, "y" if case == "cancel" else "n", shot)
            if case == "cancel":
                close_cancelled(s, process)
                check(s.finish(process) == 255, "cancel: exit code %d" % process.returncode)
                now = tree(dest)
                check(now == snapshot, "cancel: the destination changed: %s" %
                      sorted(set(now.items()) ^ set(snapshot.items()), key=str)[:8])
                check(not os.path.exists(link), "cancel: the shortcut was made")
            else:
                close_cancelled(s, process, FINISHED_LINE)
                check(s.finish(process) == 0, "decline: exit code %d" % process.returncode)
                now = tree(dest)
                expect_files(dest, small + [("app/mine.txt", before["app/mine.txt"])])
                check(os.path.getsize(os.path.join(dest, "big.bin")) == 2047 << 20,
                      "decline: big.bin incomplete")
                left = [n for n in now if ".~" in n]
                check(not left, "decline: kept files left: %s" % left)
            os.remove(exe)
    finally:
        shutil.rmtree(dest, ignore_errors=True)
        if os.path.exists(archive):
            os.remove(archive)


def start_view(s):
    """What the text area shows before the start: the help text in the normal mode as the load
    phase leaves it, the script's start text in its place, and nothing when TempMode made the
    load phase silent (mode 2), even though a Silent=0 line makes the dialog wait for the
    user."""
    help_start = "Press Extract button to start extraction."
    # (name, script, whether the help text is shown, text the area must hold)
    cases = [("help", None, True, help_start),
             ("text", "Text=Welcome to the test tool.\r\n", False, "Welcome to the test tool."),
             ("silent0-tempmode", "Silent=0\r\nTempMode\r\n", False, "")]
    for name, script, helped, text in cases:
        exe = s.build("view-" + name, PLAIN, script=script)
        process = s.start(exe, "-d" + win_path(os.path.join(s.work, "view-out")))
        s.wait_window(START_TITLE, process)
        time.sleep(0.5)  # the start view is made after the window is shown
        if name == "silent0-tempmode":
            s.shot(START_TITLE, os.path.join(s.work, "start-view-%s.png" % name))
        area = s.controls(START_TITLE)[ID.ID_INFO_LIST][3]
        check((help_start in area) == helped, "%s: help text %r" % (name, area))
        check(text in area if text else area.strip() == "", "%s: the area holds %r" % (name, area))
        s.keys(START_TITLE, "Escape")
        check(s.finish(process) == 255, "%s: exit code %d" % (name, process.returncode))


def no_archive(s):
    """A module with no archive says so and offers only Close, in the normal mode and in silent
    mode 1, creates no folder, and ends with 6."""
    exe = os.path.join(s.work, "bare.exe")
    shutil.copyfile(s.module, exe)
    for args in ([], ["-s1"]):
        dest = os.path.join(s.work, "bare-out")
        shutil.rmtree(dest, ignore_errors=True)
        process = s.start(exe, "-d" + win_path(dest), *args)
        s.wait_window(START_TITLE, process)
        controls = s.controls(START_TITLE)
        check(controls[ID.IDOK][3] == "Close", "start button: " + controls[ID.IDOK][3])
        label = controls[ID.ID_PROGRESS_LABEL][3]
        check(label == "Extraction progress", "progress label: " + label)
        log = controls[ID.ID_INFO_LIST][3]
        check("unknown format or damaged" in log, "list: " + log)
        s.keys(START_TITLE, "Return")
        check(s.finish(process) == 6, "%s: exit code %d" % (args, process.returncode))
        check(not os.path.exists(dest), "the destination was created")


def no_display(s):
    """Without a display no window can be made. A clean run in silent mode 1 needs none: it
    extracts and ends with 0, saying nothing. The normal mode needs the start dialog: the module
    says why on its error output and ends with the fatal code 2. A run in silent mode 1 that
    comes to a question (an existing file, a password, TempMode's question, a message box)
    answers it as -sq does and ends with the code -sq gives; its information lines, the answers
    among them, and how many files it extracted go to the error output (DISPLAY names a display
    with no server)."""
    clean = s.build("no-display", PLAIN)
    entries = [("good.txt", b"good data\r\n"), ("bad.txt", b"this entry will be damaged\r\n")]
    corrupt = s.build("no-display-corrupt", entries, corrupt="bad.txt")
    secret = [("secret1.txt", b"first secret\r\n"), ("secret2.txt", b"second secret\r\n")]
    locked = s.build("no-display-locked", secret, password="opensesame")
    temp = s.build("no-display-temp", PLAIN,
                   script="Silent=1\r\nTempMode=Go on with the test?,Kestov Question\r\n")
    env = dict(s.env)
    env.pop("DISPLAY", None)
    unanswered = "the window cannot be created (error N); nothing was extracted."
    answered = "the window cannot be created (error N), so the run answered its questions as " \
               "with -sq: %d files were extracted to %s; exit code %d."
    dest = os.path.join(s.work, "no-display-out")
    # (name, module, switches, destination, files before, exit code, the files after (None:
    #  no folder), what the error output holds (None: nothing))
    cases = [
        ("clean", clean, ["-s1"], dest, None, 0, PLAIN, None),
        ("normal mode", clean, [], dest, None, 2, None, [unanswered]),
        ("corrupt", corrupt, ["-s1"], dest, None, 3, entries[:1],
         ["Checksum error in bad.txt", "Unattended: message not shown: Some installation files "
          "are corrupt.", answered % (1, win_path(dest), 3)]),
        ("kept", clean, ["-s1"], dest, {"readme.txt": b"old"}, 0,
         [("readme.txt", b"old")] + PLAIN[1:],
         ["Unattended: readme.txt exists and is kept (the script gives no Overwrite command)",
          answered % (2, win_path(dest), 0)]),
        ("no password", locked, ["-s1"], dest, None, 1, [],
         ["Unattended: no password for secret1.txt (none given with -p)",
          "Wrong password for secret2.txt", answered % (0, win_path(dest), 1)]),
        ("tempmode", temp, [], dest, None, 0, None,
         ["Unattended: the temporary mode's question is answered Yes", "3 files were extracted"]),
        ("missing drive", clean, ["-s1"], "Q:\\no drive\\app", None, 1, None,
         ['Unattended: message not shown: "Q:\\no drive\\app"\nfolder is not accessible\n'
          "Path not found.", answered % (0, "Q:\\no drive\\app", 1)]),
    ]
    for name, exe, args, target, before, code, after, said in cases:
        shutil.rmtree(dest, ignore_errors=True)
        if before is not None:
            s.folder("no-display-out", before)
        folder = target if target.startswith("Q:") else win_path(target)
        result = subprocess.run(WINE_TIMEOUT + ["wine", exe, "-d" + folder] + args,
                                env=env, capture_output=True, timeout=130)
        error = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        error = re.sub(r"\(error \d+\)", "(error N)", error)
        check(result.returncode == code, "%s: exit code %d\n%s" % (name, result.returncode, error))
        if said is None:
            check("Kestov SFX" not in error, "%s: said: %r" % (name, error))
        for line in said or []:
            check(line in error, "%s: no %r in %r" % (name, line, error))
        if after is None:
            check(before is not None or not os.path.exists(dest), "%s: extracted" % name)
        else:
            expect_files(dest, after)
            written = sorted(os.path.relpath(os.path.join(r, f), dest).replace(os.sep, "/")
                             for r, _, fs in os.walk(dest) for f in fs)
            check(written == sorted(n for n, _ in after), "%s: files %s" % (name, written))


def unattended(s):
    """-sq never shows a window and never waits: each question takes its default or safe
    answer, the result is the exit code, and -log holds the information lines with their
    times, the options, each answer given without asking and the exit code. Cases: the errors
    box and the information list after a corrupt entry, an existing file without an Overwrite
    command (kept), the TempMode question (Yes), a missing Setup program, a name Windows cannot
    hold (a notice), a wrong -p, an encrypted entry without -p, and a module without an
    archive."""
    entries = [("good.txt", b"good data\r\n"), ("bad.txt", b"this entry will be damaged\r\n")]
    corrupt = s.build("sq-corrupt", entries, corrupt="bad.txt")
    plain = s.build("sq-plain", PLAIN)
    temp = s.build("sq-temp", PLAIN, script="TempMode=Go on with the test?,Kestov Question\r\n")
    setup = s.build("sq-setup", PLAIN, script="Setup=missing.exe /q\r\n")
    secret = [("secret1.txt", b"first secret\r\n"), ("secret2.txt", b"second secret\r\n")]
    locked = s.build("sq-locked", secret, password="opensesame")
    wrong = refused_password(locked)
    mapped = s.build("sq-mapped", [("aux.txt", b"device name\r\n"), ("notes.txt", b"plain\r\n")])
    bare = os.path.join(s.work, "sq-bare.exe")
    shutil.copyfile(s.module, bare)
    # (name, module, extra switches, files before, exit code, files after (None: no folder),
    #  lines the log must hold)
    cases = [
        ("errors", corrupt, [], {}, 3, entries[:1],
         ["error Checksum error in bad.txt", "info Unattended: message not shown: Some "
          "installation files are corrupt."]),
        ("kept", plain, [], {"readme.txt": b"old"}, 0,
         [("readme.txt", b"old")] + PLAIN[1:],
         ["info Unattended: readme.txt exists and is kept (the script gives no Overwrite "
          "command)"]),
        ("tempmode", temp, [], {}, 0, None,
         ["info Unattended: the temporary mode's question is answered Yes",
          "Options of the run: silent mode 1, unattended, existing files: keep (unattended), "
          "temporary folder"]),
        ("setup", setup, [], {}, 6, PLAIN, ["error Cannot open missing.exe"]),
        ("mapped", mapped, [], {}, 0,
         [("_aux.txt", b"device name\r\n"), ("notes.txt", b"plain\r\n")],
         ["aux.txt cannot be a name on Windows; extracted as _aux.txt"]),
        ("wrong-p", locked, ["-p" + wrong], {}, 1, [],
         ["error Wrong password for secret1.txt", "error Wrong password for secret2.txt"]),
        ("no-p", locked, [], {}, 1, [],
         ["info Unattended: no password for secret1.txt (none given with -p)",
          "error Wrong password for secret1.txt"]),
        ("bare", bare, [], None, 6, None,
         ["error The archive is either in unknown format or damaged"]),
    ]
    for name, exe, extra, before, code, after, lines in cases:
        dest = os.path.join(s.work, "sq-%s-out" % name)
        shutil.rmtree(dest, ignore_errors=True)
        if before is not None:
            s.folder("sq-%s-out" % name, before)
        log = os.path.join(s.work, "sq %s.log" % name)
        if os.path.exists(log):
            os.remove(log)
        # The log's name holds a space and is relative: taken in the folder of the start.
        args = ["-sq", "-log" + os.path.basename(log), "-d" + win_path(dest)] + extra
        process = subprocess.Popen(WINE_TIMEOUT + ["wine", exe] + args, cwd=s.work,
                                   env=dict(s.env, WINEDEBUG="+loaddll"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        s.running.append(process)
        windows = []
        while process.poll() is None:
            windows += s.xdotool("search", "--onlyvisible", "--name", ".")
            time.sleep(0.05)
        loaded = process.stderr.read().decode("utf-8", "replace").lower()
        check(process.wait() == code, "%s: exit code %d, not %d" % (name, process.returncode,
                                                                     code))
        check(not windows, "%s: a window appeared" % name)
        for library in ("comctl32", "riched20"):
            check(library not in loaded, "%s: %s loaded" % (name, library))
        if after is None:
            check(before is not None or not os.path.exists(dest), "%s: folder made" % name)
        else:
            expect_files(dest, after)
            written = sorted(os.path.relpath(os.path.join(r, f), dest).replace(os.sep, "/")
                             for r, _, fs in os.walk(dest) for f in fs)
            check(written == sorted(n for n, _ in after), "%s: files %s" % (name, written))
        check(os.path.exists(log), "%s: no log" % name)
        text = read(log).decode("utf-8")
        rows = text.split("\r\n")
        check(rows[-1] == "", "%s: the log does not end with a line break" % name)
        for row in rows[:-1]:
            check(re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (info|error) ", row),
                  "%s: log line without its time: %r" % (name, row))
        check(rows[0].endswith("info Switches: " + " ".join(
            '"%s"' % a if " " in a else a for a in args).replace("-p" + wrong, "-p***")),
            "%s: first line %r" % (name, rows[0]))
        check(rows[-2].endswith("info Exit code %d" % code), "%s: last line %r" % (name,
                                                                               rows[-2]))
        for line in lines:
            check(line in text, "%s: no %r in the log:\n%s" % (name, line, text))
        check("opensesame" not in text and "-p" + wrong not in text, "%s: a password in the log"
              % name)


SCENARIOS = {
    "silent_clean": silent_clean,
    "silent_errors": silent_errors,
    "silent_prompts": silent_prompts,
    "silent_two": silent_two,
    "interactive": interactive,
    "plain_archive": plain_archive,
    "destination_choices": destination_choices,
    "overwrite_answers": overwrite_answers,
    "script_overwrite": script_overwrite,
    "cancel_leaves_rest": cancel_leaves_rest,
    "password": password,
    "password_cancel": password_cancel,
    "password_switch": password_switch,
    "aes_archives": aes_archives,
    "aes_prompt": aes_prompt,
    "aes_wrong_password": aes_wrong_password,
    "aes_damaged": aes_damaged,
    "not_accessible": not_accessible,
    "elevation": elevation,
    "not_accessible_normal": not_accessible_normal,
    "strong_encryption": strong_encryption,
    "empty_password": empty_password,
    "password_again": password_again,
    "missing_setup": missing_setup,
    "silent_notices": silent_notices,
    "wild_archives": wild_archives,
    "escape_cancels": escape_cancels,
    "no_archive": no_archive,
    "start_view": start_view,
    "no_display": no_display,
    "unattended": unattended,
    "cancel_undone": cancel_undone,
}


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    module, wintext, work = argv[1:4]
    os.makedirs(work, exist_ok=True)
    names = argv[4:]
    return run_scenarios(names, lambda name: Session(module, wintext, os.path.join(work, name)),
                         lambda name, session: SCENARIOS[name](session))


if __name__ == "__main__":
    sys.exit(main(sys.argv))

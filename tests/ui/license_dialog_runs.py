#!/usr/bin/env python3
"""LICENSEDLG driven like a user would: under Wine on a private Xvfb display, xdotool presses
the keys and clicks the buttons, and each shown dialog is saved as a screenshot in the work
folder. The test program (license_dialog_tests.exe --show SCRIPT RESULT) shows the dialog for
one of its scripts and writes what the view showed, and where the buttons are, to RESULT.

Usage: license_dialog_runs.py LICENSE_DIALOG_TESTS_EXE WORKDIR
The Wine prefix comes from WINEPREFIX (the build's prefix, booted by the wine_prefix test).
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_harness import WineSession, check, run_scenarios  # noqa: E402

TITLE = "Terms of use"
WINE_TIMEOUT = ["timeout", "-k", "5", "60"]
DIALOG_WAIT = 20  # seconds

# name: (script, answer, exit code, text the placeholder shows). The answer is a key or a click
# on "accept" or "decline". The block's last line break stays: in HTML text it becomes a space;
# plain text keeps its blanks.
CASES = {
    "accept-key": ("paragraphs", "Return", 0, "One\\r\\n\\r\\nTwo\\r\\n\\r\\n"),
    "decline-escape": ("paragraphs", "Escape", 255, "One\\r\\n\\r\\nTwo\\r\\n\\r\\n"),
    "decline-click": ("plain", "click decline", 255, "First line\\r\\n\\r\\nA  B & C\\r\\n"),
    "accept-click": ("plain", "click accept", 0, "First line\\r\\n\\r\\nA  B & C\\r\\n"),
    "empty-license": ("empty", "Return", 0, ""),
}


def values(path):
    """The key=value lines of a result file (CR dropped)."""
    found = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8", errors="replace").read().split("\n"):
            key, _, value = line.partition("=")
            found[key] = value.replace("\r", "")
    return found


def run_case(s, program, name):
    script, answer, expected, text = CASES[name]
    result = os.path.join(s.work, name + ".txt")
    process = s.spawn(WINE_TIMEOUT + ["wine", program, "--show", script, name + ".txt"])
    window = s.wait_window(TITLE, process, limit=DIALOG_WAIT)
    time.sleep(0.5)
    s.screenshot(os.path.join(s.work, name + ".png"))
    if answer.startswith("click "):
        where = values(result).get(answer[len("click "):], "")
        s.xdotool("mousemove", *where.split(), "click", "1")
    else:
        s.xdotool("windowfocus", "--sync", window, "key", answer)
    code = process.wait(70)
    check(code == expected, "exit code %d, expected %d" % (code, expected))
    shown = values(result)
    check(shown.get("text") == text, "text %r, expected %r" % (shown.get("text"), text))
    check(shown.get("browser") == "0", "a browser control where Wine has none")
    check(shown.get("placeholder visible") == "1", "placeholder hidden")


def no_license(s, program):
    """No License command: the dialog closes by itself as accepted, and no window appears."""
    code = subprocess.run(WINE_TIMEOUT + ["wine", program, "--show", "none", "none.txt"],
                          env=s.env, cwd=s.work, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=70).returncode
    check(code == 0, "exit code %d, expected 0" % code)
    check(not os.path.exists(os.path.join(s.work, "none.txt")), "the view was shown")


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    program, work = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def run(name, session):
        if name == "no-license":
            no_license(session, program)
        else:
            run_case(session, program, name)

    return run_scenarios(list(CASES) + ["no-license"], lambda name: WineSession(work), run,
                         shared_session=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

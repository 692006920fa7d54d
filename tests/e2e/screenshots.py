"""Screenshots of the module's windows for docs/screenshots, each checked on the way: the start
dialog at the dialog scales 80, 100 and 150 percent (a messages section with only a scale line),
the folder browser opened from it, the overwrite prompt with the file's full path and with a
path of some 300 characters at 96 and 144 dpi (the folder shortened, the name whole),
and a module carrying the German example translation in every dialog — license, start,
overwrite, rename, password — and in the closing message and the information list after an
error.

Usage: screenshots.py MODULE WINTEXT KESTOV_MESSAGES DE_TXT WORKDIR OUTDIR
The Wine prefix comes from WINEPREFIX (the build's prefix, booted by the wine_prefix test)."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import OLD, Session, check, win_path  # noqa: E402
from wine_harness import run_scenarios  # noqa: E402

WINE_TIMEOUT = ["timeout", "-k", "5", "70"]
EN_TITLE = "Kestov self-extracting archive"
DE_TITLE = "Kestov selbstentpackendes Archiv"
ENTRIES = [("readme.txt", b"Read me first.\r\n"), ("docs/guide.txt", b"A guide.\r\n" * 50)]
# zip -z writes each line feed as CR LF.
LICENSE = ("License=Lizenzvereinbarung\n{\n<p>Bitte lesen Sie diese Lizenz.</p>"
           "<p>Mit <b>Annehmen</b> stimmen Sie ihr zu.</p>\n}\n")


def module_with(s, name, lines):
    """The stripped module with a messages section from the input lines (None: no section)."""
    plain = os.path.join(s.work, "module.exe")
    # Stripped again when the build's module is newer: a copy of an earlier build would be shot.
    if not os.path.exists(plain) or os.path.getmtime(plain) < os.path.getmtime(s.base_module):
        subprocess.run(["i686-w64-mingw32-strip", "-o", plain, s.base_module], check=True)
    if lines is None:
        return plain
    variant = os.path.join(s.work, name + ".exe")
    shutil.copy(plain, variant)
    source = os.path.join(s.work, name + ".txt")
    if isinstance(lines, str):
        shutil.copy(lines, source)
    else:
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    done = subprocess.run(WINE_TIMEOUT + ["wine", s.tool, "append", source, variant], env=s.env,
                          cwd=s.work, capture_output=True, timeout=80)
    check(done.returncode == 0, "append failed: " + done.stderr.decode("utf-8", "replace"))
    return variant


def start_dialog_scales(s, out):
    for percent in (80, 100, 150):
        lines = None if percent == 100 else ["scale\tSTARTDLG\t%d*%d" % (percent, percent)]
        s.module = module_with(s, "scale%d" % percent, lines)
        exe = s.build("scaled%d" % percent, ENTRIES, script="Setup=<>\r\n")
        process = s.start(exe, "-d" + win_path(s.folder("scaled-out")))
        s.wait_window(EN_TITLE, process)
        s.shot(EN_TITLE, os.path.join(out, "start-dialog-%d.png" % percent))
        if percent == 100:  # Browse opens at the field's folder
            s.keys(EN_TITLE, "alt+w")
            s.wait_window("Browse for Folder", process)
            s.shot("Browse for Folder", os.path.join(out, "browse-folder.png"))
            s.keys("Browse for Folder", "Escape")
            s.wait_gone("Browse for Folder", s.find("Browse for Folder"))
        s.keys(EN_TITLE, "Escape")
        check(s.finish(process) == 255, "scale %d: exit code %d" % (percent, process.returncode))


def overwrite_full_path(s, out):
    s.module = module_with(s, "english", None)
    exe = s.build("ow-shot", [("readme.txt", b"new\r\n")])
    dest = s.folder("ow-shot-out", {"readme.txt": OLD})
    process = s.start(exe, "-s2", "-d" + win_path(dest))
    s.wait_window("Confirm file replace", process)
    shown = s.controls("Confirm file replace")[101][3]
    check(shown == win_path(os.path.join(dest, "readme.txt")), "path shown: " + shown)
    s.shot("Confirm file replace", os.path.join(out, "overwrite-prompt.png"))
    s.keys("Confirm file replace", "alt+n")
    check(s.finish(process) == 0, "exit code %d" % process.returncode)


# A file some 300 characters deep: the prompt shortens the folder in the middle, never the name.
LONG_FOLDERS = ["Program Files Long Folder %d With Several Words In It" % n for n in range(1, 5)]
LONG_NAME = "the-configuration-file-with-a-long-name.txt"


def set_screen_dpi(s, dpi):
    """The prefix's screen resolution for programs started from now on (96 removes the value)."""
    key = "HKCU\\Control Panel\\Desktop"
    command = (["reg", "delete", key, "/v", "LogPixels", "/f"] if dpi == 96 else
               ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    subprocess.run(WINE_TIMEOUT + ["wine"] + command, env=s.env, capture_output=True, timeout=80)
    subprocess.run(WINE_TIMEOUT + ["wineserver", "-w"], env=s.env, timeout=80)


def overwrite_long_path(s, out):
    s.module = module_with(s, "english", None)
    relative = "/".join(LONG_FOLDERS + [LONG_NAME])
    exe = s.build("ow-long", [(relative, b"new\r\n")])
    try:
        for dpi in (96, 144):
            set_screen_dpi(s, dpi)
            dest = s.folder("ow-long-out", {relative: OLD})
            full = win_path(os.path.join(dest, relative))
            check(len(full) >= 280, "path only %d characters" % len(full))
            process = s.start(exe, "-s2", "-d" + win_path(dest))
            s.wait_window("Confirm file replace", process)
            shown = s.controls("Confirm file replace")[101][3]
            check(shown.endswith("\\" + LONG_NAME), "%d dpi: name not whole: %s" % (dpi, shown))
            check("\u2026" in shown and len(shown) < len(full), "%d dpi: not shortened: %s"
                  % (dpi, shown))
            check(shown.startswith(full[:3]), "%d dpi: front lost: %s" % (dpi, shown))
            s.shot("Confirm file replace",
                   os.path.join(out, "overwrite-long-path-%d.png" % dpi))
            # The status line behind it keeps its verb and the name; the folder gives way.
            status = s.controls(EN_TITLE)[101][3]
            check(status.startswith("Extracting ") and status.endswith("\\" + LONG_NAME)
                  and "\u2026" in status, "%d dpi: status line: %s" % (dpi, status))
            s.shot(EN_TITLE, os.path.join(out, "status-long-path-%d.png" % dpi))
            s.keys("Confirm file replace", "alt+n")
            check(s.finish(process) == 0, "%d dpi: exit code %d" % (dpi, process.returncode))
    finally:
        set_screen_dpi(s, 96)


def german(s, out):
    s.module = module_with(s, "german", s.german_input)
    # License, then the start dialog; Accept by its German mnemonic.
    exe = s.build("de-license", ENTRIES, script=LICENSE)
    dest = s.folder("de-out", {"readme.txt": OLD})
    process = s.start(exe, "-d" + win_path(dest))
    s.wait_window("Lizenzvereinbarung", process)
    shown = s.controls("Lizenzvereinbarung")[101][3]
    check(shown.startswith("Bitte lesen Sie diese Lizenz.\r\n\r\nMit Annehmen"), "license: " + shown)
    s.shot("Lizenzvereinbarung", os.path.join(out, "de-license.png"))
    s.keys("Lizenzvereinbarung", "alt+a")
    s.wait_window(DE_TITLE, process)
    start = s.controls(DE_TITLE)
    check(start[1][3] == "&Entpacken", "start button: " + start[1][3])
    s.shot(DE_TITLE, os.path.join(out, "de-start-dialog.png"))
    # Entpacken: the overwrite prompt, then Umbenennen and its dialog, cancelled back to the
    # prompt, and Nein.
    s.keys(DE_TITLE, "alt+e")
    s.wait_window("Ersetzen der Datei bestätigen", process)
    s.shot("Ersetzen der Datei bestätigen", os.path.join(out, "de-overwrite-prompt.png"))
    prompt = s.keys("Ersetzen der Datei bestätigen", "alt+u")
    s.wait_window("Umbenennen", process)
    s.shot("Umbenennen", os.path.join(out, "de-rename.png"))
    s.keys("Umbenennen", "Escape")
    s.wait_gone("Ersetzen der Datei bestätigen", prompt)
    s.keys("Ersetzen der Datei bestätigen", "alt+n")
    # The end of the run stays in view until Schließen.
    deadline = time.monotonic() + s.WAIT_LIMIT
    while s.controls(DE_TITLE)[1][3] != "Schließen":
        check(time.monotonic() < deadline, "German run: no Schließen")
        time.sleep(0.2)
    s.keys(DE_TITLE, "Return")
    check(s.finish(process) == 0, "German run: exit code %d" % process.returncode)

    # The password prompt.
    exe = s.build("de-password", [("geheim.txt", b"geheim\r\n")], password="sesam")
    process = s.start(exe, "-s2", "-d" + win_path(s.folder("de-password-out")))
    s.wait_window("Kennwort eingeben", process)
    s.type("Kennwort eingeben", "sesam")
    s.shot("Kennwort eingeben", os.path.join(out, "de-password-prompt.png"))
    s.keys("Kennwort eingeben", "Return")
    check(s.finish(process) == 0, "password: exit code %d" % process.returncode)

    # A damaged entry: the closing message, then the list with its German lines and Schließen.
    entries = [("gut.txt", b"good data\r\n"), ("kaputt.txt", b"this entry will be damaged\r\n")]
    exe = s.build("de-corrupt", entries, corrupt="kaputt.txt")
    process = s.start(exe, "-s1", "-d" + win_path(s.folder("de-corrupt-out")))
    s.wait_window("Fehler", process)
    s.shot("Fehler", os.path.join(out, "de-error-message.png"))
    s.keys("Fehler", "Return")
    s.wait_window(DE_TITLE, process)
    controls = s.controls(DE_TITLE)
    log = controls[104][3]
    check("Dateien werden in den Ordner" in log, "first line: " + log)
    check("Prüfsummenfehler in kaputt.txt" in log, "error line: " + log)
    check(controls[1][3] == "Schließen", "start button: " + controls[1][3])
    s.shot(DE_TITLE, os.path.join(out, "de-information-list.png"))
    s.keys(DE_TITLE, "Return")
    check(s.finish(process) == 3, "damaged: exit code %d" % process.returncode)


SCENARIOS = {"start_dialog_scales": start_dialog_scales, "overwrite_full_path": overwrite_full_path,
             "overwrite_long_path": overwrite_long_path, "german": german}


def main(argv):
    if len(argv) != 7:
        print(__doc__)
        return 2
    module, wintext, tool, german_input, work, out = (os.path.abspath(a) for a in argv[1:7])
    os.makedirs(out, exist_ok=True)

    def session(name):
        s = Session(module, wintext, os.path.join(work, name))
        s.base_module, s.tool, s.german_input = module, tool, german_input
        return s

    return run_scenarios(list(SCENARIOS), session,
                         lambda name, s: SCENARIOS[name](s, out))


if __name__ == "__main__":
    sys.exit(main(sys.argv))

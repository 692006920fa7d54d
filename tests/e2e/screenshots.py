"""The pictures of docs/screenshots, each window checked on the way, so that the documentation
shows the current build: the start dialog at 96 and 144 dpi, plain and at the dialog scales 80
and 150 percent (a messages section with only a scale line; the larger one kept within the
screen), its destination list with a folder SavePath stored, the folder browser opened from
it, the overwrite prompt with the file's full path and with a path of some 300 characters at 96
and 144 dpi (the folder shortened, the name whole), the password prompt, the list after an
error, the example of examples/demo, and a module carrying the German example translation in
every dialog (license, start at 96 and 144 dpi, overwrite, rename, password) and in the closing
message and the list after an error. Destinations are the neutral folders a user would see
(C:\\Program Files\\Example App in the test prefix), never a folder of the build.

The names made are compared with the PNG files in docs/screenshots: a picture the suite no
longer makes, or one it makes that the documentation lacks, fails the run;
scripts/update-screenshots.sh copies a passing run's pictures there.

Usage: screenshots.py MODULE WINTEXT KESTOV_MESSAGES DE_TXT WORKDIR OUTDIR
The Wine prefix comes from WINEPREFIX (the build's prefix, booted by the wine_prefix test)."""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import ID, OLD, Session, check, win_path  # noqa: E402
from wine_harness import SOURCE_ROOT, fresh_folder, run_scenarios  # noqa: E402

WINE_TIMEOUT = ["timeout", "-k", "5", "70"]
EN_TITLE = "Kestov self-extracting archive"
DE_TITLE = "Kestov selbstentpackendes Archiv"
ENTRIES = [("readme.txt", b"Read me first.\r\n"), ("docs/guide.txt", b"A guide.\r\n" * 50)]
# zip -z writes each line feed as CR LF.
LICENSE = ("License=Lizenzvereinbarung\n{\n<p>Bitte lesen Sie diese Lizenz.</p>"
           "<p>Mit <b>Annehmen</b> stimmen Sie ihr zu.</p>\n}\n")
# The folder the pictures show as the destination, on the prefix's drive C:.
EXAMPLE = "C:\\Program Files\\Example App"
INSTALLER = "Path=%s\r\nSetup=<>\r\n" % EXAMPLE
DOCS_SHOTS = os.path.join(SOURCE_ROOT, "docs", "screenshots")


# The modification time of every file the pictures show (1 June 2026, 10:30 UTC), so that a new
# picture of a prompt is the same as the last one.
FILE_TIME = 1780309800


def set_file_times(folder):
    for root, _, names in os.walk(folder):
        for name in names:
            os.utime(os.path.join(root, name), (FILE_TIME, FILE_TIME))
    return folder


class ShotSession(Session):
    def folder(self, name, files=None):
        """As Session's, the files dated FILE_TIME (the archives' entries are made from these)."""
        return set_file_times(super().folder(name, files))


def example_folder(files=None):
    """EXAMPLE on the prefix's drive, emptied and filled with {relative name: bytes} dated
    FILE_TIME; its Linux path."""
    return set_file_times(fresh_folder(os.path.join(
        os.environ["WINEPREFIX"], "drive_c", "Program Files", "Example App"), files))


def remove_example_folder():
    shutil.rmtree(os.path.join(os.environ["WINEPREFIX"], "drive_c", "Program Files",
                               "Example App"), ignore_errors=True)


def window_box(s, window):
    """(x, y, width, height) of the window on the display."""
    geometry = " ".join(s.xdotool("getwindowgeometry", "--shell", window))
    values = dict(re.findall(r"(\w+)=(-?\d+)", geometry))
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def shot(s, title, out, name, popups=False):
    """The window titled title as out/name, without the PNG's dates (a new picture of the same
    window is the same file). popups: cut from the whole screen, with the windows over it (a
    window's own picture leaves a drop-down list out)."""
    path = os.path.join(out, name)
    window = s.wait_window(title)
    if popups:
        x, y, w, h = window_box(s, window)
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                        "+repage", path], env=s.env, check=True, timeout=60)
    else:
        s.screenshot(path, window)
    subprocess.run(["mogrify", "-strip", path], check=True, timeout=60)


def fits_screen(s, title):
    """Whether the window lies wholly on the display, and where it lies."""
    x, y, w, h = window_box(s, s.wait_window(title))
    screen = s.xdotool("getdisplaygeometry")
    return (x >= 0 and y >= 0 and x + w <= int(screen[0]) and y + h <= int(screen[1]),
            "%dx%d at %d,%d on %sx%s" % (w, h, x, y, screen[0], screen[1]))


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


def set_screen_dpi(s, dpi):
    """The prefix's screen resolution for programs started from now on (96 removes the value)."""
    key = "HKCU\\Control Panel\\Desktop"
    command = (["reg", "delete", key, "/v", "LogPixels", "/f"] if dpi == 96 else
               ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    subprocess.run(WINE_TIMEOUT + ["wine"] + command, env=s.env, capture_output=True, timeout=80)
    subprocess.run(WINE_TIMEOUT + ["wineserver", "-w"], env=s.env, timeout=80)


def suffix(dpi):
    return "" if dpi == 96 else "-%d" % dpi


def start_dialog_scales(s, out):
    """The installer's start dialog at 96 and 144 dpi, at 100, 80 and 150 percent."""
    try:
        for dpi in (96, 144):
            set_screen_dpi(s, dpi)
            for percent in (100, 80, 150):
                lines = None if percent == 100 else ["scale\tSTARTDLG\t%d*%d" % (percent, percent)]
                s.module = module_with(s, "scale%d" % percent, lines)
                exe = s.build("scaled%d" % percent, ENTRIES, script=INSTALLER)
                process = s.start(exe)
                s.wait_window(EN_TITLE, process)
                controls = s.controls(EN_TITLE)
                check(controls[ID.ID_DESTINATION][3] == EXAMPLE,
                      "field: " + controls[ID.ID_DESTINATION][3])
                check(controls[ID.IDOK][3] == "&Install", "start button: " + controls[ID.IDOK][3])
                fits, where = fits_screen(s, EN_TITLE)
                check(fits, "%d%% at %d dpi: off the screen: %s" % (percent, dpi, where))
                name = "start-dialog%s%s.png" % ("" if percent == 100 else "-%d" % percent,
                                                 suffix(dpi))
                shot(s, EN_TITLE, out, name)
                if percent == 100 and dpi == 96:  # Browse opens at the field's folder
                    s.keys(EN_TITLE, "alt+w")
                    s.wait_window("Browse for Folder", process)
                    shot(s, "Browse for Folder", out, "browse-folder.png")
                    s.keys("Browse for Folder", "Escape")
                    s.wait_gone("Browse for Folder", s.find("Browse for Folder"))
                s.keys(EN_TITLE, "Escape")
                check(s.finish(process) == 255,
                      "%d%% at %d dpi: exit code %d" % (percent, dpi, process.returncode))
    finally:
        set_screen_dpi(s, 96)


def destination_list(s, out):
    """The field's list opened: the script's folder and the one SavePath stored for it."""
    key, value = "HKCU\\Software\\Kestov SFX", "C%%Program Files%Example App"
    saved = "D:\\Apps\\Example App"
    s.module = module_with(s, "english", None)
    exe = s.build("saved", ENTRIES, script="SavePath\r\n" + INSTALLER)
    subprocess.run(WINE_TIMEOUT + ["wine", "reg", "add", key, "/v", value, "/t", "REG_SZ", "/d",
                                   saved, "/f"], env=s.env, capture_output=True, timeout=80)
    try:
        process = s.start(exe)
        s.wait_window(EN_TITLE, process)
        items = s.items(EN_TITLE, ID.ID_DESTINATION)
        check(items == [EXAMPLE, saved], "list: %r" % items)
        s.keys(EN_TITLE, "alt+d", "F4")
        time.sleep(1)  # the list is a window of its own, painted after the dialog
        shot(s, EN_TITLE, out, "destination-list.png", popups=True)
        s.keys(EN_TITLE, "Escape", "Escape")
        check(s.finish(process) == 255, "exit code %d" % process.returncode)
    finally:
        subprocess.run(WINE_TIMEOUT + ["wine", "reg", "delete", key, "/v", value, "/f"],
                       env=s.env, capture_output=True, timeout=80)


def overwrite_full_path(s, out):
    s.module = module_with(s, "english", None)
    exe = s.build("ow-shot", [("readme.txt", b"new\r\n")])
    example_folder({"readme.txt": OLD})
    try:
        process = s.start(exe, "-s2", "-d" + EXAMPLE)
        s.wait_window("Confirm file replace", process)
        shown = s.controls("Confirm file replace")[ID.ID_REPLACE_PATH][3]
        check(shown == EXAMPLE + "\\readme.txt", "path shown: " + shown)
        shot(s, "Confirm file replace", out, "overwrite-prompt.png")
        s.keys("Confirm file replace", "alt+n")
        check(s.finish(process) == 0, "exit code %d" % process.returncode)
    finally:
        remove_example_folder()


# A file some 300 characters deep: the prompt shortens the folder in the middle, never the name.
LONG_FOLDERS = ["Program Files Long Folder %d With Several Words In It" % n for n in range(1, 5)]
LONG_NAME = "the-configuration-file-with-a-long-name.txt"


def overwrite_long_path(s, out):
    s.module = module_with(s, "english", None)
    relative = "/".join(LONG_FOLDERS + [LONG_NAME])
    exe = s.build("ow-long", [(relative, b"new\r\n")])
    try:
        for dpi in (96, 144):
            set_screen_dpi(s, dpi)
            example_folder({relative: OLD})
            full = EXAMPLE + "\\" + relative.replace("/", "\\")
            check(len(full) >= 280, "path only %d characters" % len(full))
            process = s.start(exe, "-s2", "-d" + EXAMPLE)
            s.wait_window("Confirm file replace", process)
            shown = s.controls("Confirm file replace")[ID.ID_REPLACE_PATH][3]
            check(shown.endswith("\\" + LONG_NAME), "%d dpi: name not whole: %s" % (dpi, shown))
            check("\u2026" in shown and len(shown) < len(full), "%d dpi: not shortened: %s"
                  % (dpi, shown))
            check(shown.startswith(full[:3]), "%d dpi: front lost: %s" % (dpi, shown))
            shot(s, "Confirm file replace", out, "overwrite-long-path-%d.png" % dpi)
            # The status line behind it keeps its verb and the name; the folder gives way. The
            # prompt is moved off the screen for its picture, which would show black where the
            # prompt covers it.
            status = s.controls(EN_TITLE)[ID.ID_STATUS_LABEL][3]
            check(status.startswith("Extracting ") and status.endswith("\\" + LONG_NAME)
                  and "\u2026" in status, "%d dpi: status line: %s" % (dpi, status))
            s.xdotool("windowmove", s.find("Confirm file replace"), "3000", "0")
            time.sleep(0.5)
            shot(s, EN_TITLE, out, "status-long-path-%d.png" % dpi)
            s.keys("Confirm file replace", "alt+n")
            check(s.finish(process) == 0, "%d dpi: exit code %d" % (dpi, process.returncode))
    finally:
        set_screen_dpi(s, 96)
        remove_example_folder()


def password_and_errors(s, out):
    """The password prompt with the password typed, then silent mode 1 with a damaged entry:
    the list after the closing message, with "Close"."""
    s.module = module_with(s, "english", None)
    exe = s.build("password", [("secret.txt", b"secret\r\n")], password="opensesame")
    example_folder()
    try:
        process = s.start(exe, "-s2", "-d" + EXAMPLE)
        s.wait_window("Enter password", process)
        s.type("Enter password", "opensesame")
        shot(s, "Enter password", out, "password-prompt.png")
        s.keys("Enter password", "Return")
        check(s.finish(process) == 0, "password: exit code %d" % process.returncode)

        example_folder()
        entries = [("good.txt", b"good data\r\n"), ("bad.txt", b"this entry will be damaged\r\n")]
        exe = s.build("corrupt", entries, corrupt="bad.txt")
        process = s.start(exe, "-s1", "-d" + EXAMPLE)
        s.wait_window("Error", process)
        s.keys("Error", "Return")
        s.wait_window(EN_TITLE, process)
        controls = s.controls(EN_TITLE)
        log = controls[ID.ID_INFO_LIST][3]
        check(log.startswith('Extracting files to "%s" folder' % EXAMPLE), "first line: " + log)
        check(controls[ID.IDOK][3] == "Close", "start button: " + controls[ID.IDOK][3])
        shot(s, EN_TITLE, out, "information-list.png")
        s.keys(EN_TITLE, "Return")
        check(s.finish(process) == 3, "damaged: exit code %d" % process.returncode)
    finally:
        remove_example_folder()


def demo(s, out):
    """The example of examples/demo started without switches: its licence, then its start
    dialog with the start text and the script's folder."""
    s.module = module_with(s, "english", None)
    app = os.path.join(SOURCE_ROOT, "examples", "demo", "app")
    entries = []
    for root, _, files in os.walk(app):
        for name in sorted(files):
            path = os.path.join(root, name)
            entries.append((os.path.relpath(path, app), open(path, "rb").read()))
    script = open(os.path.join(SOURCE_ROOT, "examples", "demo", "setup.txt"), "rb").read()
    exe = s.build("demo", entries, script=script.decode("cp1252"))
    process = s.start(exe)
    s.wait_window("Harbour Tides licence", process)
    shot(s, "Harbour Tides licence", out, "demo-license.png")
    s.keys("Harbour Tides licence", "alt+a")
    title = "Harbour Tides 2027 Setup"
    s.wait_window(title, process)
    field = s.controls(title)[ID.ID_DESTINATION][3]
    check(field == "C:\\Program Files\\Harbour Tides", "field: " + field)
    shot(s, title, out, "demo-start-dialog.png")
    s.keys(title, "Escape")
    check(s.finish(process) == 255, "demo: exit code %d" % process.returncode)


def german(s, out):
    s.module = module_with(s, "german", s.german_input)
    # License, then the start dialog; Accept by its German mnemonic.
    exe = s.build("de-license", ENTRIES, script=LICENSE)
    example_folder({"readme.txt": OLD})
    try:
        process = s.start(exe, "-d" + EXAMPLE)
        s.wait_window("Lizenzvereinbarung", process)
        shown = s.controls("Lizenzvereinbarung")[101][3]
        check(shown.startswith("Bitte lesen Sie diese Lizenz.\r\n\r\nMit Annehmen"),
              "license: " + shown)
        shot(s, "Lizenzvereinbarung", out, "de-license.png")
        s.keys("Lizenzvereinbarung", "alt+a")
        s.wait_window(DE_TITLE, process)
        start = s.controls(DE_TITLE)
        check(start[ID.IDOK][3] == "&Entpacken", "start button: " + start[ID.IDOK][3])
        check(start[ID.ID_DESTINATION][3] == EXAMPLE, "field: " + start[ID.ID_DESTINATION][3])
        shot(s, DE_TITLE, out, "de-start-dialog.png")
        # Entpacken: the overwrite prompt, then Umbenennen and its dialog, cancelled back to the
        # prompt, and Nein.
        s.keys(DE_TITLE, "alt+e")
        s.wait_window("Ersetzen der Datei bestätigen", process)
        shot(s, "Ersetzen der Datei bestätigen", out, "de-overwrite-prompt.png")
        prompt = s.keys("Ersetzen der Datei bestätigen", "alt+u")
        s.wait_window("Umbenennen", process)
        shot(s, "Umbenennen", out, "de-rename.png")
        s.keys("Umbenennen", "Escape")
        s.wait_gone("Ersetzen der Datei bestätigen", prompt)
        s.keys("Ersetzen der Datei bestätigen", "alt+n")
        # The end of the run stays in view until Schließen.
        deadline = time.monotonic() + s.WAIT_LIMIT
        while s.controls(DE_TITLE)[ID.IDOK][3] != "Schließen":
            check(time.monotonic() < deadline, "German run: no Schließen")
            time.sleep(0.2)
        s.keys(DE_TITLE, "Return")
        check(s.finish(process) == 0, "German run: exit code %d" % process.returncode)

        # The password prompt.
        exe = s.build("de-password", [("geheim.txt", b"geheim\r\n")], password="sesam")
        example_folder()
        process = s.start(exe, "-s2", "-d" + EXAMPLE)
        s.wait_window("Kennwort eingeben", process)
        s.type("Kennwort eingeben", "sesam")
        shot(s, "Kennwort eingeben", out, "de-password-prompt.png")
        s.keys("Kennwort eingeben", "Return")
        check(s.finish(process) == 0, "password: exit code %d" % process.returncode)

        # A damaged entry: the closing message, then the list with its German lines and
        # Schließen.
        entries = [("gut.txt", b"good data\r\n"), ("kaputt.txt", b"this entry will be damaged\r\n")]
        exe = s.build("de-corrupt", entries, corrupt="kaputt.txt")
        example_folder()
        process = s.start(exe, "-s1", "-d" + EXAMPLE)
        s.wait_window("Fehler", process)
        shot(s, "Fehler", out, "de-error-message.png")
        s.keys("Fehler", "Return")
        s.wait_window(DE_TITLE, process)
        controls = s.controls(DE_TITLE)
        log = controls[ID.ID_INFO_LIST][3]
        check("Dateien werden in den Ordner" in log, "first line: " + log)
        check("Prüfsummenfehler in kaputt.txt" in log, "error line: " + log)
        check(controls[ID.IDOK][3] == "Schließen", "start button: " + controls[ID.IDOK][3])
        shot(s, DE_TITLE, out, "de-information-list.png")
        s.keys(DE_TITLE, "Return")
        check(s.finish(process) == 3, "damaged: exit code %d" % process.returncode)
    finally:
        remove_example_folder()


def german_144(s, out):
    """The German installer's start dialog at 144 dpi (its 112*100 scale line on top)."""
    s.module = module_with(s, "german", s.german_input)
    exe = s.build("de-installer", ENTRIES, script=INSTALLER)
    try:
        set_screen_dpi(s, 144)
        process = s.start(exe)
        s.wait_window(DE_TITLE, process)
        start = s.controls(DE_TITLE)
        check(start[ID.IDOK][3] == "&Installieren", "start button: " + start[ID.IDOK][3])
        check(start[ID.ID_DESTINATION][3] == EXAMPLE, "field: " + start[ID.ID_DESTINATION][3])
        fits, where = fits_screen(s, DE_TITLE)
        check(fits, "off the screen: " + where)
        shot(s, DE_TITLE, out, "de-start-dialog-144.png")
        s.keys(DE_TITLE, "Escape")
        check(s.finish(process) == 255, "exit code %d" % process.returncode)
    finally:
        set_screen_dpi(s, 96)


SCENARIOS = {"start_dialog_scales": start_dialog_scales, "destination_list": destination_list,
             "overwrite_full_path": overwrite_full_path, "overwrite_long_path": overwrite_long_path,
             "password_and_errors": password_and_errors, "demo": demo, "german": german,
             "german_144": german_144}


def compare_with_docs(out):
    """Fails (1) when the pictures made and docs/screenshots differ in their names."""
    made = {n for n in os.listdir(out) if n.endswith(".png")}
    documented = {n for n in os.listdir(DOCS_SHOTS) if n.endswith(".png")}
    if made == documented:
        return 0
    print("FAIL docs/screenshots: not made any more: %s; made but missing there: %s "
          "(scripts/update-screenshots.sh copies them)"
          % (sorted(documented - made) or "none", sorted(made - documented) or "none"))
    return 1


def main(argv):
    if len(argv) != 7:
        print(__doc__)
        return 2
    module, wintext, tool, german_input, work, out = (os.path.abspath(a) for a in argv[1:7])
    shutil.rmtree(out, ignore_errors=True)  # a picture no scenario makes any more must go
    os.makedirs(out)

    def session(name):
        s = ShotSession(module, wintext, os.path.join(work, name))
        s.base_module, s.tool, s.german_input = module, tool, german_input
        return s

    code = run_scenarios(list(SCENARIOS), session, lambda name, s: SCENARIOS[name](s, out))
    return code or compare_with_docs(out)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

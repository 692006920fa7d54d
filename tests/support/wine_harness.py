"""Shared pieces of the end-to-end drivers that run programs under Wine: the failure type,
Windows paths of Linux files, folder filling and self-extracting files, the dialogs' control
ids, a private Xvfb display, the session that starts programs and drives their windows, and the
loop that runs the scenarios."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import types

SOURCE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class Failure(Exception):
    pass


class NoDisplay(Failure):
    """The module could make no window: the display or Wine's desktop failed, not the
    scenario."""


NO_WINDOW_TEXT = "the window cannot be created"


def check(condition, message):
    if not condition:
        raise Failure(message)


def resource_ids():
    """The #define numbers of res/resource.h (the dialogs' control ids) as attributes, with the
    standard buttons IDOK and IDCANCEL."""
    ids = {"IDOK": 1, "IDCANCEL": 2}
    with open(os.path.join(SOURCE_ROOT, "res", "resource.h")) as header:
        for line in header:
            match = re.match(r"#define\s+(\w+)\s+(\d+)", line)
            if match:
                ids[match.group(1)] = int(match.group(2))
    return types.SimpleNamespace(**ids)


def win_path(path):
    """The Wine (drive Z:) form of a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fill(path, files):
    """Writes {relative name: bytes} below path."""
    for relative, data in files.items():
        target = os.path.join(path, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


def fresh_folder(path, files=None):
    """path emptied and filled with {relative name: bytes}."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    fill(path, files or {})
    return path


def corrupt_entry(archive, content, name):
    """Flips the first byte of an entry's data (content, found in the stored archive)."""
    data = bytearray(open(archive, "rb").read())
    at = data.find(content)
    check(at > 0, "entry data of " + name + " not found")
    data[at] ^= 0xFF
    open(archive, "wb").write(data)


def make_sfx(module, archive, exe, adjust=True):
    """The self-extracting file: the module followed by the archive, offsets adjusted by zip -A
    unless adjust is false (then they stay relative to the archive's own start)."""
    with open(exe, "wb") as out:
        out.write(open(module, "rb").read())
        out.write(open(archive, "rb").read())
    if adjust:
        subprocess.run(["zip", "-q", "-A", exe], check=True)
    return exe


class Display:
    """A private Xvfb server; its number comes back through -displayfd, so parallel runs never
    pick the same display."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip(), "Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.wait_until_answering()

    def wait_until_answering(self, limit=10):
        """Returns once a client can open the display; a program started before that finds no
        display and cannot make a window."""
        deadline = time.monotonic() + limit
        env = dict(os.environ, DISPLAY=self.name)
        while True:
            probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=env,
                                   capture_output=True, timeout=30)
            if probe.returncode == 0:
                return
            check(time.monotonic() < deadline and self.server.poll() is None,
                  "display %s does not answer: %s" % (self.name, probe.stderr.decode().strip()))
            time.sleep(0.1)

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()


def error_output(process):
    """What a spawned program wrote to its error output, as lines to add to a failure."""
    process.errors.seek(0)
    text = process.errors.read().decode("utf-8", "replace").strip()
    return "; its error output:\n" + text if text else "; no error output"


def stop_processes(processes):
    """Ends the processes still running (timeout passes the signal on to Wine)."""
    for process in processes:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()


def wine_env(display, **extra):
    """The environment of Wine programs on display: the test's own (with WINEPREFIX), Wine's
    messages off and its .NET and browser engines disabled unless the test chose otherwise."""
    env = dict(os.environ, DISPLAY=display.name, **extra)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d")
    return env


class WineSession:
    """One scenario's Wine programs on a private display, started in the work folder: the
    windows found by title and driven with xdotool, and everything ended by close()."""

    WAIT_LIMIT = 60  # seconds to wait for a window before the scenario fails

    def __init__(self, work, fresh=False, **env):
        self.work = os.path.abspath(work)
        if fresh:
            shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work, exist_ok=True)
        self.display = Display()
        self.env = wine_env(self.display, **env)
        self.running = []

    def close(self):
        stop_processes(self.running)
        try:
            subprocess.run(["timeout", "-k", "5", "60", "wineserver", "-w"], env=self.env,
                           timeout=70)
        except subprocess.TimeoutExpired:
            print("wineserver did not end within 60 s")
        finally:
            self.display.close()

    def spawn(self, command, stdout=subprocess.DEVNULL):
        """command started in the work folder; close() ends it when it is still running. Its
        error output goes to a file, so that a program that ends too early can say why."""
        errors = tempfile.TemporaryFile(dir=self.work)
        process = subprocess.Popen(command, env=self.env, cwd=self.work, stdout=stdout,
                                   stderr=errors)
        process.errors = errors
        self.running.append(process)
        return process

    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                                text=True, timeout=30)
        return result.stdout.split()

    def find(self, title):
        """The first visible window whose whole title matches the pattern title, or None."""
        ids = self.xdotool("search", "--onlyvisible", "--name", "^" + title + "$")
        return ids[0] if ids else None

    def wait_window(self, title, process=None, limit=None):
        """The window once it is shown; fails when process ends first or after limit seconds."""
        deadline = time.monotonic() + (limit or self.WAIT_LIMIT)
        while time.monotonic() < deadline:
            window = self.find(title)
            if window:
                time.sleep(0.3)  # let the dialog finish painting
                return window
            if process is not None and process.poll() is not None:
                errors = error_output(process)
                kind = NoDisplay if NO_WINDOW_TEXT in errors else Failure
                raise kind("the module ended (%d) without showing %r%s" %
                           (process.returncode, title, errors))
            time.sleep(0.1)
        raise Failure("no window %r" % title)

    def wait_gone(self, title, window):
        """Waits until window (one with title) has gone; another one may have taken its title."""
        deadline = time.monotonic() + self.WAIT_LIMIT
        while time.monotonic() < deadline and self.find(title) == window:
            time.sleep(0.1)

    def keys(self, title, *keys, process=None):
        window = self.wait_window(title, process)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--delay", "80", *keys)
        return window

    def type(self, title, text, process=None):
        window = self.wait_window(title, process)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "40", text)

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-window", window, path], env=self.env, check=True, timeout=60)


def run_scenarios(names, make_session, run, shared_session=False):
    """Runs each named scenario through run(name, session), printing PASS or FAIL with the
    reason, and gives the exit code. Each scenario gets a session of its own from
    make_session(name), or with shared_session all of them share one (one display, no wait for
    the Wine server between them). A scenario whose module could make no window (NoDisplay)
    runs once more on a new session, a new display and Wine server, printed as RETRY so that it
    stays visible; a second such failure fails it."""
    failed = 0
    shared = make_session(None) if shared_session else None
    try:
        for name in names:
            session = shared or make_session(name)
            try:
                try:
                    run(name, session)
                except NoDisplay as failure:
                    print("RETRY", name + ":", failure)
                    session.close()
                    session = make_session(None if shared else name)
                    if shared:
                        shared = session
                    run(name, session)
                print("PASS", name)
            except Failure as failure:
                print("FAIL", name + ":", failure)
                failed += 1
            finally:
                if shared:  # what the scenario left running must not meet the next one
                    stop_processes(shared.running)
                    shared.running.clear()
                else:
                    session.close()
    finally:
        if shared:
            shared.close()
    return 1 if failed else 0

#!/usr/bin/env python3
"""The whole-tool comparison (bench/compare.sh builds the programs and calls this).

Extracts each workload of the corpus (bench/make_corpus.py) to disk with our native driver,
7-Zip, bsdtar, Python's zipfile and a cp floor (copying the extracted tree), taking turns in
several rounds; reports medians, our ratio to the fastest peer (fastest peer time / our time,
above 1 = we are faster) and the peak RSS of each. Then the in-memory inflate and CRC
benchmarks, callgrind instructions per byte on fixed slices, and, under Wine, the Windows
console driver and the module (silent) beside the native driver. Everything goes into one
markdown report, printed and written to a file."""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
WIN_BUILD = os.path.join(ROOT, "build-win")
OURS = os.path.join(BUILD, "tools", "kestov-extract", "kestov-extract")
WIN_DRIVER = os.path.join(WIN_BUILD, "tools", "kestov-extract", "kestov-extract.exe")
MODULE = os.path.join(WIN_BUILD, "run", "kestov-sfx.exe")
TIME = "/usr/bin/time"
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import make_corpus  # noqa: E402

# (key, title, archive, password) in table order.
WORKLOADS = [
    ("text", "text, Deflate", "text.zip", None),
    ("binary", "binary, Deflate", "binary.zip", None),
    ("small", "small files, Deflate", "small.zip", None),
    ("stored", "random, stored", "stored.zip", None),
    ("random", "random, Deflate", "random.zip", None),
    ("deflate64", "text, Deflate64 (7z)", "deflate64.zip", None),
    ("text7z", "text, Deflate (7z), not encrypted", "text7z.zip", None),
    ("aes", "text, Deflate (7z), AES-256", "aes.zip", make_corpus.PASSWORD),
]
WINE_WORKLOADS = ["text", "stored", "small"]
PEERS = ["7z", "bsdtar", "zipfile"]

ZIPFILE_SCRIPT = (
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
    "    z.extractall(sys.argv[2], pwd=sys.argv[3].encode() if len(sys.argv) > 3 else None)\n")


def log(text):
    print(text, file=sys.stderr, flush=True)


class Run:
    def __init__(self, seconds, rss_kb, code, timed_out, error):
        self.seconds, self.rss_kb, self.code = seconds, rss_kb, code
        self.timed_out, self.error = timed_out, error


def run_timed(command, timeout, env=None, cwd=None):
    """Runs command with its output discarded (the last error line kept). Wall time comes
    from here; the peak RSS from GNU time, a small process, because a child forked from this
    Python process would start with Python's own peak. On time-out the whole process group
    (its own session) is killed."""
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as rss:
        start = time.perf_counter()
        process = subprocess.Popen([TIME, "-f", "%M", "-o", rss.name] + command,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=errors, env=env, cwd=cwd, start_new_session=True)
        timed_out = []

        def kill():
            timed_out.append(True)
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        process.wait()
        seconds = time.perf_counter() - start
        timer.cancel()
        errors.seek(0)
        lines = [line for line in errors.read().decode(errors="replace").splitlines() if line]
        reported = rss.read().split()
    rss_kb = int(reported[-1]) if reported and reported[-1].isdigit() else 0
    return Run(seconds, rss_kb, process.returncode, bool(timed_out),
               lines[-1][:120] if lines else "")


def run_bounded(command, timeout, **options):
    """subprocess.run that reports a time-out instead of raising: (result or None, problem)."""
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                                **options)
    except subprocess.TimeoutExpired:
        return None, "did not end within %d s" % timeout
    if result.returncode != 0:
        return result, "exit %d: %s" % (result.returncode, result.stderr.strip()[-200:])
    return result, None


def manifest(archive):
    with zipfile.ZipFile(archive) as z:
        return {i.filename: (i.file_size, i.CRC) for i in z.infolist() if not i.is_dir()}


def check_tree(folder, expected):
    """None when folder holds exactly the expected files with their sizes and CRCs, else why
    not."""
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = path
    if set(found) != set(expected):
        missing = len(set(expected) - set(found))
        extra = len(set(found) - set(expected))
        return "%d files missing, %d unexpected" % (missing, extra)
    for name, path in found.items():
        size, crc = expected[name]
        if os.path.getsize(path) != size:
            return name + ": wrong size"
        value = 0
        with open(path, "rb") as f:
            while chunk := f.read(1 << 20):
                value = zlib.crc32(chunk, value)
        if value != crc:
            return name + ": wrong CRC"
    return None


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def tree_size(expected):
    return sum(size for size, _ in expected.values())


class Cell:
    """The runs of one tool on one workload."""

    def __init__(self):
        self.seconds = []
        self.rss_kb = 0
        self.status = None  # None while fine; otherwise the text shown instead of a time
        self.note = ""

    def add(self, run):
        self.seconds.append(run.seconds)
        self.rss_kb = max(self.rss_kb, run.rss_kb)

    def median(self):
        return statistics.median(self.seconds) if self.ok() else None

    def ok(self):
        return self.status is None and bool(self.seconds)

    def text(self):
        return "%.3f" % self.median() if self.ok() else (self.status or "skipped")

    def rss(self):
        return "%.1f" % (self.rss_kb / 1024) if self.ok() else "–"


def seven_zip_command(tool, archive, dest, password):
    return [tool, "x", "-y", "-bd", "-o" + dest, archive] + (["-p" + password] if password else [])


def extraction_commands(tools, archive, dest, password, reference):
    commands = {}
    commands["ours"] = [OURS, archive, dest] + (["-p", password] if password else [])
    if tools["7z"]:
        commands["7z"] = seven_zip_command(tools["7z"], archive, dest, password)
    if tools["bsdtar"]:
        commands["bsdtar"] = ([tools["bsdtar"], "-xf", archive, "-C", dest] +
                              (["--passphrase", password] if password else []))
    commands["zipfile"] = [sys.executable, "-c", ZIPFILE_SCRIPT, archive, dest] + (
        [password] if password else [])
    if reference:
        commands["cp"] = ["cp", "-r", reference + "/.", dest]
    return commands


def measure_extractions(args, corpus, tools, work):
    """Interleaved rounds: in every round each workload is extracted by every tool in turn
    (the order rotating between rounds, cp last); the first round checks every result."""
    names = ["ours"] + PEERS
    cells = {w[0]: {n: Cell() for n in names + ["cp"]} for w in WORKLOADS}
    expected = {w[0]: manifest(os.path.join(corpus, w[2])) for w in WORKLOADS}
    # AES entries (AE-2) carry no CRC; the encrypted entry holds the same text as text7z.zip.
    expected["aes"] = expected["text7z"]
    references = {}
    for name in PEERS:
        if name != "zipfile" and not tools[name]:
            for w in WORKLOADS:
                cells[w[0]][name].status = "skipped"
    for round_number in range(args.rounds):
        log("extraction round %d of %d" % (round_number + 1, args.rounds))
        order = names[round_number % len(names):] + names[:round_number % len(names)] + ["cp"]
        for key, _, archive_name, password in WORKLOADS:
            archive = os.path.join(corpus, archive_name)
            # Warm cache: the archive is read once before the first timed run.
            if round_number == 0:
                with open(archive, "rb") as f:
                    while f.read(1 << 22):
                        pass
            for tool in order:
                cell = cells[key][tool]
                if cell.status is not None:
                    continue
                dest = os.path.join(work, tool)
                commands = extraction_commands(tools, archive, dest, password,
                                               references.get(key))
                if tool not in commands:
                    cell.status = "skipped"
                    continue
                fresh(dest)
                os.sync()
                run = run_timed(commands[tool], args.timeout)
                if run.timed_out:
                    cell.status, cell.note = "timeout", "over %d s" % args.timeout
                elif run.code != 0:
                    # Our driver says so when it cannot extract an entry: n/a; a peer that
                    # cannot read the method: unsupported.
                    cell.status = "n/a" if tool == "ours" else "unsupported"
                    cell.note = "exit %d: %s" % (run.code, run.error)
                elif round_number == 0:
                    problem = check_tree(dest, expected[key])
                    if problem:
                        cell.status, cell.note = "wrong", problem
                if cell.status is None:
                    cell.add(run)
                    if key not in references and tool != "cp":
                        references[key] = os.path.join(work, "reference-" + key)
                        shutil.rmtree(references[key], ignore_errors=True)
                        os.rename(dest, references[key])
                shutil.rmtree(dest, ignore_errors=True)
    for folder in references.values():
        shutil.rmtree(folder, ignore_errors=True)
    return cells, expected


def extraction_table(cells, expected, args):
    lines = [
        "## Whole extractions to disk (median of %d rounds, seconds)" % args.rounds,
        "",
        "Ratio = fastest peer's time / our time (above 1: we are faster). Peers: 7z x, bsdtar "
        "-xf, Python zipfile; cp copies the extracted tree (the floor, not a peer). Peak RSS "
        "in MB.",
        "",
        "| workload | MB | files | ours | 7z | bsdtar | zipfile | cp floor | fastest peer | "
        "ratio | ours MB/s | RSS ours | RSS 7z | RSS bsdtar | RSS zipfile |",
        "|---|--:|--:|--:|--:|--:|--:|--:|---|--:|--:|--:|--:|--:|--:|",
    ]
    notes = []
    for key, title, _, _ in WORKLOADS:
        row = cells[key]
        size = tree_size(expected[key])
        peers = [(row[p].median(), p) for p in PEERS if row[p].ok()]
        fastest = min(peers) if peers else None
        ours = row["ours"].median()
        ratio = "%.2f" % (fastest[0] / ours) if fastest and ours else "n/a"
        speed = "%.0f" % (size / 1e6 / ours) if ours else "n/a"
        lines.append("| %s | %.0f | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s "
                     "| %s |" % (title, size / 1e6, len(expected[key]), row["ours"].text(),
                                 row["7z"].text(), row["bsdtar"].text(), row["zipfile"].text(),
                                 row["cp"].text(), fastest[1] if fastest else "none", ratio,
                                 speed, row["ours"].rss(), row["7z"].rss(),
                                 row["bsdtar"].rss(), row["zipfile"].rss()))
        for tool, cell in row.items():
            if cell.note:
                notes.append("- %s / %s: %s (%s)" % (title, tool, cell.status, cell.note))
    if notes:
        lines += ["", "Notes:"] + notes
    return lines


def in_memory_sections(args):
    lines = ["", "## In memory: inflate and CRC-32 beside zlib and libdeflate", ""]
    inflate_bench = os.path.join(BUILD, "bench", "inflate_bench")
    if os.access(inflate_bench, os.X_OK):
        log("inflate_bench %d MB" % args.inflate_mb)
        result, problem = run_bounded([inflate_bench, str(args.inflate_mb)], args.timeout * 4)
        if result:
            lines += ["bench/inflate_bench %d (best batch of 30 rounds; MB/s of output):" %
                      args.inflate_mb, "", "```"] + result.stdout.rstrip().splitlines() + ["```"]
        if problem:
            lines.append("- inflate_bench failed: " + problem)
    else:
        lines.append("- inflate_bench: skipped (not built)")
    crc_bench = os.path.join(BUILD, "bench", "crc_bench")
    lines.append("")
    if os.access(crc_bench, os.X_OK):
        log("crc_bench")
        result, problem = run_bounded([crc_bench], args.timeout * 4)
        if result:
            lines += ["bench/crc_bench:", "", "```"] + result.stdout.rstrip().splitlines() + [
                "```"]
        if problem:
            lines.append("- crc_bench failed: " + problem)
    else:
        lines.append("- crc_bench: skipped (no crc_bench target in this tree yet)")
    win_crc_bench = os.path.join(WIN_BUILD, "bench", "crc_bench.exe")
    lines.append("")
    if args.no_wine:
        lines.append("- crc_bench.exe under Wine: skipped (--no-wine)")
    elif os.path.exists(win_crc_bench) and shutil.which("wine"):
        log("crc_bench.exe under Wine")
        result, problem = run_bounded(["wine", win_crc_bench], args.wine_timeout,
                                      env=wine_environment(os.environ.get("DISPLAY", "")))
        if result:
            lines += ["build-win/bench/crc_bench.exe under Wine (the 32-bit build's code; no "
                      "libdeflate for mingw, compare with the native libdeflate line):", "",
                      "```"] + result.stdout.rstrip().splitlines() + ["```"]
        if problem:
            lines.append("- crc_bench.exe under Wine failed: " + problem)
    else:
        lines.append("- crc_bench.exe under Wine: skipped (not built or no wine)")
    return lines


def callgrind_count(probe, mode, who, path, megabytes, work):
    out = os.path.join(work, "callgrind.out")
    result, problem = run_bounded(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
         "--toggle-collect=kestov_measured_run", probe, mode, who, path, str(megabytes)], 900)
    if problem:
        log("callgrind %s %s: %s" % (mode, who, problem))
        return None
    size = int(result.stdout.split()[-1])
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1]) / size
    return None


def callgrind_section(args, corpus, work):
    lines = ["", "## Callgrind instructions per byte (fixed slices)", ""]
    probe = os.path.join(BUILD, "bench", "slice_probe")
    if not shutil.which("valgrind"):
        return lines + ["- skipped: valgrind is not installed"]
    if not os.access(probe, os.X_OK):
        return lines + ["- skipped: slice_probe is not built"]
    megabytes = min(20, args.size * 0.95)
    lines += [
        "First %g MiB of the corpus data; inflate of a raw zlib level 6 stream (bytes of "
        "output), CRC-32 over the slice. Counted: the one measured call, inclusive." % megabytes,
        "",
        "| slice | ours | zlib | libdeflate | ours / libdeflate (instructions) |",
        "|---|--:|--:|--:|--:|",
    ]
    for mode, sample, file_name in (("inflate", "text", "text.txt"),
                                    ("inflate", "binary", "binary.bin"),
                                    ("crc", "text", "text.txt")):
        log("callgrind %s %s" % (mode, sample))
        counts = [callgrind_count(probe, mode, who, os.path.join(corpus, file_name), megabytes,
                                  work) for who in ("ours", "zlib", "libdeflate")]
        shown = ["%.2f" % c if c else "failed" for c in counts]
        ratio = "%.2f" % (counts[0] / counts[2]) if counts[0] and counts[2] else "n/a"
        lines.append("| %s %s | %s | %s | %s | %s |" % (
            "inflate" if mode == "inflate" else "CRC-32", sample, *shown, ratio))
    return lines


def wine_environment(display):
    env = dict(os.environ, WINEPREFIX=os.path.join(WIN_BUILD, "wineprefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d",
               DISPLAY=display)
    return env


def sfx_file(corpus, archive_name):
    """The module with the archive appended (rebuilt when the module is newer)."""
    import wine_harness
    exe = os.path.join(corpus, archive_name.replace(".zip", "-sfx.exe"))
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(MODULE):
        wine_harness.make_sfx(MODULE, os.path.join(corpus, archive_name), exe + ".part")
        os.replace(exe + ".part", exe)
    return exe


def wine_section(args, corpus, work):
    lines = ["", "## Under Wine: the Windows driver and the module (silent) beside the native "
             "driver (median of %d rounds, seconds)" % args.wine_rounds, ""]
    if args.no_wine:
        return lines + ["- skipped (--no-wine)"]
    if not shutil.which("wine") or not shutil.which("Xvfb"):
        return lines + ["- skipped: wine or Xvfb is not installed"]
    missing = [p for p in (WIN_DRIVER, MODULE) if not os.path.exists(p)]
    if missing:
        return lines + ["- skipped: not built: " + ", ".join(missing)]
    import wine_harness
    display = wine_harness.Display()
    env = None
    try:
        env = wine_environment(display.name)
        if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
            log("creating the Wine prefix")
            _, problem = run_bounded(["sh", "-c", "wineboot -i; wineserver -w"], 300, env=env)
            if problem:
                return lines + ["- skipped: the Wine prefix could not be made (%s)" % problem]
        # Keeps the prefix's server up between runs (it ends by itself a minute after the last
        # one), so no run pays for its start; when one is running already, that one serves.
        run_bounded(["wineserver", "-p", "60"], 60, env=env)
        w = wine_harness.win_path
        tools = ["native", "windows driver", "module -s1"]
        cells = {k: {t: Cell() for t in tools} for k in WINE_WORKLOADS}
        archives = {w_[0]: w_[2] for w_ in WORKLOADS}
        expected = {k: manifest(os.path.join(corpus, archives[k])) for k in WINE_WORKLOADS}
        sfx = {k: sfx_file(corpus, archives[k]) for k in WINE_WORKLOADS}
        # One untimed start, so the first timed run finds Wine's files in the cache.
        run_timed(["wine", WIN_DRIVER, "--help"], 120, env=env)
        for round_number in range(args.wine_rounds):
            log("Wine round %d of %d" % (round_number + 1, args.wine_rounds))
            for key in WINE_WORKLOADS:
                archive = os.path.join(corpus, archives[key])
                for tool in tools:
                    cell = cells[key][tool]
                    if cell.status is not None:
                        continue
                    dest = os.path.join(work, "wine-" + tool.split()[0])
                    if tool == "native":
                        command, timeout = [OURS, archive, dest], args.timeout
                    elif tool == "windows driver":
                        command, timeout = ["wine", WIN_DRIVER, w(archive), w(dest)], \
                            args.wine_timeout
                    else:
                        command, timeout = ["wine", sfx[key], "-s1", "-d" + w(dest)], \
                            args.wine_timeout
                    fresh(dest)
                    os.sync()
                    run = run_timed(command, timeout, env=env)
                    if run.timed_out:
                        cell.status, cell.note = "timeout", "over %d s" % timeout
                    elif run.code != 0:
                        cell.status, cell.note = "failed", "exit %d: %s" % (run.code, run.error)
                    elif round_number == 0:
                        problem = check_tree(dest, expected[key])
                        if problem:
                            cell.status, cell.note = "wrong", problem
                    if cell.status is None:
                        cell.add(run)
                    shutil.rmtree(dest, ignore_errors=True)
    finally:
        # The server kept up for the runs can outlive them (the prefix's device services hold
        # it), and a later "wineserver -w" on the prefix, as the tests' set-up does, would
        # wait for it: it is ended with the runs.
        if env is not None:
            run_bounded(["wineserver", "-k"], 30, env=env)
        display.close()
    lines += [
        "Peak RSS under Wine is that of the Wine process, Wine's own libraries included.",
        "",
        "| workload | files | native | Windows driver | module -s1 | driver / native | "
        "module / driver | RSS native | RSS driver | RSS module |",
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|",
    ]
    notes = []
    titles = {w_[0]: w_[1] for w_ in WORKLOADS}
    for key in WINE_WORKLOADS:
        row = cells[key]
        native, driver, module = (row[t].median() for t in tools)
        lines.append("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            titles[key], len(expected[key]), row["native"].text(), row["windows driver"].text(),
            row["module -s1"].text(), "%.2f" % (driver / native) if driver and native else "n/a",
            "%.2f" % (module / driver) if module and driver else "n/a", row["native"].rss(),
            row["windows driver"].rss(), row["module -s1"].rss()))
        for tool, cell in row.items():
            if cell.note:
                notes.append("- %s / %s: %s (%s)" % (titles[key], tool, cell.status, cell.note))
    if notes:
        lines += ["", "Notes:"] + notes
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=200, help="MB per workload (default 200)")
    parser.add_argument("--rounds", type=int, default=5, help="native rounds (default 5)")
    parser.add_argument("--wine-rounds", type=int, default=3, help="Wine rounds (default 3)")
    parser.add_argument("--timeout", type=int, default=300, help="s per native run")
    parser.add_argument("--wine-timeout", type=int, default=900, help="s per Wine run")
    parser.add_argument("--inflate-mb", type=int, default=32, help="inflate_bench sample MB")
    parser.add_argument("--no-wine", action="store_true", help="leave out the Wine runs")
    parser.add_argument("--no-callgrind", action="store_true", help="leave out callgrind")
    parser.add_argument("--out", default=None, help="report file (default build-bench/"
                        "compare-SIZE.md)")
    args = parser.parse_args()
    corpus = os.path.join(BUILD, "corpus", "%dmb" % args.size)
    work = os.path.join(BUILD, "compare-work")
    out = args.out or os.path.join(BUILD, "compare-%d.md" % args.size)
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_corpus.py"), corpus,
                    str(args.size)], check=True)
    fresh(work)
    if not os.access(OURS, os.X_OK):
        sys.exit("compare: %s is not built (run bench/compare.sh)" % OURS)
    if not os.access(TIME, os.X_OK):
        sys.exit("compare: GNU time (%s, package time) is needed for peak RSS" % TIME)
    tools = {"7z": make_corpus.seven_zip(), "bsdtar": shutil.which("bsdtar")}
    skipped = ["- %s: skipped (not installed)" % name for name, path in tools.items()
               if not path]

    started = time.time()
    cells, expected = measure_extractions(args, corpus, tools, work)
    lines = ["# Kestov whole-tool comparison", "",
             "Corpus: %d MB per workload (bench/make_corpus.py, seeded), %s, %d CPUs." % (
                 args.size, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                 os.cpu_count()), ""]
    lines += skipped + ([""] if skipped else [])
    lines += extraction_table(cells, expected, args)
    lines += in_memory_sections(args)
    if args.no_callgrind:
        lines += ["", "## Callgrind instructions per byte", "", "- skipped (--no-callgrind)"]
    else:
        lines += callgrind_section(args, corpus, work)
    lines += wine_section(args, corpus, work)
    lines += ["", "Total time of the measurements: %.0f s." % (time.time() - started)]
    shutil.rmtree(work, ignore_errors=True)
    report = "\n".join(lines) + "\n"
    with open(out, "w") as f:
        f.write(report)
    print(report)
    log("written to " + out)


if __name__ == "__main__":
    main()

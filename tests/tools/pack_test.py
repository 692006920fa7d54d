#!/usr/bin/env python3
"""Scenarios of kestov-pack: the archive it writes as other readers see it, Zip64, the script
check, bad inputs, signing, and the self-extracting files it makes run under Wine.

Usage: pack_test.py --pack TOOL --module MODULE --source SOURCE_DIR --work WORK SCENARIO
TOOL is the kestov-pack to test; a .exe is run under Wine (the Wine prefix comes from
WINEPREFIX). The Wine scenarios run the self-extracting files on a private Xvfb display.
"""

import argparse
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_harness import Display, Failure, check, fresh_folder, win_path  # noqa: E402

WINE_TIMEOUT = ["timeout", "-k", "5", "300"]
# Times given to the packed files, so that the check sees them carried through exactly
# (100 ns steps, as NTFS keeps them).
BASE_TIME_NS = 1_804_000_000_123_456_700


class Pack:
    """Runs the tool under test, natively or (for a .exe) under Wine with Windows paths."""

    def __init__(self, tool, env):
        self.tool = os.path.abspath(tool)
        self.wine = tool.endswith(".exe")
        self.env = env

    def path(self, p):
        return win_path(p) if self.wine else p

    def run(self, *args, env=None):
        command = [self.tool] + list(args)
        if self.wine:
            command = WINE_TIMEOUT + ["wine"] + command
        # Files, not pipes: Wine takes seconds to start a console program whose output is a
        # pipe.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  env=env or self.env, timeout=900).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(command, code, out.read(), err.read())


def timed_copy(source, target):
    """source copied to target (fresh) with known, distinct modification times."""
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    names = sorted(os.path.relpath(os.path.join(d, f), target)
                   for d, _, files in os.walk(target) for f in files)
    for i, name in enumerate(names):
        t = BASE_TIME_NS + i * 86_400_123_456_700
        os.utime(os.path.join(target, name), ns=(t, t))
    return target


def tree(folder):
    """{relative name: (bytes, mtime in 100 ns)} of every file below folder."""
    out = {}
    for d, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(d, f)
            out[os.path.relpath(p, folder).replace(os.sep, "/")] = (
                open(p, "rb").read(), os.stat(p).st_mtime_ns // 100)
    return out


def ntfs_mtime(extra):
    """The modification time (100 ns since 1601) in an NTFS extra field, or None."""
    i = 0
    while i + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, i)
        if tag == 0x000A and size >= 32:
            return struct.unpack_from("<Q", extra, i + 12)[0]
        i += 4 + size
    return None


def unix_to_ntfs(ns):
    return ns // 100 + 116444736000000000


def check_readers(exe, source_tree, comment):
    """Python's zipfile and 7z read the archive part of exe: names, bytes, UTF-8 flag, times,
    comment."""
    with zipfile.ZipFile(exe) as z:
        check(z.testzip() is None, "zipfile finds a damaged entry")
        files = {i.filename: i for i in z.infolist() if not i.is_dir()}
        check(sorted(files) == sorted(source_tree),
              "zipfile names %s, expected %s" % (sorted(files), sorted(source_tree)))
        for name, (data, mtime) in source_tree.items():
            info = files[name]
            check(z.read(name) == data, "zipfile reads other bytes for " + name)
            check(info.flag_bits & 0x800, name + " lacks the UTF-8 flag")
            check(ntfs_mtime(info.extra) == unix_to_ntfs(mtime * 100),
                  "NTFS time of %s is %s, expected %s" % (
                      name, ntfs_mtime(info.extra), unix_to_ntfs(mtime * 100)))
        check(z.comment == comment, "the archive comment is not the script")
    listing = subprocess.run(["7zz", "t", exe], capture_output=True, text=True)
    check(listing.returncode == 0 and "Everything is Ok" in listing.stdout,
          "7z does not test the archive as good:\n" + listing.stdout + listing.stderr)


# ---- Scenarios ----

def scenario_readers(pack, args):
    """The demo packed from a folder, and an existing archive (with a non-ASCII name) packed
    with --zip: zipfile and 7z read both, with the names, bytes, times and the script."""
    work = fresh_folder(os.path.join(args.work, "readers"))
    app = timed_copy(os.path.join(args.source, "examples", "demo", "app"),
                     os.path.join(work, "app"))
    script = os.path.join(args.source, "examples", "demo", "setup.txt")
    exe = os.path.join(work, "demo.exe")
    r = pack.run("--module", pack.path(args.module), "--script", pack.path(script),
                 "--out", pack.path(exe), "--quiet", pack.path(app))
    check(r.returncode == 0, "packing failed: %s" % r.stderr.decode())
    check_readers(exe, tree(app), open(script, "rb").read())

    archive = os.path.join(work, "existing.zip")
    names = {"R\u00e9sum\u00e9.txt": b"caf\xc3\xa9 " * 300, "sub/data.bin": os.urandom(5000)}
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in names.items():
            z.writestr(zipfile.ZipInfo(name, (2027, 3, 4, 5, 6, 8)), data)
        z.comment = b"Title=kept"
    out = os.path.join(work, "from-zip.exe")
    r = pack.run("--module", pack.path(args.module), "--zip", pack.path(archive), "--out",
                 pack.path(out), "--quiet")
    check(r.returncode == 0, "packing --zip failed: %s" % r.stderr.decode())
    with zipfile.ZipFile(out) as z:
        check({n: z.read(n) for n in z.namelist()} == names, "--zip changed the entries")
        check(z.comment == b"Title=kept", "--zip without --script lost the comment")
    check(subprocess.run(["7zz", "t", out], capture_output=True).returncode == 0,
          "7z does not read the --zip result")


def scenario_methods(pack, args):
    """Each --method on one payload: zipfile, 7z and bsdtar read the entries back byte for byte,
    with the methods chosen as asked (what does not compress stored); auto is no larger than
    either method alone (give or take its margin); an entry too large to compress whole is
    streamed as LZMA; entries around the size of LZMA's 9-byte header are stored."""
    work = fresh_folder(os.path.join(args.work, "methods"))
    incompressible = {"random.bin": os.urandom(100000), "empty.txt": b""}
    for size in (1, 2, 8, 9, 10, 16):
        incompressible["tiny/%d.txt" % size] = b"x" * size
    files = dict(incompressible)
    for name in ("inflate.cpp", "lzma.cpp", "input.cpp", "crc32.cpp"):
        files["codec/" + name] = open(os.path.join(args.source, "codec", name), "rb").read()
    files["docs/architecture.md"] = open(os.path.join(args.source, "docs", "architecture.md"),
                                         "rb").read()
    files["numbers.txt"] = b"".join(b"%d %d\n" % (i, i * i % 1000) for i in range(40000))
    app = fresh_folder(os.path.join(work, "app"), files)
    sizes = {}
    for method in ("deflate", "lzma", "store", "auto"):
        exe = os.path.join(work, method + ".exe")
        r = pack.run("--module", pack.path(args.module), "--out", pack.path(exe), "--quiet",
                     "--method", method, pack.path(app))
        check(r.returncode == 0, "packing with %s failed: %s" % (method, r.stderr.decode()))
        check_readers(exe, tree(app), b"")
        out = fresh_folder(os.path.join(work, method + "-bsdtar"))
        b = subprocess.run(["bsdtar", "-xf", exe, "-C", out], capture_output=True)
        contents = {n: d for n, (d, _) in tree(out).items()}
        check(b.returncode == 0 and contents == {n: d for n, (d, _) in tree(app).items()},
              "bsdtar reads other bytes from the %s archive: %s" % (method, b.stderr))
        with zipfile.ZipFile(exe) as z:
            used = {i.filename: i.compress_type for i in z.infolist() if not i.is_dir()}
        check(all(used[n] == 0 for n in incompressible),
              "%s did not store what does not compress: %s" % (method, used))
        packed = {n: t for n, t in used.items() if n not in incompressible}
        expected = {"deflate": {8}, "lzma": {14}, "store": {0}}.get(method)
        if expected:
            check(set(packed.values()) == expected, "%s wrote methods %s" % (method, used))
        else:
            check(14 in packed.values(), "auto wrote no LZMA entry: %s" % used)
        sizes[method] = os.path.getsize(exe)
    check(sizes["lzma"] < sizes["deflate"] < sizes["store"], "sizes %s" % sizes)
    check(sizes["auto"] <= sizes["lzma"] * 1.01 and sizes["auto"] < sizes["deflate"],
          "auto is larger than it should be: %s" % sizes)

    big = fresh_folder(os.path.join(work, "big"),
                       {"big.txt": b"".join(b"line %d\n" % (i % 5000) for i in range(9000000))})
    exe = os.path.join(work, "big.exe")
    r = pack.run("--module", pack.path(args.module), "--out", pack.path(exe), "--quiet",
                 "--method", "auto", "--level", "1", pack.path(big))
    check(r.returncode == 0, "packing the large entry failed: %s" % r.stderr.decode())
    with zipfile.ZipFile(exe) as z:
        info = z.getinfo("big.txt")
        check(info.compress_type == 14 and info.file_size > 64 << 20,
              "the large entry is method %d, %d bytes" % (info.compress_type, info.file_size))
        check(z.read("big.txt") == open(os.path.join(big, "big.txt"), "rb").read(),
              "zipfile reads other bytes of the large entry")


def scenario_zip64(pack, args):
    """A sparse input of 2 GiB and more makes a Zip64 archive that the engine (the tool's
    read-back), zipfile and 7z read."""
    work = fresh_folder(os.path.join(args.work, "zip64"))
    try:
        big = os.path.join(work, "in", "big.bin")
        os.makedirs(os.path.dirname(big))
        size = (2 << 30) + 12345
        with open(big, "wb") as f:
            f.truncate(size)
            f.seek(size - 5)
            f.write(b"tail!")
        exe = os.path.join(work, "big.exe")
        r = pack.run("--module", pack.path(args.module), "--out", pack.path(exe), "--quiet",
                     pack.path(os.path.join(work, "in")))
        check(r.returncode == 0, "packing 2 GiB failed: %s" % r.stderr.decode())
        with zipfile.ZipFile(exe) as z:
            info = z.getinfo("big.bin")
            check(info.file_size == size, "zipfile reads the size %d" % info.file_size)
            check(any(struct.unpack_from("<H", info.extra, i)[0] == 1
                      for i in range(0, len(info.extra) - 1, 2)), "no Zip64 field")
            with z.open("big.bin") as data:
                data.seek(size - 5)
                check(data.read() == b"tail!", "the end of the big entry differs")
        check(subprocess.run(["7zz", "t", exe], capture_output=True).returncode == 0,
              "7z does not read the Zip64 archive")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def aes_salt(exe, info):
    """The salt in front of an AE-2 entry's data."""
    with open(exe, "rb") as f:
        f.seek(info.header_offset)
        local = f.read(30)
        name_length, extra_length = struct.unpack_from("<HH", local, 26)
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(16)


def scenario_encrypted(pack, args):
    """--password with a folder encrypts every file with AES-256 (AE-2, a salt of its own per
    entry, in every pack): 7z and the module's engine (kestov-extract) extract the same tree
    with the password and refuse a wrong one; a password other readers could take otherwise
    is refused."""
    work = fresh_folder(os.path.join(args.work, "encrypted"))
    app = fresh_folder(os.path.join(work, "app"), {
        "noise.bin": os.urandom(200_000), "tables/tides.txt": b"12:04 3.1 m\n" * 5000,
        "empty.txt": b"", "sub/readme.txt": b"read me"})
    password = "Harbour Tides 2027!"
    exe = os.path.join(work, "secret.exe")
    r = pack.run("--module", pack.path(args.module), "--out", pack.path(exe), "--quiet",
                 "--password", password, pack.path(app))
    check(r.returncode == 0, "packing with --password failed: %s" % r.stderr.decode())
    with zipfile.ZipFile(exe) as z:
        files = [i for i in z.infolist() if not i.is_dir()]
        check(all(i.flag_bits & 1 and i.compress_type == 99 and i.CRC == 0 for i in files),
              "not every file is an AE-2 entry")
        check(any(b"\x01\x99\x07\x00\x02\x00AE\x03\x08\x00" in i.extra for i in files),
              "no AES-256 Deflate entry")
        salts = [aes_salt(exe, i) for i in files]
    check(len(set(salts)) == len(salts), "entries share a salt")
    again = os.path.join(work, "again.exe")
    r = pack.run("--module", pack.path(args.module), "--out", pack.path(again), "--quiet",
                 "--password", password, pack.path(app))
    with zipfile.ZipFile(again) as z:
        check(not set(salts) & {aes_salt(again, i) for i in z.infolist() if not i.is_dir()},
              "a second pack repeats a salt")

    target = os.path.join(work, "7z")
    r = subprocess.run(["7zz", "x", "-p" + password, "-o" + target, exe], capture_output=True)
    check(r.returncode == 0, "7z does not extract it: %s" % r.stdout.decode())
    check(tree(target).keys() == tree(app).keys() and all(
        tree(target)[n][0] == d for n, (d, _) in tree(app).items()), "7z extracts other files")
    r = subprocess.run(["7zz", "t", "-pwrong", exe], capture_output=True)
    check(r.returncode != 0, "7z takes a wrong password")

    extract = os.path.join(os.path.dirname(os.path.abspath(pack.tool)), "..", "kestov-extract",
                           "kestov-extract" + (".exe" if pack.wine else ""))
    engine = Pack(extract, pack.env)
    target = os.path.join(work, "engine")
    r = engine.run(pack.path(exe), pack.path(target), "-p", password)
    check(r.returncode == 0, "the engine does not extract it: %s %s" % (r.stdout, r.stderr))
    check({n: d for n, (d, _) in tree(target).items()} == {n: d for n, (d, _) in
                                                           tree(app).items()},
          "the engine extracts other files")
    r = engine.run(pack.path(exe), pack.path(os.path.join(work, "wrong")), "-p", "wrong")
    check(r.returncode != 0 and b"Wrong password" in r.stdout + r.stderr,
          "the engine takes a wrong password: %s" % r.stdout)

    if pack.wine:
        # The module itself, silently, with the password on its command line.
        target = os.path.join(work, "module")
        code = run_under_wine(exe, target, "-p" + password)
        check(code == 0, "the module ended with %d" % code)
        check({n: d for n, (d, _) in tree(target).items()} == {n: d for n, (d, _) in
                                                               tree(app).items()},
              "the module extracts other files")

    for bad in ("caf\u00e9", "x" * 128):
        r = pack.run("--module", pack.path(args.module), "--out",
                     pack.path(os.path.join(work, "bad.exe")), "--password", bad, pack.path(app))
        check(r.returncode == 2 and b"--password takes" in r.stderr,
              "--password %r is taken" % bad[:10])


def scenario_install(pack, args):
    """cmake --install puts the tools, the module and the guide into a prefix, and the installed
    packer makes an installer that the installed kestov-extract extracts; CPack makes a .tar.gz
    and a .deb with the same files."""
    check(not pack.wine, "the install scenario runs in the native tree")
    build = os.path.dirname(os.path.dirname(os.path.dirname(pack.tool)))
    work = fresh_folder(os.path.join(args.work, "install"))
    prefix = os.path.join(work, "prefix")
    r = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True)
    check(r.returncode == 0, "cmake --install failed: %s" % r.stderr.decode())
    wanted = ["bin/kestov-pack", "bin/kestov-messages", "bin/kestov-extract",
              "share/kestov-sfx/kestov-sfx.exe", "share/kestov-sfx/messages.txt",
              "share/kestov-sfx/dialogs.rc", "share/doc/kestov-sfx/guide.md",
              "share/doc/kestov-sfx/examples/demo/setup.txt"]
    for name in wanted:
        check(os.path.isfile(os.path.join(prefix, name)), name + " is not installed")
    installed = Pack(os.path.join(prefix, "bin", "kestov-pack"), pack.env)
    r = installed.run("--version")
    check(r.returncode == 0 and r.stdout.startswith(b"kestov-pack 1."), "--version: %s" % r.stdout)
    module = os.path.join(prefix, "share", "kestov-sfx", "kestov-sfx.exe")
    version, version_line = r.stdout.split()[1].decode(), r.stdout
    check(("Kestov SFX module " + version + ",").encode("utf-16-le") in open(module, "rb").read(),
          "the installed module does not carry the packer's version " + version)
    demo = os.path.join(prefix, "share", "doc", "kestov-sfx", "examples", "demo")
    exe = os.path.join(work, "demo.exe")
    r = installed.run("--module", module, "--script", os.path.join(demo, "setup.txt"), "--out", exe,
                      "--quiet", os.path.join(demo, "app"))
    check(r.returncode == 0, "the installed packer failed: %s" % r.stderr.decode())
    target = os.path.join(work, "extracted")
    r = subprocess.run([os.path.join(prefix, "bin", "kestov-extract"), exe, target],
                       capture_output=True)
    check(r.returncode == 0, "the installed kestov-extract failed: %s" % r.stdout.decode())
    check({n: d for n, (d, _) in tree(target).items()} ==
          {n: d for n, (d, _) in tree(os.path.join(demo, "app")).items()},
          "the installer extracts other files")

    packages = os.path.join(work, "packages")
    r = subprocess.run(["cpack", "-G", "TGZ;DEB", "-B", packages, "--config",
                        os.path.join(build, "CPackConfig.cmake")], capture_output=True)
    check(r.returncode == 0, "cpack failed: %s %s" % (r.stdout.decode(), r.stderr.decode()))
    debs = [f for f in os.listdir(packages) if f.endswith(".deb")]
    tars = [f for f in os.listdir(packages) if f.endswith(".tar.gz")]
    check(len(debs) == 1 and len(tars) == 1, "cpack made %s" % os.listdir(packages))
    listing = subprocess.run(["dpkg-deb", "-c", os.path.join(packages, debs[0])],
                             capture_output=True, text=True).stdout
    print(listing)
    for name in wanted:
        check("./usr/" + name in listing, name + " is not in the .deb")
    r = subprocess.run(["dpkg-deb", "-f", os.path.join(packages, debs[0]), "Depends", "Version"],
                       capture_output=True, text=True)
    # Every library the packer links is a dependency (liblzma where it was built with it).
    wanted_depends = ["libdeflate0", "zlib1g"] + (["liblzma5"] if b"liblzma" in version_line
                                                  else [])
    check(all(d in r.stdout for d in wanted_depends) and "1.0.0" in r.stdout,
          "the .deb's fields: " + r.stdout)


def scenario_levels(pack, args):
    """--level 0 stores every entry; higher levels give no larger archives, every one read back
    the same by zipfile; a level out of range is refused."""
    work = fresh_folder(os.path.join(args.work, "levels"))
    source = os.path.join(args.source, "docs")
    sizes = []
    for level in (["-0"], ["-1"], ["-6"], ["--level", "9"], ["--level", "12"]):
        out = os.path.join(work, "level%s.exe" % level[-1].lstrip("-"))
        r = pack.run("--module", pack.path(args.module), "--out", pack.path(out), "--quiet",
                     *level, pack.path(source))
        check(r.returncode == 0, "packing with %s failed: %s" % (level, r.stderr.decode()))
        with zipfile.ZipFile(out) as z:
            check(z.testzip() is None, "zipfile finds a damaged entry with %s" % level)
            methods = {i.compress_type for i in z.infolist() if not i.is_dir()}
            check(methods == {0} if level == ["-0"] else 8 in methods,
                  "%s gives the methods %s" % (level, methods))
        sizes.append(os.path.getsize(out))
    check(sizes == sorted(sizes, reverse=True), "sizes by level: %s" % sizes)
    r = pack.run("--module", pack.path(args.module), "--out", pack.path(os.path.join(work, "x.exe")),
                 "--level", "13", pack.path(source))
    check(r.returncode == 2 and b"--level takes" in r.stderr, "--level 13 is taken")


def scenario_reproducible(pack, args):
    """Under SOURCE_DATE_EPOCH two packs of two fresh copies of a tree (made a moment apart, so
    every file and folder time differs) are byte-identical; times after the epoch become it,
    earlier ones stay, and the access and creation times are the modification time."""
    work = fresh_folder(os.path.join(args.work, "reproducible"))
    source = os.path.join(args.source, "examples", "demo", "app")
    epoch = 1_780_000_000
    old = (epoch - 86_400 * 400) * 1_000_000_000 + 123_456_700
    outputs = []
    for copy in ("one", "two"):
        tree_copy = os.path.join(work, copy)
        shutil.copytree(source, tree_copy, copy_function=shutil.copyfile)
        os.makedirs(os.path.join(tree_copy, "empty folder"))
        first = sorted(os.listdir(tree_copy))[0]
        os.utime(os.path.join(tree_copy, first), ns=(old, old))
        out = os.path.join(work, copy + ".exe")
        env = dict(pack.env, SOURCE_DATE_EPOCH=str(epoch))
        r = pack.run("--module", pack.path(args.module), "--script",
                     pack.path(os.path.join(args.source, "examples", "demo", "setup.txt")),
                     "--out", pack.path(out), "--quiet", pack.path(tree_copy), env=env)
        check(r.returncode == 0, "packing failed: %s" % r.stderr.decode())
        outputs.append(open(out, "rb").read())
        time.sleep(1.1)
    check(outputs[0] == outputs[1], "two packs of the same tree differ")
    with zipfile.ZipFile(os.path.join(work, "one.exe")) as z:
        for info in z.infolist():
            i = 0
            while i + 4 <= len(info.extra):
                tag, size = struct.unpack_from("<HH", info.extra, i)
                if tag == 0x000A:
                    m, a, c = struct.unpack_from("<QQQ", info.extra, i + 12)
                    want = unix_to_ntfs(old) if info.filename == first else \
                        unix_to_ntfs(epoch * 1_000_000_000)
                    check(m == a == c == want, "%s has the times %s, expected %d" % (
                        info.filename, (m, a, c), want))
                i += 4 + size
    r = pack.run("--module", pack.path(args.module), "--out",
                 pack.path(os.path.join(work, "bad.exe")), pack.path(os.path.join(work, "one")),
                 env=dict(pack.env, SOURCE_DATE_EPOCH="yesterday"))
    check(r.returncode == 2 and b"SOURCE_DATE_EPOCH" in r.stderr, "a bad SOURCE_DATE_EPOCH passes")


CLEAN = """; a clean script
Title=Harbour Tides Setup
Path=%ProgramFiles%\\Harbour Tides
Silent=1
Overwrite=1
Text
{
Welcome.
}
License=Licence
{
Free to use.
}
Setup=README.txt
Shortcut=D, index.html, , Harbour Tides, Harbour Tides
"""

# (name, script, expected findings as (line, "error"|"warning", words in the message))
CHECK_CASES = [
    ("misspelt command", "Title=x\nSetupCod\n", [(2, "error", "did you mean SetupCode")]),
    ("blank before =", "Path = C:\\App\n", [(1, "error", "blank between Path and")]),
    ("blank before command", "Overwrite=1\n Silent=1\n",
     [(2, "error", "blank before the command Silent")]),
    ("unknown command", "Titel=x\nColour=red\n",
     [(1, "error", "did you mean Title"), (2, "error", "unknown command \"Colour\"")]),
    ("bad Silent value", "Silent=yes\nOverwrite=1\n", [(1, "error", "Silent takes 0, 1 or 2")]),
    ("bad Overwrite value", "Overwrite=3\n", [(1, "error", "Overwrite takes 0")]),
    ("bad Update value", "Update=x\n", [(1, "error", "Update takes U")]),
    ("unclosed block", "Title=x\nText\n{\nHello\n", [(2, "warning", "no closing \"}\"")]),
    ("command-shaped line in a block", "License=L\n{\nRead this.\nTitle=Oops\n}\n", []),
    ("CR CR LF line ends", "Title=x\r\r\nPath=Tides\r\r\n", []),
    ("shortcut kind spelt out", "Shortcut=Start Menu, index.html, Tides, , Tides\n",
     [(1, "error", "the kind \"Start Menu\"")]),
    ("empty license", "Title=x\nLicense=L\n", [(2, "error", "License has no text")]),
    ("CR-only line ends", "Title=x\rPath=C:\\A\r",
     [(1, "error", "carriage return alone"), (2, "error", "\"ath\" (did you mean Path?)")]),
    ("comment too long", "License=L\n{\n" + ("x" * 70 + "\n") * 500 + "}\nText\n{\n" +
     ("z" * 70 + "\n") * 500 + "}\n", [(0, "error", "at most 65513")]),
    ("setup by its name without .exe", "Setup=install /q\n", []),
    ("setup not in archive", "Setup=setup.exe /s\n",
     [(1, "error", "Setup names setup.exe, which is not in the archive")]),
    ("presetup not in archive", "Presetup=\"tools\\prep.exe\" -q\n",
     [(1, "error", "Presetup names tools\\prep.exe")]),
    ("shortcut not in archive", "Shortcut=P, bin\\app.exe -x, App, , App\n",
     [(1, "error", "Shortcut names bin\\app.exe")]),
    ("silent without overwrite", "Silent=1\n", [(1, "warning", "without an Overwrite line")]),
    ("clean", CLEAN, []),
]


def parse_findings(output, source):
    found = []
    for line in output.splitlines():
        if not line.startswith(source + ":"):
            continue
        rest = line[len(source) + 1:].lstrip()
        parts = rest.split(": ", 2)
        if parts[0].isdigit() and len(parts) == 3:
            found.append((int(parts[0]), parts[1], parts[2]))
        elif parts[0] in ("error", "warning"):
            found.append((0, parts[0], ": ".join(parts[1:])))
    return found


def scenario_check(pack, args):
    """--check names each mistake and its line, says nothing else, and exits 2 for errors, 1
    for warnings with --strict, 0 for a clean script; the clean script gives no finding."""
    work = fresh_folder(os.path.join(args.work, "check"))
    app = fresh_folder(os.path.join(work, "app"),
                       {"README.txt": b"read me", "index.html": b"<p>x</p>",
                        "install.exe": b"MZ"})
    failures = []
    for name, script, expected in CHECK_CASES:
        path = os.path.join(work, "setup.txt")
        with open(path, "w", newline="") as f:
            f.write(script)
        source = pack.path(path)
        for strict in (False, True):
            r = pack.run("--check", source, *(["--strict"] if strict else []), pack.path(app))
            out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
            found = parse_findings(out, source)
            got = [(line, kind) for line, kind, _ in found]
            want = [(line, kind) for line, kind, _ in expected]
            words_ok = all(w in text for (_, _, w), (_, _, text) in zip(expected, found))
            has_error = any(k == "error" for _, k, _ in expected)
            has_warning = any(k == "warning" for _, k, _ in expected)
            code = 2 if has_error else (1 if strict and has_warning else 0)
            if got != want or not words_ok or r.returncode != code:
                failures.append("%s%s: exit %d (want %d), findings %s, want %s\n%s" % (
                    name, " --strict" if strict else "", r.returncode, code, found, expected,
                    out + r.stderr.decode()))
            if not expected and "no mistakes found" not in out:
                failures.append(name + ": a clean script is not called clean\n" + out)
    # What the module will do, phase by phase.
    plan_script = ("Silent=1\nOverwrite=2\nPath=Tides\nTempMode=Go on?,Tides\n"
                   "Presetup=prep.exe\nDelete=*.old\nShortcut=P, index.html, Tides, , Tides\n"
                   "Setup=README.txt\nSetupCode\nLicense=L\n{\nok\n}\n")
    path = os.path.join(work, "plan.txt")
    open(path, "w").write(plan_script)
    fill_app = fresh_folder(os.path.join(work, "plan-app"), {
        "prep.exe": b"MZ", "index.html": b"x", "README.txt": b"r"})
    r = pack.run("--check", pack.path(path), pack.path(fill_app))
    out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    for line in ["load: silent mode 1: no window unless errors occur",
                 'start dialog: destination folder "Tides"',
                 "license: not shown in silent mode 1",
                 'prepare: extracts into a new temporary folder, removed at the end; asks first: '
                 '"Go on?,Tides"',
                 'presetup: runs "prep.exe", waits for it',
                 'delete: deletes "*.old" in the destination folder',
                 "delete: existing files are kept without asking",
                 'shortcut: shortcut "Tides" on the start menu programs in Tides to "index.html"',
                 'setup: runs "README.txt", waits for it, its exit code + 1000 becomes the module\'s']:
        if line not in out:
            failures.append("the plan lacks %r:\n%s" % (line, out))
    check(not failures, "\n".join(failures))


def scenario_bad_inputs(pack, args):
    """Every bad input: one line on stderr, a non-zero exit, and no output file left."""
    work = fresh_folder(os.path.join(args.work, "bad"))
    app = fresh_folder(os.path.join(work, "app"), {"a.txt": b"a" * 1000})
    script = os.path.join(work, "setup.txt")
    open(script, "w").write("Title=ok\n")
    not_pe = os.path.join(work, "notes.exe")
    open(not_pe, "wb").write(b"this is not a program" * 10)
    long_script = os.path.join(work, "long.txt")
    open(long_script, "w").write("License=L\n{\n" + ("y" * 80 + "\n") * 900 + "}\n")
    foreign = os.path.join(work, "foreign.txt")
    open(foreign, "w", encoding="utf-8").write("Title=\u65e5\u672c\u8a9e\n")
    mistaken = os.path.join(work, "mistaken.txt")
    open(mistaken, "w").write("SetupCod\n")
    packed = os.path.join(work, "packed.exe")
    shutil.copy(args.module, packed)
    with zipfile.ZipFile(packed, "a") as z:
        z.writestr("x.txt", "x")
    # A Windows program that is not the module, and the module marked with another format.
    other_program = os.path.join(os.path.dirname(args.module), "..", "tools", "kestov-extract",
                                 "kestov-extract.exe")
    other_format = os.path.join(work, "format7.exe")
    module_bytes = open(args.module, "rb").read()
    marker = ", archive format 1".encode("utf-16-le")
    check(marker in module_bytes, "the module carries no marker")
    open(other_format, "wb").write(module_bytes.replace(marker, marker[:-2] + "7".encode("utf-16-le")))
    unreadable = os.path.join(work, "locked")
    fresh_folder(unreadable, {"secret.txt": b"s"})
    os.chmod(os.path.join(unreadable, "secret.txt"), 0)
    # Names that differ only in letter case, and names the module would have to map.
    same_but_case = fresh_folder(os.path.join(work, "case"), {
        "Readme.TXT": b"1", "readme.txt": b"2", "Docs/a.txt": b"a", "docs/b.txt": b"b"})
    mapped = {}
    for label, name in (("device name with an extension", "aux.c"),
                        ("device name", "sub/CON"), ("trailing dot", "notes.")):
        mapped[label] = fresh_folder(os.path.join(work, "mapped-" + label.replace(" ", "-")),
                                     {name: b"x", "fine.txt": b"y"})
    growing = os.path.join(work, "growing")
    fresh_folder(growing, {"log.bin": b"\0" * (80 << 20)})
    # The same names in an archive taken whole.
    zipped = {}
    for label, names in (("case", ("Readme.TXT", "readme.txt")), ("mapped", ("aux.c", "fine.txt"))):
        zipped[label] = os.path.join(work, label + ".zip")
        with zipfile.ZipFile(zipped[label], "w") as z:
            for name in names:
                z.writestr(name, name)

    out = os.path.join(work, "out.exe")
    m, s = pack.path(args.module), pack.path(script)
    cases = [
        ("missing module", ["--module", pack.path(os.path.join(work, "none.exe")), "--script", s,
                            pack.path(app)], "no such file"),
        ("module not a program", ["--module", pack.path(not_pe), "--script", s, pack.path(app)],
         "not a Windows program"),
        ("module not ours", ["--module", pack.path(other_program), "--script", s,
                             pack.path(app)], "is not a Kestov SFX module"),
        ("module of another format", ["--module", pack.path(other_format), "--script", s,
                                      pack.path(app)], "packs archive format 1 only"),
        ("module already packed", ["--module", pack.path(packed), "--script", s, pack.path(app)],
         "already carries an archive"),
        ("missing input", ["--module", m, "--script", s, pack.path(os.path.join(work, "gone"))],
         "no such file or folder"),
        ("output in a missing folder",
         ["--module", m, "--script", s, pack.path(app)], "does not exist"),
        ("script too long", ["--module", m, "--script", pack.path(long_script), pack.path(app)],
         "at most 65513"),
        ("character outside the code page",
         ["--module", m, "--script", pack.path(foreign), pack.path(app)], "code page 1252"),
        ("mistake in the script",
         ["--module", m, "--script", pack.path(mistaken), pack.path(app)], "nothing was written"),
        ("missing script", ["--module", m, "--script", pack.path(os.path.join(work, "no.txt")),
                            pack.path(app)], "cannot read the script"),
        ("--sign without a key", ["--module", m, "--sign", "--cert", s, pack.path(app)],
         "needs --cert and --key"),
        ("names differing in case", ["--module", m, pack.path(same_but_case)],
         "differ only in letter case"),
        ("names differing in case in --zip", ["--module", m, "--zip", pack.path(zipped["case"])],
         "case.zip's readme.txt: their names differ only in letter case"),
        ("device name in --zip", ["--module", m, "--zip", pack.path(zipped["mapped"])],
         "would write it as _aux.c"),
        ("unknown method", ["--module", m, "--method", "bzip2", pack.path(app)],
         "--method takes deflate, lzma, store or auto"),
        ("level out of range", ["--module", m, "--level", "13", pack.path(app)], "0 to 12"),
        ("level for store", ["--module", m, "--method", "store", "--level", "5", pack.path(app)],
         "does not apply to store"),
    ]
    if not pack.wine:
        # Windows itself never lists such names.
        cases += [("device name with an extension", ["--module", m,
                                                     mapped["device name with an extension"]],
                   "would write it as _aux.c"),
                  ("device name", ["--module", m, mapped["device name"]],
                   "would write it as sub\\_CON"),
                  ("trailing dot", ["--module", m, mapped["trailing dot"]],
                   "ending in a blank or a dot")]
        # The Windows build has no LZMA compressor.
        cases.append(("lzma level 10", ["--module", m, "--method", "lzma", "--level", "10",
                                        pack.path(app)], "0 to 9"))
    if not pack.wine and os.geteuid() != 0:
        cases.append(("unreadable input", ["--module", m, pack.path(unreadable)], "cannot read"))
    if not pack.wine:
        # Reading /proc/self/mem from its start fails although it opens.
        cases.append(("read failure", ["--module", m, "/proc/self/mem"], "cannot read"))
        # /proc files report a size of 0 and then give bytes: the input is not what it was
        # when the inputs were listed.
        cases.append(("input shorter when listed",
                      ["--module", m, "/proc/self/status"], "changed while it was read"))
    failures = []
    for name, arguments, words in cases:
        target = os.path.join(work, "missing-folder", "out.exe") \
            if name == "output in a missing folder" else out
        r = pack.run(*arguments, "--out", pack.path(target))
        lines = [l for l in r.stderr.decode("utf-8", "replace").splitlines()
                 if l.strip() and not l.startswith(pack.path(mistaken) + ":")]
        leftovers = [f for f in os.listdir(work) if f.startswith("out.exe")]
        if r.returncode == 0 or len(lines) != 1 or words not in lines[0] or leftovers:
            failures.append("%s: exit %d, stderr %s, files left %s" % (
                name, r.returncode, lines, leftovers))
        for f in leftovers:
            os.remove(os.path.join(work, f))

    # A file that grows while it is read (another program writing to it).
    if not pack.wine:
        log = os.path.join(growing, "log.bin")
        stop = threading.Event()

        def append():
            with open(log, "ab") as f:
                while not stop.is_set():
                    f.write(b"more")
                    f.flush()
                    time.sleep(0.001)
        writer = threading.Thread(target=append)
        writer.start()
        try:
            time.sleep(0.05)
            r = pack.run("--module", m, "--out", pack.path(out), "--quiet", pack.path(growing))
        finally:
            stop.set()
            writer.join()
        lines = [l for l in r.stderr.decode().splitlines() if l.strip()]
        if r.returncode == 0 or len(lines) != 1 or "changed while it was read" not in lines[0] \
                or os.path.exists(out) or os.path.exists(out + ".partial"):
            failures.append("growing input: exit %d, stderr %s" % (r.returncode, lines))
    os.chmod(os.path.join(unreadable, "secret.txt"), stat.S_IRUSR | stat.S_IWUSR)
    check(not failures, "\n".join(failures))


def make_certificate(work):
    cert, key = os.path.join(work, "test-cert.pem"), os.path.join(work, "test-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Kestov SFX test publisher", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    return cert, key


class TimeStampServer:
    """An RFC 3161 time-stamp server on a local port: openssl ts answers each query with a
    certificate of its own (TimeStampServer.cert) made for time-stamping."""

    CONFIG = """[ req ]
distinguished_name = dn
[ dn ]
[ tsa_ext ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = %s
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
"""

    def __init__(self, work):
        import http.server
        folder = fresh_folder(os.path.join(work, "tsa"))
        config = os.path.join(folder, "tsa.cnf")
        open(os.path.join(folder, "serial"), "w").write("01\n")
        open(config, "w").write(self.CONFIG % os.path.join(folder, "serial"))
        self.cert, key = os.path.join(folder, "tsa-cert.pem"), os.path.join(folder, "tsa-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Kestov SFX test time stamps", "-keyout", key, "-out",
                        self.cert, "-config", config, "-extensions", "tsa_ext"],
                       check=True, capture_output=True)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory() as d:
                    open(d + "/query", "wb").write(query)
                    made = subprocess.run(
                        ["openssl", "ts", "-reply", "-config", config, "-queryfile",
                         d + "/query", "-signer", server.cert, "-inkey", key, "-out",
                         d + "/reply"], capture_output=True).returncode == 0
                    body = open(d + "/reply", "rb").read() if made else b""
                self.send_response(200 if body else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        server = self
        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.thread.join()
        self.httpd.server_close()


def signed_demo(pack, args, work):
    app = timed_copy(os.path.join(args.source, "examples", "demo", "app"),
                     os.path.join(work, "app"))
    cert, key = make_certificate(work)
    exe = os.path.join(work, "signed.exe")
    r = pack.run("--module", args.module, "--script",
                 os.path.join(args.source, "examples", "demo", "setup.txt"), "--out", exe,
                 "--sign", "--cert", cert, "--key", key, "--name", "Harbour Tides", "--quiet", app)
    check(r.returncode == 0, "packing with --sign failed: %s" % r.stderr.decode())
    return app, cert, exe


def scenario_sign(pack, args):
    """A file packed with --sign and a certificate made now verifies with osslsigncode and with
    --verify; data added behind the signature fails --verify; a missing osslsigncode is one
    clear error line."""
    work = fresh_folder(os.path.join(args.work, "sign"))
    app, cert, exe = signed_demo(pack, args, work)
    v = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe],
                       capture_output=True, text=True)
    check(v.returncode == 0 and "Signature verification: ok" in v.stdout,
          "osslsigncode verify fails:\n" + v.stdout + v.stderr)
    r = pack.run("--verify", exe, "--ca", cert)
    check(r.returncode == 0 and b"covers the archive and the script" in r.stdout,
          "--verify fails: %s %s" % (r.stdout.decode(), r.stderr.decode()))

    # Data behind the certificate table, and an end record hidden in it, are outside the
    # signature.
    for name, extra, words in (
            ("appended", b"\0" * 16, "16 bytes were added behind the signature"),
            ("hidden record", None, "end record signature"),
            ("changed byte", 0, "was changed after it was signed")):
        tampered = os.path.join(work, name.replace(" ", "-") + ".exe")
        data = bytearray(open(exe, "rb").read())
        if extra == 0:
            data[len(data) // 3] ^= 1
        elif extra is not None:
            data += extra
        else:
            pe = struct.unpack_from("<I", data, 60)[0]
            directory = pe + 24 + 96 + 4 * 8
            offset, size = struct.unpack_from("<II", data, directory)
            hidden = b"PK\x05\x06" + b"\0" * 16 + struct.pack("<H", 9) + b"Silent=1\n"
            data += hidden
            struct.pack_into("<II", data, directory, offset, size + len(hidden))
            struct.pack_into("<I", data, offset, size + len(hidden))
        open(tampered, "wb").write(data)
        r = pack.run("--verify", tampered, "--ca", cert)
        lines = r.stderr.decode().splitlines()
        check(r.returncode != 0 and len(lines) == 1 and words in lines[0],
              "--verify accepts the %s file: %s %s" % (name, r.stdout.decode(), lines))

    # Each reason --verify gives for a file that does not verify.
    for name, arguments, words in (
            ("missing file", [os.path.join(work, "none.exe")], "no such file"),
            ("unsigned file", [args.module], "is not signed"),
            ("untrusted certificate", [exe], "certificate chain does not verify")):
        r = pack.run("--verify", *arguments)
        lines = r.stderr.decode().splitlines()
        check(r.returncode == 2 and len(lines) == 1 and words in lines[0],
              "--verify of the %s: %s" % (name, lines))

    # A signature time-stamped by an RFC 3161 server (a local one, answering with openssl ts)
    # verifies with osslsigncode and with --verify, which shows the time.
    tsa = TimeStampServer(work)
    try:
        stamped = os.path.join(work, "stamped.exe")
        r = pack.run("--module", args.module, "--script",
                     os.path.join(args.source, "examples", "demo", "setup.txt"), "--out", stamped,
                     "--sign", "--cert", cert, "--key", os.path.join(work, "test-key.pem"),
                     "--timestamp", tsa.url, "--quiet", app)
        check(r.returncode == 0, "packing with --timestamp failed: %s" % r.stderr.decode())
    finally:
        tsa.close()
    trusted = os.path.join(work, "trusted.pem")
    open(trusted, "wb").write(open(cert, "rb").read() + open(tsa.cert, "rb").read())
    v = subprocess.run(["osslsigncode", "verify", "-CAfile", trusted, "-TSA-CAfile", trusted,
                        "-in", stamped], capture_output=True, text=True)
    check(v.returncode == 0 and "Timestamp Server Signature verification: ok" in v.stdout,
          "osslsigncode does not verify the time stamp:\n" + v.stdout + v.stderr)
    r = pack.run("--verify", stamped, "--ca", trusted)
    check(r.returncode == 0 and b"Timestamp time" in r.stdout,
          "--verify of the time-stamped file: %s %s" % (r.stdout.decode(), r.stderr.decode()))
    r = pack.run("--module", args.module, "--out", stamped, "--timestamp", tsa.url, app)
    check(r.returncode == 2 and b"--timestamp goes with --sign" in r.stderr,
          "--timestamp without --sign is taken")

    empty = fresh_folder(os.path.join(work, "no-tools"))
    env = dict(os.environ, PATH=empty)
    out = os.path.join(work, "unsigned.exe")
    r = pack.run("--module", args.module, "--out", out, "--sign", "--cert", cert, "--key",
                 os.path.join(work, "test-key.pem"), "--quiet", app, env=env)
    lines = r.stderr.decode().splitlines()
    check(r.returncode != 0 and len(lines) == 1 and "osslsigncode is not installed" in lines[0]
          and not os.path.exists(out), "missing osslsigncode: %s" % lines)


def run_under_wine(exe, target, *switches):
    # The Wine server of earlier console runs has no display; the module needs a server that
    # starts with one.
    subprocess.run(["wineserver", "-w"], timeout=120)
    display = Display()
    try:
        env = dict(os.environ, DISPLAY=display.name)
        env.setdefault("WINEDEBUG", "-all")
        r = subprocess.run(WINE_TIMEOUT + ["wine", exe, "-s1", "-d" + win_path(target)] +
                           list(switches), env=env,
                           capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        return r.returncode
    finally:
        display.close()


def check_extracted(app, target):
    want, got = tree(app), tree(target)
    check(sorted(got) == sorted(want), "extracted %s, expected %s" % (sorted(got), sorted(want)))
    for name, (data, mtime) in want.items():
        check(got[name][0] == data, name + " has other bytes")
        check(got[name][1] == mtime, "%s has the time %d, expected %d" % (name, got[name][1], mtime))


def scenario_wine_demo(pack, args):
    """The demo packed by the tool extracts under Wine, silently, to the same bytes, names and
    modification times."""
    work = fresh_folder(os.path.join(args.work, "wine-demo"))
    app = timed_copy(os.path.join(args.source, "examples", "demo", "app"),
                     os.path.join(work, "app"))
    exe = os.path.join(work, "demo.exe")
    r = pack.run("--module", pack.path(args.module), "--script",
                 pack.path(os.path.join(args.source, "examples", "demo", "setup.txt")),
                 "--out", pack.path(exe), "--quiet", pack.path(app))
    check(r.returncode == 0, "packing failed: %s %s" % (r.stdout.decode(), r.stderr.decode()))
    target = os.path.join(work, "installed")
    code = run_under_wine(exe, target)
    check(code == 0, "the self-extracting file ended with %d" % code)
    check_extracted(app, target)


def scenario_wine_signed(pack, args):
    """A file packed with --sign (by the native tool) extracts under Wine like an unsigned
    one."""
    check(not pack.wine, "signing needs the native tool")
    work = fresh_folder(os.path.join(args.work, "wine-signed"))
    app, _, exe = signed_demo(pack, args, work)
    target = os.path.join(work, "installed")
    code = run_under_wine(exe, target)
    check(code == 0, "the signed file ended with %d" % code)
    check_extracted(app, target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pack", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("scenario")
    args = parser.parse_args()
    args.module = os.path.abspath(args.module)
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    pack = Pack(args.pack, env)
    if pack.wine and not args.scenario.startswith("wine_"):
        # One Wine server for the scenario's many short runs, kept a few seconds past the last.
        subprocess.run(["wineserver", "-p5"], env=env, timeout=60)
    try:
        globals()["scenario_" + args.scenario](pack, args)
    except Failure as failure:
        print("FAILED %s: %s" % (args.scenario, failure))
        return 1
    print("passed " + args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())

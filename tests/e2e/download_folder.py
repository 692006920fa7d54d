#!/usr/bin/env python3
"""The module started from a folder an attacker can write to (a Downloads folder), under Wine.

planted_libraries: a marker library is planted beside the module under the name of every
library the module imports or loads at run time, one name at a time (and, in a run with a
window and in one that makes a Shortcut, under the names of the libraries that system libraries
load by name in those runs: msimg32 and OLE with what it loads), with Wine told to search
the application folder first for it (WINEDLLOVERRIDES=<name>=n,b, which is what Windows does
for a library that is not a known system library). The names come from the built module: its
import table (objdump -p) and every library name written in it, plus the libraries the common
controls load for it. A do-nothing program that imports the same known system libraries runs
first with the same plant: what it loads as well is Wine's doing (Wine's user32 and gdi32 pull
some libraries through the application folder, and Wine lets a planted copy of a known library
stand in for it, which Windows does not). Every other plant must stay unloaded, and the
extraction must work as without it. Separately, the import table may name only known system
libraries, and of those only the ones every run needs (MODULE_IMPORTS): the others are loaded on
first need.

signed: a self-extracting file signed at test time (openssl, osslsigncode) verifies and
extracts its archive with its script; the same file with a second archive placed inside its
certificate table, the signature still verifying, still extracts the signed archive and runs
the signed script, never the planted ones.

Usage: download_folder.py MODULE MARKER_DLL DO_NOTHING_EXE WORKDIR SCENARIO...
The Wine prefix comes from WINEPREFIX (the build's prefix, booted by the wine_prefix test).
"""

import io
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_harness import (WineSession, check, fresh_folder, make_sfx,  # noqa: E402
                          run_scenarios, win_path)

# Libraries the system always loads from its own folder: the entries of the KnownDLLs key
# (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs) that Windows 7 and
# Windows 10 have in common.
KNOWN_LIBRARIES = {
    "advapi32", "clbcatq", "comdlg32", "difxapi", "gdi32", "imagehlp", "imm32", "kernel32",
    "msctf", "msvcrt", "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost",
    "setupapi", "shell32", "shlwapi", "user32", "wldap32", "ws2_32",
}
# What the module imports; ole32, oleaut32, shell32 and shlwapi, though known system libraries
# as well, are loaded at run time when first needed, so that a silent run loads none of them.
MODULE_IMPORTS = {"advapi32", "gdi32", "kernel32", "msvcrt", "user32"}
# Loaded for the module by the common controls (the visual styles), and once imported by it.
INDIRECT_LIBRARIES = {"uxtheme", "version"}

PLANT_TIMEOUT = 20  # seconds; a process that a broken plant stops is ended by then

# Libraries that system libraries load by name only in some runs, and those runs: a window
# (-s2) is drawn with the visual styles, which load msimg32, and a Shortcut makes the shell
# load OLE and what OLE loads.
MODE_PLANTS = [
    ("windowed", ["-s2"], b"", ["msimg32", "uxtheme", "ole32", "combase", "rpcrt4"]),
    ("shortcut", ["-s1"], b"\r\nShortcut=D, hello.txt, , , Kestov Planted",
     ["ole32", "combase", "rpcrt4", "oleaut32"]),
]


def imported_libraries(module):
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", module], capture_output=True,
                         check=True, text=True).stdout
    return {m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)\.dll", out, re.I)}


def named_libraries(module):
    """Every "<name>.dll" written in the module, as ANSI or UTF-16 text."""
    data = open(module, "rb").read()
    names = {m.group(1).decode().lower()
             for m in re.finditer(rb"([A-Za-z0-9_\-]{2,64})\.dll", data, re.I)}
    for m in re.finditer(rb"((?:[A-Za-z0-9_\-]\x00){2,64})\.\x00[dD]\x00[lL]\x00[lL]\x00", data):
        names.add(m.group(1).decode("utf-16-le").lower())
    return names


def run(s, program, *args, overrides=None):
    env = dict(s.env)
    if overrides:
        env["WINEDLLOVERRIDES"] = env["WINEDLLOVERRIDES"] + ";" + overrides
    try:
        return subprocess.run(["timeout", "-k", "5", str(PLANT_TIMEOUT), "wine", program] +
                              list(args), env=env, cwd=s.work, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=PLANT_TIMEOUT + 20).returncode
    except subprocess.TimeoutExpired:
        return 124


def build_sfx(s, module, folder, name, files, comment):
    source = fresh_folder(os.path.join(s.work, name + ".src"), files)
    archive = os.path.join(s.work, name + ".zip")
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["zip", "-q", "-X", archive] + sorted(files), cwd=source, check=True)
    subprocess.run(["zip", "-q", "-z", archive], input=comment, check=True)
    return make_sfx(module, archive, os.path.join(folder, name + ".exe"))


def planted_libraries(s, module, marker, do_nothing):
    imports = imported_libraries(module)
    unknown = sorted(imports - KNOWN_LIBRARIES)
    check(not unknown, "the import table names libraries that can be planted: %r" % unknown)
    extra = sorted(imports - MODULE_IMPORTS)
    check(not extra, "the import table names libraries loaded only on first need: %r" % extra)
    names = sorted(imports | named_libraries(module) | INDIRECT_LIBRARIES)
    late = {"comctl32", "riched20", "crypt32", "ole32", "oleaut32", "shell32", "shlwapi"}
    check(late <= set(names),
          "the libraries loaded at run time were not found in the module: %r" % names)

    downloads = fresh_folder(os.path.join(s.work, "Downloads"))
    nothing = os.path.join(downloads, "nothing.exe")
    shutil.copy(do_nothing, nothing)
    out = os.path.join(s.work, "out")

    def loaded():
        """Whether a marker was written; its name has the case the loader asked for."""
        markers = [n for n in os.listdir(downloads) if n.lower().endswith(".loaded")]
        for marker_name in markers:
            os.remove(os.path.join(downloads, marker_name))
        return bool(markers)

    def remove_links():
        users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
        for user in os.listdir(users) if os.path.isdir(users) else []:
            link = os.path.join(users, user, "Desktop", "Kestov Planted.lnk")
            if os.path.isfile(link):
                os.remove(link)

    wines_doing, failures = [], []

    def try_plants(sfx, args, plant_names, mode):
        for name in plant_names:
            planted = os.path.join(downloads, name + ".dll")
            shutil.copy(marker, planted)
            try:
                code = run(s, nothing, overrides=name + "=n,b")
                if loaded() or code != 0:
                    if name not in wines_doing:
                        wines_doing.append(name)
                    continue
                shutil.rmtree(out, ignore_errors=True)
                code = run(s, sfx, *args, "-d" + win_path(out), overrides=name + "=n,b")
                hello = os.path.join(out, "hello.txt")
                if loaded():
                    failures.append("%s.dll was loaded (%s)" % (name, mode))
                elif (code != 0 or not os.path.isfile(hello) or
                      open(hello, "rb").read() != b"hello\n"):
                    failures.append("with %s.dll planted (%s): exit code %d, hello.txt %s" %
                                    (name, mode, code,
                                     "extracted" if os.path.isfile(hello) else "missing"))
            finally:
                os.remove(planted)
                loaded()
                remove_links()

    script = b"Title=Planted\r\nOverwrite=1"
    sfx = build_sfx(s, module, downloads, "setup", {"hello.txt": b"hello\n"}, script)
    check(run(s, sfx, "-s1", "-d" + win_path(out)) == 0, "the module fails without plants")
    try_plants(sfx, ["-s1"], names, "-s1")
    for mode, args, lines, plant_names in MODE_PLANTS:
        sfx = build_sfx(s, module, downloads, mode, {"hello.txt": b"hello\n"}, script + lines)
        shutil.rmtree(out, ignore_errors=True)
        check(run(s, sfx, *args, "-d" + win_path(out)) == 0,
              "the module fails without plants (%s)" % mode)
        remove_links()
        try_plants(sfx, args, plant_names, mode)
    print("planted: %d names; loaded by the do-nothing program too (Wine's doing): %s" %
          (len(names), ", ".join(wines_doing) or "none"))
    check(not failures, "; ".join(failures))
    # The plants were live: Wine itself takes version.dll from the application folder. The
    # visual styles' uxtheme.dll is loaded later, when the first window is made, and must not be.
    check("version" in wines_doing, "no plant was loaded even by the do-nothing program")
    check("uxtheme" not in wines_doing, "the do-nothing program loaded uxtheme.dll")


def pe_checksum(data):
    total = 0
    padded = data + (b"\0" if len(data) % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def plant_in_certificate_table(signed, planted_archive, out):
    """Places planted_archive inside the certificate of the signed file: the table and its one
    certificate entry grow around it, and the PE checksum is made right again; none of these is
    covered by the signature."""
    data = bytearray(open(signed, "rb").read())
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    entry = optional + 96 + 8 * 4
    offset, size = struct.unpack_from("<II", data, entry)
    check(offset + size == len(data), "the certificate table is not at the end of the file")
    planted = planted_archive + bytes((8 - len(planted_archive) % 8) % 8)
    data += planted
    struct.pack_into("<II", data, entry, offset, size + len(planted))
    struct.pack_into("<I", data, offset, size + len(planted))
    struct.pack_into("<I", data, optional + 64, 0)
    struct.pack_into("<I", data, optional + 64, pe_checksum(bytes(data)))
    open(out, "wb").write(data)


def verify(s, exe, cert):
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe],
                            capture_output=True, text=True, cwd=s.work)
    return result.returncode == 0 and "Signature verification: ok" in result.stdout


def signed(s, module, marker, do_nothing):
    key, cert = os.path.join(s.work, "key.pem"), os.path.join(s.work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=Kestov Test Signer"],
                   check=True, capture_output=True)
    downloads = fresh_folder(os.path.join(s.work, "Downloads"))
    # The signed script removes old.log before extracting; the planted one would remove keep.txt.
    unsigned = build_sfx(s, module, s.work, "unsigned", {"signed.txt": b"signed\n"},
                         b"Overwrite=1\r\nDelete=old.log")
    signed_exe = os.path.join(downloads, "signed.exe")
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", unsigned, "-out",
                    signed_exe], check=True, capture_output=True)
    check(verify(s, signed_exe, cert), "the signed file does not verify")

    planted = io.BytesIO()
    with zipfile.ZipFile(planted, "w") as archive:
        archive.writestr("planted.txt", "planted\n")
        archive.comment = b"Overwrite=1\r\nDelete=keep.txt"
    planted_exe = os.path.join(downloads, "planted.exe")
    plant_in_certificate_table(signed_exe, planted.getvalue(), planted_exe)
    check(verify(s, planted_exe, cert), "the file with the planted archive does not verify")
    listing = subprocess.run(["unzip", "-l", planted_exe], capture_output=True, text=True).stdout
    check("planted.txt" in listing, "an archiver does not find the planted archive: %s" % listing)

    for exe in (signed_exe, planted_exe):
        name = os.path.basename(exe)
        out = fresh_folder(os.path.join(s.work, "out-" + name), {"old.log": b"old",
                                                                  "keep.txt": b"keep"})
        code = run(s, exe, "-s1", "-d" + win_path(out))
        check(code == 0, "%s: exit code %d" % (name, code))
        left = sorted(os.listdir(out))
        check(left == ["keep.txt", "signed.txt"], "%s left %r" % (name, left))


SCENARIOS = {"planted_libraries": planted_libraries, "signed": signed}


def main(argv):
    if len(argv) < 6:
        print(__doc__)
        return 2
    module, marker, do_nothing, work = (os.path.abspath(a) for a in argv[1:5])

    def make_session(name):
        return WineSession(os.path.join(work, name), fresh=True)

    def run_one(name, session):
        SCENARIOS[name](session, module, marker, do_nothing)

    return run_scenarios(argv[5:], make_session, run_one)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Differential extraction against 7-Zip: archives made by every archiver on the machine (Info-ZIP
zip and zipnote, 7zz with each ZIP method and both encryptions, bsdtar, Python's zipfile, the
JDK's jar) over a seeded payload, extracted with `7zz x` and with ours, natively with
kestov-extract and through the module (-s1 -d) under Wine.

The rule: where 7-Zip extracts cleanly, ours gives the same tree byte for byte, exit code 0 and
no window; where 7-Zip reports an error, ours exits non-zero and leaves no wrong file. What may
differ is in EXPECTED (a refusal with its reason); what differs today because of a fault that is
being fixed is in KNOWN_FAULTS, and a known fault that no longer shows fails the run until its
entry is removed.

Usage: differential.py --work DIR [--extract KESTOV_EXTRACT] [--module KESTOV_SFX_EXE]
                       [--seeds N] [--wine-seeds N] [--wine-all-modes GLOBS] [--only GLOBS]
                       [--keep] [--table]
Under Wine, WINEPREFIX is the build's prefix (booted by the wine_prefix test).
"""

import argparse
import fnmatch
import io
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_harness import WineSession, stop_processes, win_path  # noqa: E402

PASSWORD = "Pw-7 secret"
SCRIPT_COMMENT = b"Silent=1\r\nOverwrite=1\r\n"

# ---- The payload ----

NAME_POOL = ["café/menü.txt", "日本語/ファイル.txt", "Ünïcødé ñame.txt", "ελληνικά/αρχείο.txt",
             "emoji \U0001F600.txt", "Straße/Maß.bin"]


def payload(seed):
    """{relative name: bytes}, the empty folders and the read-only names of one seed: non-ASCII,
    long, deep, empty files and folders, compressible and random data. Sizes and the names
    drawn from the pool vary with the seed."""
    rng = random.Random(seed)
    files = {
        "readme.txt": b"Read me first.\r\n" * rng.randint(1, 40),
        "empty.txt": b"",
        "data/random.bin": rng.randbytes(rng.randint(66000, 90000)),
        "data/text.txt": b"".join(b"line %d of the compressible text\n" % i
                                  for i in range(rng.randint(500, 3000))),
        "long_" + "n" * rng.randint(60, 100) + ".txt": b"long name\n",
        "deep/" + "/".join("d%d" % i for i in range(rng.randint(6, 10))) + "/leaf.txt":
            b"deep leaf\n",
        "readonly.txt": b"read-only\n",
    }
    for name in rng.sample(NAME_POOL, 3):
        files[name] = rng.randbytes(rng.randint(0, 3000))
    folders = ["emptyfolder", "deep/d0/emptysub"]
    return files, folders, ["readonly.txt"]


class Link:
    """A symbolic link among the files added to the payload."""

    def __init__(self, target):
        self.target = target


def write_payload(root, seed, extra=None):
    files, folders, readonly = payload(seed)
    files.update(extra or {})
    shutil.rmtree(root, ignore_errors=True)
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Link):
            os.symlink(content.target, path)
            continue
        with open(path, "wb") as f:
            f.write(content)
    for name in folders:
        os.makedirs(os.path.join(root, name), exist_ok=True)
    for name in readonly:
        os.chmod(os.path.join(root, name), 0o444)
    return files


def top_names(root):
    return sorted(os.listdir(root))


def all_paths(root):
    """Every folder (with a trailing slash) and file below root, parents first."""
    out = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        if rel != ".":
            out.append(rel + "/")
        out += [os.path.normpath(os.path.join(rel, n)) for n in sorted(names)]
    return out


# ---- The writers: each makes archive (a path ending in .zip) from the tree src ----

def run(command, cwd=None, stdin=None):
    result = subprocess.run(command, cwd=cwd, input=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command[:3]), result.returncode,
                                                   result.stderr.decode(errors="replace")))


def infozip(*options, comment=None):
    def write(src, archive):
        run(["zip", "-q", "-r", "-X"] + list(options) + [archive] + top_names(src), cwd=src)
        if comment is not None:
            run(["zip", "-q", "-z", archive], stdin=comment)
    return write


def infozip_fs(src, archive):
    """An archive made from an older tree, then brought up to date with -FS: one file gone,
    one changed, the others kept."""
    old = archive + ".old-tree"
    shutil.rmtree(old, ignore_errors=True)
    shutil.copytree(src, old)
    with open(os.path.join(old, "gone.txt"), "wb") as f:
        f.write(b"removed by -FS\n")
    with open(os.path.join(old, "readme.txt"), "wb") as f:
        f.write(b"older contents\n")
    os.utime(os.path.join(old, "readme.txt"), (1000000000, 1000000000))
    run(["zip", "-q", "-r", "-X", archive] + top_names(old), cwd=old)
    run(["zip", "-q", "-r", "-X", "-FS", archive] + top_names(src), cwd=src)
    subprocess.run(["chmod", "-R", "u+w", old], check=True)
    shutil.rmtree(old)


def infozip_adjusted(src, archive):
    """A stub before the archive, offsets adjusted with zip -A."""
    plain = archive + ".plain"
    run(["zip", "-q", "-r", "-X", plain] + top_names(src), cwd=src)
    with open(archive, "wb") as out:
        out.write(b"MZ" + random.Random(7).randbytes(4094))
        out.write(open(plain, "rb").read())
    os.remove(plain)
    run(["zip", "-q", "-A", archive])


def zipnote_edit(src, archive):
    """Entry comments and the archive comment written with zipnote -w."""
    run(["zip", "-q", "-r", "-X", archive] + top_names(src), cwd=src)
    notes = subprocess.run(["zipnote", archive], check=True, capture_output=True).stdout
    lines, edited = notes.split(b"\n"), []
    for line in lines:
        edited.append(line)
        if line.startswith(b"@ ") and line.endswith(b".txt"):
            edited.append(b"comment of " + line[2:])
    # The last "@ (zip file comment below this line)" block takes the archive comment.
    if edited and edited[-1] == b"":
        edited.pop()
    edited.append(b"an archive comment")
    edited.append(b"")
    run(["zipnote", "-w", archive], stdin=b"\n".join(edited))


def sevenzip(method, encryption=None, comment=None):
    def write(src, archive):
        command = ["7zz", "a", "-tzip", "-bd", "-mm=" + method, archive] + top_names(src)
        if encryption:
            command[4:4] = ["-mem=" + encryption, "-p" + PASSWORD]
        run(command, cwd=src)
        if comment is not None:
            run(["zip", "-q", "-z", archive], stdin=comment)
    return write


def bsdtar(compression):
    def write(src, archive):
        run(["bsdtar", "--format", "zip", "--options", "zip:compression=" + compression, "-cf",
             archive] + top_names(src), cwd=src)
    return write


class Unseekable(io.RawIOBase):
    """A file zipfile cannot seek in, so that it writes a data descriptor after each entry."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)

    def seekable(self):
        return False


# Four zero bytes of padding, then an extended-timestamp field (as alignment tools write).
PADDED_EXTRA = b"\0\0\0\0" + struct.pack("<HHBI", 0x5455, 5, 1, 1700000000)


def python_zip(compression, stream=False, padding=False):
    def write(src, archive):
        with open(archive, "wb") as raw:
            with zipfile.ZipFile(Unseekable(raw) if stream else raw, "w", compression) as zf:
                for rel in all_paths(src):
                    full = os.path.join(src, rel)
                    if rel.endswith("/"):
                        zf.write(full, rel)
                        continue
                    info = zipfile.ZipInfo.from_file(full, rel)
                    info.compress_type = compression
                    if padding:
                        info.extra = PADDED_EXTRA
                    with open(full, "rb") as f, zf.open(info, "w") as out:
                        out.write(f.read())
    return write


def python_dos(src, archive):
    """zipfile, deflated, as a DOS host writes it (host 0): DOS attribute bits, read-only for
    the read-only names."""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
        for rel in all_paths(src):
            full = os.path.join(src, rel)
            info = zipfile.ZipInfo.from_file(full, rel)
            info.create_system = 0
            folder = rel.endswith("/")
            writable = os.stat(full).st_mode & stat.S_IWUSR
            info.external_attr = 0x10 if folder else (0x20 if writable else 0x21)
            info.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
            zf.writestr(info, b"" if folder else open(full, "rb").read())


def jar(src, archive):
    run(["jar", "cf", archive] + top_names(src), cwd=src)


def python_comment(comment):
    """zipfile, deflated, with comment (bytes, or a function of nothing giving them)."""
    plain = python_zip(zipfile.ZIP_DEFLATED)

    def write(src, archive):
        plain(src, archive)
        with zipfile.ZipFile(archive, "a") as zf:
            zf.comment = comment() if callable(comment) else comment
    return write


def hidden_archive():
    """A whole small archive, to be hidden in another one's comment."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        zf.writestr("hidden.txt", b"from the archive in the comment\n")
    return out.getvalue()


# A comment holding a false end record (its counts and offsets all zero).
FALSE_END = SCRIPT_COMMENT + b";PK\x05\x06" + b"\0" * 18 + b"\r\n"

# Latin-1 names, written under ASCII stand-ins of the same length and swapped in afterwards.
LATIN1_NAMES = {"rXsumX.txt": "résumé.txt", "rXponse.txt": "réponse.txt", "XtX.txt": "été.txt"}


def latin1_with_utf8_flag(src, archive):
    """zipfile, deflated, plus three entries whose names are Latin-1 bytes while the UTF-8 flag
    is set in both headers."""
    python_zip(zipfile.ZIP_DEFLATED)(src, archive)
    with zipfile.ZipFile(archive, "a") as zf:
        for i, stand_in in enumerate(LATIN1_NAMES):
            zf.writestr(stand_in, b"latin-1 name %d\n" % i)
    data = bytearray(open(archive, "rb").read())
    for signature, flags in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = data.find(signature)
        while at >= 0:
            name_len = struct.unpack("<H", data[at + flags + 20:at + flags + 22])[0]
            name_at = at + flags + 24 if signature == b"PK\x03\x04" else at + 46
            name = bytes(data[name_at:name_at + name_len]).decode("utf-8", "replace")
            if name in LATIN1_NAMES:
                data[name_at:name_at + name_len] = LATIN1_NAMES[name].encode("latin-1")
                data[at + flags + 1] |= 0x08
            at = data.find(signature, at + 4)
    open(archive, "wb").write(data)


# Names Windows cannot hold: reserved, a forbidden character, trailing dots and spaces (each of
# the last three would land on notes.txt).
WINDOWS_NAMES = {"aux.txt": b"aux\n", "a?b.txt": b"question mark\n", "notes.txt": b"notes\n",
                 "notes.txt.": b"notes, trailing dot\n", "notes.txt ": b"notes, trailing space\n",
                 "Draft /c.txt": b"in a folder with a trailing space\n"}

# Symbolic links, as zip -y and bsdtar store them.
LINKS = {"link.txt": Link("readme.txt"), "data/link-to-folder": Link("../deep")}

# name -> (writer, password or None, what it shows[, files added to the payload])
WRITERS = {
    "zip-deflate": (infozip(), None, "Info-ZIP zip, deflated"),
    "zip-store": (infozip("-0"), None, "Info-ZIP zip -0"),
    "zip-comment": (infozip(comment=SCRIPT_COMMENT), None, "zip, then zip -z"),
    "zip-crypt": (infozip("-e", "-P", PASSWORD), PASSWORD, "zip -e (ZipCrypto)"),
    "zip-split": (infozip("-s", "64k"), None, "zip -s 64k (split set)"),
    "zip-zip64": (infozip("-fz"), None, "zip -fz (Zip64 records)"),
    "zip-fs": (infozip_fs, None, "zip -FS over an older archive"),
    "zip-adjusted": (infozip_adjusted, None, "stub + zip -A"),
    "zipnote": (zipnote_edit, None, "zipnote -w comments"),
    "7z-store": (sevenzip("Copy"), None, "7zz -mm=Copy"),
    "7z-deflate": (sevenzip("Deflate"), None, "7zz -mm=Deflate"),
    "7z-deflate64": (sevenzip("Deflate64"), None, "7zz -mm=Deflate64"),
    "7z-bzip2": (sevenzip("BZip2"), None, "7zz -mm=BZip2"),
    "7z-lzma": (sevenzip("LZMA"), None, "7zz -mm=LZMA"),
    "7z-ppmd": (sevenzip("PPMd"), None, "7zz -mm=PPMd"),
    "7z-zipcrypto": (sevenzip("Deflate", "ZipCrypto"), PASSWORD, "7zz -mem=ZipCrypto"),
    "7z-aes256": (sevenzip("Deflate", "AES256"), PASSWORD, "7zz -mem=AES256"),
    "7z-comment": (sevenzip("Deflate", comment=SCRIPT_COMMENT), None, "7zz, then zip -z"),
    "7z-zipcrypto-comment": (sevenzip("Deflate", "ZipCrypto", SCRIPT_COMMENT), PASSWORD,
                             "7zz -mem=ZipCrypto, then zip -z"),
    "7z-aes256-comment": (sevenzip("Deflate", "AES256", SCRIPT_COMMENT), PASSWORD,
                          "7zz -mem=AES256, then zip -z"),
    "bsdtar-store": (bsdtar("store"), None, "bsdtar --format zip, stored"),
    "bsdtar-deflate": (bsdtar("deflate"), None, "bsdtar --format zip, deflated"),
    "py-stored": (python_zip(zipfile.ZIP_STORED), None, "zipfile, stored"),
    "py-deflated": (python_zip(zipfile.ZIP_DEFLATED), None, "zipfile, deflated"),
    "py-stream": (python_zip(zipfile.ZIP_DEFLATED, stream=True), None,
                  "zipfile streamed (data descriptors)"),
    "py-padding": (python_zip(zipfile.ZIP_DEFLATED, padding=True), None,
                   "zipfile, zero padding in the extra fields"),
    "jar": (jar, None, "JDK jar"),
    "zip-symlink": (infozip("-y"), None, "zip -y, symbolic links stored as links", LINKS),
    "bsdtar-symlink": (bsdtar("deflate"), None, "bsdtar, symbolic links", LINKS),
    "py-dos-readonly": (python_dos, None, "zipfile as a DOS host, read-only attribute"),
    # Crafted from real archives: what the writers above do not make.
    "py-comment-archive": (python_comment(hidden_archive), None,
                           "zipfile, a whole archive in the comment"),
    "py-comment-false-end": (python_comment(FALSE_END), None,
                             "zipfile, a false end record in the comment"),
    "py-latin1-utf8flag": (latin1_with_utf8_flag, None, "Latin-1 names with the UTF-8 flag"),
    "zip-windows-names": (infozip(), None, "zip, names Windows cannot hold", WINDOWS_NAMES),
    "py-windows-names": (python_zip(zipfile.ZIP_DEFLATED), None,
                         "zipfile, names Windows cannot hold", WINDOWS_NAMES),
}

# ---- Modes: what is done to the archive after it is written ----


def entry_of(archive, name):
    """(local header offset, data offset, ZipInfo) of entry name."""
    with zipfile.ZipFile(archive) as zf:
        info = zf.getinfo(name)
    with open(archive, "rb") as f:
        f.seek(info.header_offset)
        local = f.read(30)
    name_len, extra_len = struct.unpack("<HH", local[26:30])
    return info.header_offset, info.header_offset + 30 + name_len + extra_len, info


def directory_place(data):
    """(offset, size) of the central directory, from the end record (or the Zip64 one)."""
    end = data.rfind(b"PK\x05\x06")
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    if data[end - 20:end - 16] == b"PK\x06\x07":
        zip64_end = struct.unpack("<Q", data[end - 12:end - 4])[0]
        size, offset = struct.unpack("<QQ", data[zip64_end + 40:zip64_end + 56])
    return offset, size


def central_headers(data):
    """The offsets of the central headers, walked from the directory's start (a search for
    the signature could also find it inside entry data, random or encrypted bytes)."""
    offset, size = directory_place(data)
    at = offset
    while at < offset + size:
        if data[at:at + 4] != b"PK\x01\x02":
            raise ValueError("not a plain directory")
        yield at
        name_len, extra_len, comment_len = struct.unpack("<HHH", data[at + 28:at + 34])
        at += 46 + name_len + extra_len + comment_len


def central_offset(archive, name):
    data = open(archive, "rb").read()
    encoded = name.encode()
    for at in central_headers(data):
        name_len = struct.unpack("<H", data[at + 28:at + 30])[0]
        if data[at + 46:at + 46 + name_len] == encoded:
            return at
    raise LookupError(name)


def corrupt(archive):
    """One byte in the middle of the largest entry's data flipped (a data error)."""
    _, start, info = entry_of(archive, "data/random.bin")
    data = bytearray(open(archive, "rb").read())
    data[start + info.compress_size // 2] ^= 0x55
    open(archive, "wb").write(data)


def short_size(archive):
    """The declared size of data/text.txt 100 bytes below what its data holds, in both headers
    (an entry that yields more than it declares)."""
    local, _, info = entry_of(archive, "data/text.txt")
    central = central_offset(archive, "data/text.txt")
    data = bytearray(open(archive, "rb").read())
    local_size = struct.unpack("<I", data[local + 22:local + 26])[0]
    central_size = struct.unpack("<I", data[central + 24:central + 28])[0]
    if info.flag_bits & 8 or not local_size == central_size == info.file_size:
        raise ValueError("sizes not in both headers (a descriptor or a Zip64 field)")
    struct.pack_into("<I", data, central + 24, info.file_size - 100)
    struct.pack_into("<I", data, local + 22, info.file_size - 100)
    open(archive, "wb").write(data)


def central_descriptor_bit(archive):
    """Bit 3 (data descriptor) set in the central headers only; the local ones keep the CRC and
    the sizes."""
    data = bytearray(open(archive, "rb").read())
    for at in list(central_headers(data)):
        data[at + 8] |= 8
    open(archive, "wb").write(data)


def central_padding(archive):
    """Four zero bytes before the extra fields of every central header (the local headers keep
    theirs), with the directory's size and the Zip64 end record's place updated."""
    data = bytearray(open(archive, "rb").read())
    end = data.rfind(b"PK\x05\x06")
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    zip64 = data[end - 20:end - 16] == b"PK\x06\x07"
    if zip64:
        zip64_end = struct.unpack("<Q", data[end - 12:end - 4])[0]
        size, offset = struct.unpack("<QQ", data[zip64_end + 40:zip64_end + 56])
    directory, padded, at = data[offset:offset + size], bytearray(), 0
    while at < len(directory):
        if directory[at:at + 4] != b"PK\x01\x02":
            raise ValueError("not a plain directory")
        name_len, extra_len, comment_len = struct.unpack("<HHH", directory[at + 28:at + 34])
        header = bytearray(directory[at:at + 46])
        struct.pack_into("<H", header, 30, extra_len + 4)
        rest = at + 46 + name_len
        padded += header + directory[at + 46:rest] + b"\0" * 4 + \
            directory[rest:rest + extra_len + comment_len]
        at = rest + extra_len + comment_len
    tail = data[offset + size:]
    if zip64:
        struct.pack_into("<Q", tail, zip64_end - offset - size + 40, len(padded))
        struct.pack_into("<Q", tail, end - offset - size - 12, zip64_end + len(padded) - size)
    if struct.unpack("<I", data[end + 12:end + 16])[0] != 0xFFFFFFFF:
        struct.pack_into("<I", tail, end - offset - size + 12, len(padded))
    open(archive, "wb").write(data[:offset] + padded + tail)


MODES = {"clean": None, "corrupt": corrupt, "short-size": short_size,
         "central-bit3": central_descriptor_bit, "central-padding": central_padding}
# Writers whose archives no mode changes: a split set (offsets are per volume), and the crafted
# ones, where a changed byte would only add to the difference they show.
CLEAN_ONLY = {"zip-split", "zip-symlink", "bsdtar-symlink", "py-comment-archive",
              "py-comment-false-end", "py-latin1-utf8flag", "zip-windows-names",
              "py-windows-names"}

# ---- What may differ, and what differs today ----
# The modes after which 7-Zip still extracts cleanly.
UNDAMAGED = "clean,central-padding"

# (writer glob, mode glob, reader glob) -> (our exit code, how ours is checked, reason).
# "refused": every file ours leaves matches 7-Zip's. "renamed": ours holds the same contents,
# under other names where the reason says so, and shows no window. "accepted": ours extracts
# the tree 7-Zip extracts from the archive before the mode changed it, with no window, whatever
# 7-Zip says of the changed one.
EXPECTED = {
    ("7z-bzip2", UNDAMAGED + ",central-bit3", "*"): (
        1, "refused", "BZip2 is not among our methods: unknown method"),
    ("7z-ppmd", UNDAMAGED + ",central-bit3", "*"): (
        1, "refused", "PPMd is not among our methods: unknown method"),
    ("*-symlink", "clean", "*"): (1, "refused", "link entries are not made: \"Cannot create "
                                  "symbolic link\", a warning"),
    ("*-windows-names", "clean", "*"): (
        0, "renamed", "names Windows cannot hold are mapped (aux.txt, a?b.txt, and in the Windows "
        "build trailing dots and spaces), where 7zz on Linux keeps them"),
    ("*", "central-bit3", "*"): (
        0, "accepted", "a data-descriptor bit in the central header only is no damage: the "
        "sizes both headers give agree and the CRC holds (7zz extracts the same files and calls "
        "it a header error where the local header has no descriptor)"),
    ("py-latin1-utf8flag", "clean", "*"): (
        0, "renamed", "a UTF-8-flagged name that is not UTF-8 is decoded from the OEM code page, "
        "where 7zz on Linux keeps the raw bytes"),
}

# Faults seen on main, being fixed; (writer glob, mode glob, reader glob) -> the fault. Remove an
# entry once its fix has landed: the run fails while a listed fault no longer shows.
KNOWN_FAULTS = {
}

READERS = ("native", "wine")


def lookup(table, writer, mode, reader):
    """The value of the first key whose globs (each a comma-separated list) match."""
    def matches(value, globs):
        return any(fnmatch.fnmatchcase(value, glob) for glob in globs.split(","))
    for (w, m, r), value in table.items():
        if matches(writer, w) and matches(mode, m) and matches(reader, r):
            return value
    return None


# ---- Extraction and comparison ----

# Writers whose read-only bit is compared too: the only ones whose hosts give DOS attributes
# (the others write a Unix host, whose entries get the archive attribute alone).
READ_ONLY_COMPARED = {"py-dos-readonly"}


def tree(root, read_only=False):
    """{relative path: bytes, or None for a folder} below root; with read_only a read-only
    file's bytes are marked as such."""
    out = {}
    if not os.path.isdir(root):
        return out
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel != ".":
            out[rel] = None
        for n in names:
            path = os.path.join(folder, n)
            key = os.path.normpath(os.path.join(rel, n))
            if os.path.islink(path):
                out[key] = b"link -> " + os.readlink(path).encode()
            else:
                with open(path, "rb") as f:
                    out[key] = f.read()
                if read_only and not os.stat(path).st_mode & stat.S_IWUSR:
                    out[key] = b"[read-only] " + out[key]
    return out


def clear(path):
    if os.path.exists(path):
        subprocess.run(["chmod", "-R", "u+w", path], check=True)
        shutil.rmtree(path)


def seven_extract(archive, dest, password, read_only=False):
    clear(dest)
    command = ["7zz", "x", "-y", "-bd", "-o" + dest, "-p" + (password or ""), archive]
    result = subprocess.run(command, capture_output=True, timeout=120)
    text = (result.stdout + result.stderr).decode("utf-8", "replace")
    errors = [line.strip() for line in text.splitlines() if line.startswith("ERROR")]
    return result.returncode, tree(dest, read_only), "; ".join(errors[:3])


def native_extract(tool, archive, dest, password, read_only=False):
    clear(dest)
    command = [tool, archive, dest, "-o", "replace"]
    if password:
        command += ["-p", password]
    result = subprocess.run(command, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    text = result.stderr.decode("utf-8", "replace").strip().splitlines()
    return result.returncode, tree(dest, read_only), "; ".join(text[:3]), []


class WineRunner:
    """One Wine session (display and server) for every module run."""

    LIMIT = 60  # seconds a silent run may take

    def __init__(self, module, work):
        self.module = module
        self.session = WineSession(os.path.join(work, "wine"))

    def close(self):
        self.session.close()

    def windows(self):
        """(id, title) of the visible windows."""
        found = []
        for window in self.session.xdotool("search", "--onlyvisible", "--name", "."):
            name = subprocess.run(["xdotool", "getwindowname", window], env=self.session.env,
                                  capture_output=True, text=True, timeout=30).stdout.strip()
            found.append((window, name or "(untitled)"))
        return found

    def extract(self, archive, dest, password, read_only=False):
        """(exit code or None after a timeout, tree, the titles of the windows shown). A window
        is answered with Return (the message's OK, the list's Close) until the run ends."""
        clear(dest)
        folder = os.path.dirname(archive)
        base = os.path.splitext(os.path.basename(archive))[0]
        exe = os.path.join(folder, base + ".exe")  # beside the volumes of a split set
        with open(exe, "wb") as out:
            out.write(open(self.module, "rb").read())
            out.write(open(archive, "rb").read())
        command = ["wine", exe, "-s1", "-d" + win_path(dest)]
        if password:
            command.append("-p" + password)
        process = self.session.spawn(command)
        deadline = time.monotonic() + self.LIMIT
        seen = []
        while process.poll() is None and time.monotonic() < deadline:
            shown = self.windows()
            if shown:
                window, title = shown[0]
                if not seen or seen[-1] != title:
                    seen.append(title)
                time.sleep(0.3)  # let it finish painting
                self.session.xdotool("windowfocus", "--sync", window)
                self.session.xdotool("key", "Return")
            time.sleep(0.2)
        timed_out = process.poll() is None
        stop_processes([process])
        self.session.running.remove(process)
        os.remove(exe)
        detail = "windows %s" % seen if seen else ""
        if timed_out:
            detail = "timeout; " + detail
        return None if timed_out else process.returncode, tree(dest, read_only), detail, seen


def wrong_files(ours, reference):
    """Files of ours that 7-Zip's tree does not hold with the same bytes."""
    return sorted(k for k, v in ours.items() if v is not None and reference.get(k) != v)


def judge(writer, mode, reader, seven, ours, clean):
    """('same' | 'expected' | 'differ', text) for one reader's result against 7-Zip's; clean
    is 7-Zip's tree of the archive before the mode changed it."""
    s_code, s_tree, s_text = seven
    o_code, o_tree, o_text, o_windows = ours
    expected = lookup(EXPECTED, writer, mode, reader)
    if expected is not None:
        code, how, reason = expected
        if how == "accepted":
            if o_code == code and o_tree == clean and not o_windows:
                return "expected", reason
            return "differ", "expected exit %d and 7zz's tree of the unchanged archive (%s), " \
                "got exit %s, missing %s, extra %s; %s" % (
                    code, reason, o_code, sorted(set(clean) - set(o_tree))[:3],
                    sorted(set(o_tree) - set(clean))[:3], o_text)
        if how == "refused":
            wrong = wrong_files(o_tree, s_tree)
            if o_code == code and not wrong:
                return "expected", reason + (" [%s]" % o_text if o_windows else "")
            return "differ", "expected exit %d (%s), got %s; wrong files %s; %s" % (
                code, reason, o_code, wrong[:3], o_text)
        ours_contents = sorted(v for v in o_tree.values() if v is not None)
        seven_contents = sorted(v for v in s_tree.values() if v is not None)
        if o_code == code and ours_contents == seven_contents and not o_windows:
            return "expected", reason
        return "differ", "expected exit %d and 7zz's %d files renamed (%s), got exit %s and %d " \
            "files, %d of 7zz's contents missing, names %s; %s" % (
                code, len(seven_contents), reason, o_code, len(ours_contents),
                len([c for c in seven_contents if c not in ours_contents]),
                sorted(set(o_tree) - set(s_tree))[:4], o_text)
    if s_code == 0:
        if o_code == 0 and o_tree == s_tree and not o_windows:
            return "same", ""
        missing = sorted(set(s_tree) - set(o_tree))
        extra = sorted(set(o_tree) - set(s_tree))
        changed = sorted(k for k in set(s_tree) & set(o_tree) if s_tree[k] != o_tree[k])
        return "differ", "7zz exit 0; ours exit %s, missing %s, extra %s, changed %s; %s" % (
            o_code, missing[:3], extra[:3], changed[:3], o_text)
    wrong = wrong_files(o_tree, clean)
    if o_code not in (0, None) and not wrong:
        return "same", "both report an error (7zz %d, ours %d)" % (s_code, o_code)
    return "differ", "7zz exit %d (%s); ours exit %s, wrong files %s; %s" % (
        s_code, s_text, o_code, wrong[:3], o_text)


def cases(seeds, only):
    """(seed, writer, mode) of every case: each mode that applies to each writer."""
    for seed in seeds:
        for writer in WRITERS:
            if not any(fnmatch.fnmatchcase(writer, glob) for glob in only.split(",")):
                continue
            for mode in MODES:
                if mode != "clean" and writer in CLEAN_ONLY:
                    continue
                yield seed, writer, mode


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--extract", help="kestov-extract (the native reader)")
    parser.add_argument("--module", help="kestov-sfx.exe (the module under Wine)")
    parser.add_argument("--seeds", type=int, default=1, help="payload seeds 1..N")
    parser.add_argument("--wine-seeds", type=int, help="how many of the seeds also run "
                        "through the module (all unless given)")
    parser.add_argument("--wine-all-modes", default="*", help="comma-separated writer globs "
                        "whose damaged archives also run through the module (the clean ones "
                        "of every writer always do)")
    parser.add_argument("--only", default="*", help="comma-separated writer globs")
    parser.add_argument("--keep", action="store_true", help="keep each case's folder")
    parser.add_argument("--table", action="store_true", help="print the markdown table")
    args = parser.parse_args(argv[1:])
    work = os.path.abspath(args.work)
    clear(work)
    os.makedirs(work)
    wine = WineRunner(os.path.abspath(args.module), work) if args.module else None
    wine_seeds = args.seeds if args.wine_seeds is None else args.wine_seeds
    results = []  # (seed, writer, mode, reader, verdict, text)
    failures = 0
    try:
        for seed, writer, mode in cases(range(1, args.seeds + 1), args.only):
            readers = []
            if args.extract:
                readers.append(("native", lambda *a: native_extract(args.extract, *a)))
            if wine and seed <= wine_seeds and (mode == "clean" or any(
                    fnmatch.fnmatchcase(writer, g) for g in args.wine_all_modes.split(","))):
                readers.append(("wine", wine.extract))
            if not readers:
                continue
            write, password = WRITERS[writer][:2]
            case = os.path.join(work, "%s-%s-%d" % (writer, mode, seed))
            src = os.path.join(case, "src")
            write_payload(src, seed, WRITERS[writer][3] if len(WRITERS[writer]) > 3 else None)
            os.makedirs(os.path.join(case, "zip"))
            archive = os.path.join(case, "zip", "archive.zip")
            write(src, archive)
            # What a damaged archive's extraction may leave: the files of the undamaged one.
            read_only = writer in READ_ONLY_COMPARED
            clean = seven_extract(archive, os.path.join(case, "7zz-clean"), password,
                                  read_only)[1]
            if MODES[mode]:
                try:
                    MODES[mode](archive)
                except (ValueError, LookupError, zipfile.BadZipFile):
                    clear(case)
                    continue  # the mode does not apply to this writer's archives
            seven = seven_extract(archive, os.path.join(case, "7zz"), password, read_only)
            for reader, extract in readers:
                ours = extract(archive, os.path.join(case, reader), password, read_only)
                verdict, text = judge(writer, mode, reader, seven, ours, clean)
                fault = lookup(KNOWN_FAULTS, writer, mode, reader)
                label = "%s/%s/seed %d/%s" % (writer, mode, seed, reader)
                if fault is not None and verdict == "differ":
                    verdict, text = "known fault", fault + " -- " + text
                elif fault is not None:
                    failures += 1
                    print("FAIL %s: the known fault no longer shows (%s): remove its "
                          "KNOWN_FAULTS entry" % (label, fault))
                    results.append((seed, writer, mode, reader, "fixed", fault))
                    continue
                elif verdict == "differ":
                    failures += 1
                print("%s %s%s" % ({"differ": "FAIL"}.get(verdict, "PASS"), label,
                                   (": " + verdict + " " + text) if text else ""), flush=True)
                results.append((seed, writer, mode, reader, verdict, text))
            if not args.keep:
                clear(case)
    finally:
        if wine:
            wine.close()
    if args.table:
        print_table(results)
    print("%d cases, %d failing" % (len(results), failures))
    return 1 if failures else 0


def print_table(results):
    """Writers x modes, a cell per reader with its cases and how they compared; then each
    writer, mode and reader on a line of its own with what differed, and the two tables."""
    rows = {}
    for seed, writer, mode, reader, verdict, text in results:
        row = rows.setdefault((writer, mode, reader), {"n": 0, "verdicts": {}, "notes": set()})
        row["n"] += 1
        row["verdicts"][verdict] = row["verdicts"].get(verdict, 0) + 1
        if verdict != "same":
            row["notes"].add(text.split(" -- ")[0].split("; ")[0][:140])
    print()
    print("Cells: reader (n native, w through the module): cases, then how many agreed with 7zz "
          "(same tree, or both reported an error), were a documented difference (doc), a known "
          "fault (fault) or differed (DIFFER); - where the mode does not apply.")
    print()
    print("| writer | how | " + " | ".join(MODES) + " |")
    print("| --- | --- | " + " | ".join("---" for _ in MODES) + " |")
    short = {"same": "agree", "expected": "doc", "known fault": "fault", "differ": "DIFFER",
             "fixed": "FIXED"}
    for writer in WRITERS:
        cells = []
        for mode in MODES:
            parts = []
            for reader in READERS:
                row = rows.get((writer, mode, reader))
                if row:
                    parts.append("%s %d: %s" % (reader[0], row["n"], ", ".join(
                        "%s %d" % (short[k], v) for k, v in sorted(row["verdicts"].items()))))
            cells.append("; ".join(parts) or "-")
        if any(cell != "-" for cell in cells):
            print("| %s | %s | %s |" % (writer, WRITERS[writer][2], " | ".join(cells)))
    print()
    print("| writer | mode | reader | cases | agree | other | note |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    for (writer, mode, reader), row in rows.items():
        same = row["verdicts"].get("same", 0)
        other = ", ".join("%s %d" % (k, v) for k, v in sorted(row["verdicts"].items())
                          if k != "same") or "0"
        if other == "0":
            continue
        print("| %s | %s | %s | %d | %d | %s | %s |" % (
            writer, mode, reader, row["n"], same, other,
            " / ".join(sorted(row["notes"])).replace("|", "\\|")))
    print()
    print("Documented differences (expected):")
    print()
    print("| writer | mode | reader | our exit | check | reason |")
    print("| --- | --- | --- | --- | --- | --- |")
    for (writer, mode, reader), (code, how, reason) in EXPECTED.items():
        print("| %s | %s | %s | %d | %s | %s |" % (writer, mode, reader, code, how, reason))
    print()
    print("Known faults (being fixed):")
    print()
    print("| writers | mode | reader | fault |")
    print("| --- | --- | --- | --- |")
    grouped = {}
    for (writer, mode, reader), fault in KNOWN_FAULTS.items():
        grouped.setdefault((mode, reader, fault), []).append(writer)
    for (mode, reader, fault), writers in grouped.items():
        print("| %s | %s | %s | %s |" % (", ".join(writers), mode, reader, fault))
    print()
    totals = {}
    for result in results:
        totals[result[4]] = totals.get(result[4], 0) + 1
    print("Totals: %d cases; %s" % (len(results), ", ".join(
        "%s %d" % item for item in sorted(totals.items()))))


if __name__ == "__main__":
    sys.exit(main(sys.argv))

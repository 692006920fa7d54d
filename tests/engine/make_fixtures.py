#!/usr/bin/env python3
"""Builds the engine test fixtures into OUT: archives made by Info-ZIP zip and Python's
zipfile from small generated trees (each case's source tree is kept as OUT/<case>/expected),
and crafted archives for what no archiver writes (hostile names, broken offsets, times,
attributes). The engine tests extract each archive and compare with the expected tree."""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from signed_module import signed_module  # noqa: E402

OUT = os.path.abspath(sys.argv[1])
rng = random.Random(1234)


def data(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def write_tree(root, files, folders=()):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(content)
    for name in folders:
        os.makedirs(os.path.join(root, name), exist_ok=True)


def case_dir(name):
    path = os.path.join(OUT, name)
    os.makedirs(path)
    return path


BASIC_FILES = {
    'readme.txt': b'Hello from the archive\n',
    'empty.txt': b'',
    'dir/sub/deep/nested.bin': data(70000),  # more than one 65536-byte window
    'dir/sub/exact.bin': data(65536),
    'dir/second.txt': b'second\n' * 100,
    'a/b/c/d/e/f.txt': b'deep\n',
}
BASIC_FOLDERS = ['emptyfolder', 'dir/emptysub']


def zip_tool(cwd, *args):
    subprocess.run(['zip', '-q', '-X'] + list(args), cwd=cwd, check=True)


def python_stored(path, root, stream=False, force_zip64=False):
    """Stored archive of a tree by Python's zipfile; stream: written to a non-seekable file,
    so every entry has a data descriptor."""

    class Unseekable(io.RawIOBase):
        def __init__(self, f):
            self.f = f

        def writable(self):
            return True

        def write(self, b):
            return self.f.write(b)

        def seekable(self):
            return False

        def tell(self):
            raise OSError('unseekable')

        def seek(self, *a):
            raise OSError('unseekable')

    with open(path, 'wb') as raw:
        target = Unseekable(raw) if stream else raw
        with zipfile.ZipFile(target, 'w', zipfile.ZIP_STORED) as zf:
            for folder, dirs, files in sorted(os.walk(root)):
                dirs.sort()
                rel = os.path.relpath(folder, root)
                if rel != '.':
                    zf.write(folder, rel + '/')
                for name in sorted(files):
                    full = os.path.join(folder, name)
                    arc = os.path.normpath(os.path.join(rel, name))
                    if force_zip64:
                        with open(full, 'rb') as f, zf.open(arc, 'w', force_zip64=True) as dst:
                            dst.write(f.read())
                    else:
                        zf.write(full, arc)


def tree_case(name, files=BASIC_FILES, folders=BASIC_FOLDERS):
    d = case_dir(name)
    expected = os.path.join(d, 'expected')
    write_tree(expected, files, folders)
    return d, expected


# ---- Real archivers ----

d, e = tree_case('infozip_stored')
zip_tool(e, '-0', '-r', os.path.join(d, 'archive.zip'), '.')

d, e = tree_case('python_stored')
python_stored(os.path.join(d, 'archive.zip'), e)

many = {'many/file%03d.txt' % i: (b'entry %d\n' % i) * (i % 7) for i in range(140)}
d, e = tree_case('three_blocks', many, [])
python_stored(os.path.join(d, 'archive.zip'), e)

utf8_files = {
    'ünïcødé/naïve.txt': b'utf-8 name\n',
    '日本語/ファイル.txt': b'japanese\n',
    'emoji_\U0001F600.txt': b'outside the basic plane\n',
}
d, e = tree_case('utf8_names', utf8_files, [])
python_stored(os.path.join(d, 'archive.zip'), e)
d, e = tree_case('infozip_utf8_names', utf8_files, [])
zip_tool(e, '-0', '-r', os.path.join(d, 'archive.zip'), '.')

d, e = tree_case('python_zip64')
python_stored(os.path.join(d, 'archive.zip'), e, force_zip64=True)
d, e = tree_case('infozip_zip64')
zip_tool(e, '-0', '-r', '-fz', os.path.join(d, 'archive.zip'), '.')

d, e = tree_case('python_descriptors')
python_stored(os.path.join(d, 'archive.zip'), e, stream=True)
d, e = tree_case('python_descriptors_zip64')
python_stored(os.path.join(d, 'archive.zip'), e, stream=True, force_zip64=True)
d, e = tree_case('infozip_descriptors')
with open(os.path.join(d, 'archive.zip'), 'wb') as f:
    names = sorted(os.path.relpath(os.path.join(r, n), e)
                   for r, _, fs in os.walk(e) for n in fs)
    subprocess.run(['zip', '-q', '-X', '-0', '-', *names], cwd=e, stdout=f, check=True)
for folder in BASIC_FOLDERS:  # streamed without folder entries
    os.rmdir(os.path.join(e, folder))

split_files = {'part%02d.bin' % i: data(12000) for i in range(20)}
split_files['big/one.bin'] = data(100000)
split_files['small.txt'] = b'x\n'
d, e = tree_case('split', split_files, [])
zip_tool(e, '-0', '-r', '-s', '64k', os.path.join(d, 'archive.zip'), '.')
d2 = case_dir('split_missing')
for n in os.listdir(d):
    if n.startswith('archive.') and n != 'archive.z02':
        shutil.copy(os.path.join(d, n), d2)

# Many entries in small volumes: the directory starts in a volume before the last.
long_files = {'many/f%04d.txt' % i: data(40 + i % 150) for i in range(1500)}
d, e = tree_case('split_long', long_files, [])
zip_tool(e, '-0', '-r', '-s', '64k', os.path.join(d, 'archive.zip'), '.')
with open(os.path.join(d, 'archive.zip'), 'rb') as f:
    last = f.read()
this_disk, central_disk = struct.unpack('<HH', last[last.rfind(b'PK\x05\x06') + 4:][:4])
assert central_disk < this_disk, 'the directory should start in an earlier volume'


# Split sets whose last part is the self-extracting file: the module (here a stub) carries the
# last volume, beside the numbered ones.
def split_sfx(source, name):
    d = case_dir(name)
    shutil.copytree(os.path.join(OUT, source, 'expected'), os.path.join(d, 'expected'))
    for n in os.listdir(os.path.join(OUT, source)):
        if n.startswith('archive.z') and n != 'archive.zip':
            shutil.copy(os.path.join(OUT, source, n), d)
    with open(os.path.join(OUT, source, 'archive.zip'), 'rb') as f, \
            open(os.path.join(d, 'archive.exe'), 'wb') as out:
        out.write(b'MZ' + data(30001) + f.read())


split_sfx('split', 'split_sfx')  # the directory in the last part, an entry running into it
split_sfx('split_long', 'split_long_sfx')

# A symbolic link stored as a link (zip -y) beside an ordinary file.
d, e = tree_case('symlink', {'target.txt': b'the target\n', 'other.txt': b'other\n'}, [])
os.symlink('target.txt', os.path.join(e, 'link.txt'))
zip_tool(e, '-y', '-r', os.path.join(d, 'archive.zip'), '.')
os.remove(os.path.join(e, 'link.txt'))

# Deflated entries (for the decoders) by both archivers.
deflate_files = {'text.txt': b'compressible text ' * 5000, 'random.bin': data(100000),
                 'empty.txt': b''}
d, e = tree_case('infozip_deflate', deflate_files, [])
zip_tool(e, '-9', '-r', os.path.join(d, 'archive.zip'), '.')
d, e = tree_case('python_deflate', deflate_files, [])
with zipfile.ZipFile(os.path.join(d, 'archive.zip'), 'w', zipfile.ZIP_DEFLATED) as zf:
    for n, c in deflate_files.items():
        zf.writestr(n, c)

d, e = tree_case('7z_deflate64', deflate_files, [])
subprocess.run(['7zz', 'a', '-bd', '-bso0', '-tzip', '-mm=Deflate64', '-mx9',
                os.path.join(d, 'archive.zip'), '.'], cwd=e, check=True)

# LZMA entries by 7-Zip: with the end marker (its default, general-purpose bit 1), without it,
# with a dictionary smaller than the entries, and encrypted (AES, the traditional cipher). Entries larger than the
# decoder's window, text that repeats far back, and incompressible bytes.
lzma_text = b''.join(b'line %d of the LZMA text, %s\n' % (i, b'abcdefgh'[:i % 9] * (i % 5))
                     for i in range(12000))
lzma_files = {'text.txt': b'compressible text ' * 5000, 'random.bin': data(100000),
              'empty.txt': b'', 'small.txt': b'an LZMA entry\n', 'sub/far.txt': lzma_text * 2}
d, e = tree_case('7z_lzma', lzma_files, ['sub'])
for name, method in (('archive.zip', 'LZMA'), ('no_marker.zip', 'LZMA:eos=off'),
                     ('small_dictionary.zip', 'LZMA:d=64k')):
    subprocess.run(['7zz', 'a', '-bd', '-bso0', '-tzip', '-mm=' + method, '-mx9',
                    os.path.join(d, name), '.'], cwd=e, check=True)
for name, cipher in (('aes.zip', 'AES256'), ('zipcrypto.zip', 'ZipCrypto')):
    subprocess.run(['7zz', 'a', '-bd', '-bso0', '-tzip', '-mm=LZMA', '-mem=' + cipher,
                    '-ppass word', os.path.join(d, name), '.'], cwd=e, check=True)


def zip_entries(z):
    """(name, local header offset, central header offset) of each entry of an archive."""
    end = z.rfind(b'PK\x05\x06')
    count, = struct.unpack_from('<H', z, end + 10)
    at, = struct.unpack_from('<I', z, end + 16)
    for _ in range(count):
        n, m, k = struct.unpack_from('<HHH', z, at + 28)
        local, = struct.unpack_from('<I', z, at + 42)
        yield bytes(z[at + 46:at + 46 + n]), local, at
        at += 46 + n + m + k


# Damaged LZMA: one flipped bit in the middle of text.txt's stream; far.txt's size one more
# than its stream gives (in both headers), so the stream ends before the entry.
with open(os.path.join(d, 'archive.zip'), 'rb') as f:
    lzma_zip = bytearray(f.read())
damaged, short = bytearray(lzma_zip), bytearray(lzma_zip)
for name, local, central in zip_entries(lzma_zip):
    name_length, extra_length = struct.unpack_from('<HH', lzma_zip, local + 26)
    compressed, size = struct.unpack_from('<II', lzma_zip, local + 18)
    if name == b'text.txt':
        damaged[local + 30 + name_length + extra_length + compressed // 2] ^= 0x08
    if name == b'sub/far.txt':
        struct.pack_into('<I', short, local + 22, size + 1)
        struct.pack_into('<I', short, central + 24, size + 1)
for name, content in (('damaged.zip', damaged), ('short_stream.zip', short)):
    with open(os.path.join(d, name), 'wb') as f:
        f.write(content)

# Traditional encryption (Info-ZIP, 7-Zip), two entries with one password.
d, e = tree_case('encrypted', {'secret1.txt': b'first secret\n' * 50,
                               'secret2.bin': data(20000)}, [])
# One wrong password in 256 passes an entry's check byte (and then fails as damaged data): the
# archive the tests try wrong passwords on is made again until its check bytes refuse each.
WRONG_PASSWORDS = ('wrong', 'wrong again', 'still wrong', 'w1', 'w2', 'w3')


def refuses_wrong_passwords(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            for wrong in WRONG_PASSWORDS:
                try:
                    z.open(info, pwd=wrong.encode()).close()
                    return False
                except RuntimeError:
                    pass
    return True


for attempt in range(100):
    if os.path.exists(os.path.join(d, 'archive.zip')):
        os.remove(os.path.join(d, 'archive.zip'))
    zip_tool(e, '-0', '-r', '-P', 'pass word', os.path.join(d, 'archive.zip'), '.')
    if refuses_wrong_passwords(os.path.join(d, 'archive.zip')):
        break
zip_tool(e, '-9', '-r', '-P', 'pass word', os.path.join(d, 'deflated.zip'), '.')
zip_tool(e, '-9', '-r', '-P', 'secret', os.path.join(d, 'simple.zip'), '.')
# One data byte of the first entry changed: the password check passes, the CRC does not.
with open(os.path.join(d, 'archive.zip'), 'rb') as f:
    damaged = bytearray(f.read())
name_length, extra_length = struct.unpack_from('<HH', damaged, 26)
damaged[30 + name_length + extra_length + 12 + 5] ^= 0x55
with open(os.path.join(d, 'damaged.zip'), 'wb') as f:
    f.write(damaged)
subprocess.run(['7zz', 'a', '-bd', '-bso0', '-tzip', '-ppass word', '-mem=ZipCrypto',
                os.path.join(d, '7z.zip'), '.'], cwd=e, check=True)

# AES: 7-Zip writes AE-2 at each strength, stored and deflated; bsdtar writes AE-1 (with a data
# descriptor) for all but the smallest entries. Entries large enough to cross the reader's
# blocks, a short one, and an empty one.
d, e = tree_case('aes', {'text.txt': b'compressible AES text ' * 12000, 'random.bin': data(70001),
                         'sub/short.txt': b'17 bytes of text.', 'empty.txt': b''}, ['sub'])
for bits in (128, 192, 256):
    for level, kind in (('-mx=0', 'stored'), ('-mx=5', 'deflated')):
        subprocess.run(['7zz', 'a', '-bd', '-bso0', '-tzip', level, '-mem=AES%d' % bits,
                        '-ppass word', os.path.join(d, '7z-aes%d-%s.zip' % (bits, kind)), '.'],
                       cwd=e, check=True)
for bits in (128, 256):
    subprocess.run(['bsdtar', '-a', '-cf', os.path.join(d, 'bsdtar-aes%d.zip' % bits), '--options',
                    'zip:encryption=aes%d' % bits, '--passphrase', 'pass word', 'text.txt',
                    'random.bin', 'sub', 'empty.txt'], cwd=e, check=True)
# One byte of text.txt's encrypted data changed (behind salt and verifier): the password fits,
# the authentication code does not.
with open(os.path.join(d, '7z-aes256-deflated.zip'), 'rb') as f:
    damaged = bytearray(f.read())
at = 0
while True:
    name_length, extra_length = struct.unpack_from('<HH', damaged, at + 26)
    compressed = struct.unpack_from('<I', damaged, at + 18)[0]
    name = bytes(damaged[at + 30:at + 30 + name_length])
    if name == b'text.txt':
        damaged[at + 30 + name_length + extra_length + 16 + 2 + 100] ^= 0x01
        break
    at += 30 + name_length + extra_length + compressed
with open(os.path.join(d, 'damaged.zip'), 'wb') as f:
    f.write(damaged)

# An archive appended to an executable: offsets relative to the archive, then rewritten.
d, e = tree_case('sfx')
plain = os.path.join(d, 'plain.zip')
zip_tool(e, '-0', '-r', plain, '.')
stub = b'MZ' + data(50001)
with open(plain, 'rb') as f:
    archive = f.read()
os.remove(plain)
with open(os.path.join(d, 'relative.exe'), 'wb') as f:
    f.write(stub + archive)
shutil.copy(os.path.join(d, 'relative.exe'), os.path.join(d, 'adjusted.exe'))
subprocess.run(['zip', '-q', '-A', os.path.join(d, 'adjusted.exe')], check=True)


# ---- Crafted archives ----

def dos(y, mo, da, h, mi, s):
    return ((y - 1980) << 9) | (mo << 5) | da, (h << 11) | (mi << 5) | (s // 2)


def ntfs(write, access, create):
    body = struct.pack('<IHHQQQ', 0, 1, 24, write, access, create)
    return struct.pack('<HH', 0x000A, len(body)) + body


def unicode_path(raw_name, utf8, crc=None):
    body = struct.pack('<BI', 1, zlib.crc32(raw_name) if crc is None else crc) + utf8
    return struct.pack('<HH', 0x7075, len(body)) + body


class Entry:
    def __init__(self, name, content=b'', **kw):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.content = content
        self.crc = kw.get('crc', zlib.crc32(content))
        self.flags = kw.get('flags', 0)
        self.host = kw.get('host', 3)
        self.version = kw.get('version', 20)
        self.attr = kw.get('attr', 0)
        self.date, self.time = kw.get('dos', dos(2020, 5, 17, 13, 45, 30))
        self.local_extra = kw.get('local_extra', b'')
        self.central_extra = kw.get('central_extra', self.local_extra)
        self.method = kw.get('method', 0)


def craft(entries, prefix=b'', comment=b'', offset_base=0, between=b'', tweak=None):
    """A stored archive behind prefix. Offsets count from the archive start plus offset_base;
    between goes between the central directory and the end record; tweak(i, offset) may
    change the local header offset written for entry i."""
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, e.flags, e.method, e.time, e.date,
                           e.crc, len(e.content), len(e.content), len(e.name),
                           len(e.local_extra))
        out += e.name + e.local_extra + e.content
    central = len(out)
    for i, e in enumerate(entries):
        offset = offsets[i] + offset_base
        if tweak:
            offset = tweak(i, offset)
        out += struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, e.version, e.host, 20, e.flags,
                           e.method, e.time, e.date, e.crc, len(e.content), len(e.content),
                           len(e.name), len(e.central_extra), 0, 0, 0, e.attr, offset)
        out += e.name + e.central_extra
    size = len(out) - central
    out += between
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), size,
                       central + offset_base, len(comment)) + comment
    return prefix + bytes(out)


def save(case, name, content):
    d = os.path.join(OUT, case)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(content)


hostile = [
    '../../escape1.txt', '..\\..\\escape2.txt', '/abs/escape3.txt', 'C:\\escape4.txt',
    'C:/dir/file5.txt', '//server/share/dir/file6.txt', '\\\\server\\share\\file7.txt',
    'a:b8.txt', 'dir/name:stream9', './a10.txt', '..', '..abc11', 'a/../../b12.txt',
    '...\\x13.txt', 'dir/../../../../x14.txt', 'sub/', '../../escdir/'
]
save('hostile_names', 'archive.zip',
     craft([Entry(n, n.encode() + b'\n') for n in hostile]))

W2020 = 132223104000000000  # 2020-01-01 00:00:00 UTC
W2010 = 129067776000000000  # 2010-01-01 00:00:00 UTC
save('times_attributes', 'archive.zip', craft([
    Entry('folder/', host=0, attr=0x10, central_extra=ntfs(W2010, W2010, W2010),
          local_extra=b''),
    Entry('folder/ntfs.txt', b'ntfs times\n', local_extra=ntfs(W2020 + 1234567, W2020, W2020)),
    Entry('folder/dos.txt', b'dos time\n', dos=dos(2021, 3, 4, 5, 6, 8)),
    Entry('readonly.txt', b'read only\n', host=0, attr=0x21),
    Entry('plain.txt', b'no archive bit\n', host=0, attr=0x00),
    Entry('unix.txt', b'unix host\n', host=3, attr=0o100444 << 16),
]))

save('crc_error', 'archive.zip', craft([
    Entry('good.txt', b'good\n'),
    Entry('bad.txt', b'the stored crc is wrong\n', crc=0x12345678),
    Entry('readonly_bad.txt', b'also wrong\n', crc=0x1, host=0, attr=0x01),
]))

def aes_field(strength, method=0, version=2):
    return struct.pack('<HHHHBH', 0x9901, 7, version, 0x4541, strength, method)


# AES entries no archiver writes: a strength outside 1 to 3, data too short for salt, verifier
# and code.
save('aes_crafted', 'archive.zip', craft([
    Entry('strength0.txt', b'0123456789' * 4, flags=1, method=99, local_extra=aes_field(0)),
    Entry('short.txt', b'0123456789', flags=1, method=99, local_extra=aes_field(1)),
    Entry('plain.txt', b'not encrypted\n'),
]))

good = craft([Entry('x.txt', b'x\n')])
save('damaged_end', 'archive.zip', good[:-22] + b'PK\x05\x07' + good[-18:])
save('damaged_end', 'short.zip', b'PK\x05\x06' + b'\0' * 10)
# The end signature among other bytes, as a module's constants hold it, with fields that
# contradict each other: the directory on a later volume than the last, more entries on the
# last volume than in the set.
save('damaged_end', 'later_directory.bin', data(3000) + struct.pack(
    '<IHHHHIIH', 0x06054B50, 0x4B50, 0x4B51, 1, 1, 0, 0, 40) + data(600))
save('damaged_end', 'more_on_last.bin', data(3000) + struct.pack(
    '<IHHHHIIH', 0x06054B50, 0x4B50, 0x0201, 122, 37, 0x320030, 100, 122) + data(600))
save('empty', 'archive.zip', struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0, 0, 0, 0, 0))

raw = 'caf\u00e9.txt'.encode('cp437')
save('unicode_field', 'archive.zip', craft([
    Entry(raw, b'unicode path field\n', local_extra=unicode_path(raw, 'caf\u00e9-\u65e5.txt'.encode())),
    Entry(b'other.txt', b'crc made for another name\n',
          local_extra=unicode_path(b'different', 'wrong.txt'.encode())),
    Entry(b'up/other2.txt', b'wrong version\n',
          local_extra=b'\x75\x70\x0c\x00\x02' + struct.pack('<I', zlib.crc32(b'up/other2.txt')) +
          b'bad.txt'),
]))

# The repair cases of the offset adjustment.
# The first entry is large, so that its wrongly adjusted offset still lies inside the file.
files3 = [Entry('r0.bin', data(40000)), Entry('r1.txt', b'one\n'), Entry('r2.txt', b'two\n'),
          Entry('r3.txt', b'three\n')]
stub = b'MZ' + data(30000)
n = len(stub)
# Local header offsets already count from the file start; the end record does not.
save('repair', 'local_file_offsets.exe', craft(files3, prefix=stub, tweak=lambda i, o: o + n))
# The same, but the last entry's offset still counts from the archive start.
save('repair', 'mixed_offsets.exe',
     craft(files3, prefix=stub, tweak=lambda i, o: o + n if i < 2 else o))
# Offsets from the file start, with junk between the directory and the end record.
save('repair', 'junk_before_end.exe', craft(files3, prefix=stub, offset_base=n, between=b'J' * 10))
# Central directory offset stored as 0.
a = bytearray(craft(files3, prefix=stub, offset_base=n))
struct.pack_into('<I', a, len(a) - 6, 0)
save('repair', 'zero_directory_offset.zip', bytes(a))

# A hard link as PKWARE's Unix field marks it: a regular file whose field names a target.
unix_field = struct.pack('<HHIIHH', 0x000D, 12 + 10, 0, 0, 0, 0) + b'target.txt'
save('hardlink', 'archive.zip', craft([
    Entry('target.txt', b'target\n', attr=0o100644 << 16),
    Entry('hard.txt', b'', attr=0o100644 << 16, central_extra=unix_field),
]))

# A DOS-era name in code page 437: box drawing and Greek letters that Windows-1252 lacks.
save('oem_name', 'archive.zip', craft([
    Entry('\u2554\u2550\u2557 \u03b1\u0393\u03a3\u03c0\u03a9.txt'.encode('cp437'), b'oem\n', host=0),
]))

# DOS times from both halves of the year, for a zone with daylight saving.
save('dos_times', 'archive.zip', craft([
    Entry('winter.txt', b'w\n', dos=dos(2020, 1, 15, 12, 0, 0)),
    Entry('summer.txt', b's\n', dos=dos(2020, 7, 15, 12, 0, 0)),
]))

# Methods that pass the method test but have no decoder, and one that does not.
save('methods', 'archive.zip', craft([Entry('method6.txt', b'imploded?', method=6),
                                       Entry('method12.txt', b'bzip2?', method=12),
                                       Entry('method95.txt', b'xz?', method=95),
                                       Entry('stored.txt', b'stored\n')]))

# Signed modules: the archive of the signed part, and a second one planted inside the
# certificate table, which a real signature would not cover; then impossible table bounds.
signed_archive = craft([Entry('signed.txt', b'signed\n')])
planted_archive = craft([Entry('planted.txt', b'planted\n')])
save('signed', 'signed.exe', signed_module(signed_archive, planted_archive))
save('signed', 'past_end.exe', signed_module(signed_archive, planted_archive, bounds=(1100, 1 << 20)))

# A strongly encrypted entry (flag bits 0 and 6, the 0x0017 field) between two plain ones.
strong_field = struct.pack('<HHHHHH', 0x0017, 8, 2, 0x6610, 256, 1)
plain_files = {'plain1.txt': b'first plain\n', 'plain2.txt': b'second plain\n'}
write_tree(case_dir('strong_encryption') + '/expected', plain_files)
save('strong_encryption', 'archive.zip', craft([
    Entry('plain1.txt', plain_files['plain1.txt']),
    Entry('strong.bin', b'\x8a' * 40, flags=0x41, version=62, central_extra=strong_field),
    Entry('plain2.txt', plain_files['plain2.txt'])]))

# Failures while an existing "keep.txt" is replaced (its successor must never take its place):
# a CRC error, corrupt Deflate data, a method without decoder, more data than a small volume
# holds (stored, and deflated by zipfile: text of four letters, so the write fails in the
# middle of Huffman-coded blocks), and a wrong password that passes the one-byte check.
save('replace', 'crc.zip', craft([Entry('keep.txt', b'new content\n', crc=0x12345678)]))
save('replace', 'corrupt.zip', craft([Entry('keep.txt', b'\xff\xff\xff\xff', method=8)]))
save('replace', 'method.zip', craft([Entry('keep.txt', b'imploded?', method=6)]))
save('replace', 'big.zip', craft([Entry('keep.txt', data(1 << 20))]))
letters = random.Random(5678)
with zipfile.ZipFile(os.path.join(OUT, 'replace', 'big_deflated.zip'), 'w',
                     zipfile.ZIP_DEFLATED) as zf:
    zf.writestr('keep.txt', bytes(letters.choice(b'acgt') for _ in range(1 << 20)))
save('replace', 'good.zip', craft([Entry('keep.txt', b'new content\n')]))


def zipcrypto_header_byte(password, header):
    """The last byte of the decrypted 12-byte encryption header under password."""
    table = [0] * 256
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table[i] = c
    k = [0x12345678, 0x23456789, 0x34567890]

    def update(b):
        k[0] = (k[0] >> 8) ^ table[(k[0] ^ b) & 0xFF]
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = (k[2] >> 8) ^ table[(k[2] ^ (k[1] >> 24)) & 0xFF]

    for b in password:
        update(b)
    plain = 0
    for c in header:
        t = (k[2] | 2) & 0xFFFF
        plain = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    return plain


d = os.path.join(OUT, 'replace')
e = os.path.join(d, 'secret_tree')
write_tree(e, {'keep.txt': b'new secret content\n' * 20})
zip_tool(e, '-0', '-P', 'right', os.path.join(d, 'wrongpass.zip'), 'keep.txt')
shutil.rmtree(e)
with open(os.path.join(d, 'wrongpass.zip'), 'rb') as f:
    z = f.read()
name_length, extra_length = struct.unpack_from('<HH', z, 26)
flags, = struct.unpack_from('<H', z, 6)
# The check byte: the time's high byte with a data descriptor, else the CRC's.
check = struct.unpack_from('<H', z, 10)[0] >> 8 if flags & 8 else struct.unpack_from('<I', z, 14)[0] >> 24
start = 30 + name_length + extra_length
wrong = next(w for w in ('wrong%d' % i for i in range(100000))
             if zipcrypto_header_byte(w.encode(), z[start:start + 12]) == check)
with open(os.path.join(d, 'wrongpass.txt'), 'w') as f:
    f.write(wrong)

# Lying entries: 1,000 central entries over one local entry (other names, then the same name),
# and a local header whose CRC differs from the central one.
real = Entry('real.bin', data(100000))
one = craft([real])
local_end = 30 + len(real.name) + len(real.content)


def shared_data(names):
    central = bytearray()
    for n in names:
        central += struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, 20, 3, 20, 0, 0, real.time,
                               real.date, real.crc, len(real.content), len(real.content),
                               len(n), 0, 0, 0, 0, 0, 0) + n
    return (one[:local_end] + central + struct.pack(
        '<IHHHHIIH', 0x06054B50, 0, 0, len(names), len(names), len(central), local_end, 0))


save('overlap', 'names.zip', shared_data([b'real.bin'] + [b'copy%03d.bin' % i for i in range(999)]))
save('overlap', 'same.zip', shared_data([b'real.bin'] * 1000))
a = bytearray(craft([Entry('first.txt', b'first\n'), Entry('liar.txt', b'lying header\n')]))
second = 30 + len(b'first.txt') + len(b'first\n')
struct.pack_into('<I', a, second + 14, 0xDEADBEEF)  # the local CRC only
save('overlap', 'mismatch.zip', bytes(a))
# Two entries back to back, then a third central header (a copy of the second's) pointing
# into the bytes the two took together.
a = bytearray(craft([Entry('first.txt', b'first\n'), Entry('second.txt', b'second\n')]))
end = a.rfind(b'PK\x05\x06')
last = a.rfind(b'PK\x01\x02')
copy = bytes(a[last:end])
a[end:end] = copy
struct.pack_into('<HHI', a, end + len(copy) + 8, 3, 3, struct.unpack_from('<I', a, end + len(copy) + 12)[0] + len(copy))
save('overlap', 'adjacent.zip', bytes(a))
# Four entries back to back, their central headers out of order (d, b, c, a: a range before
# the claimed one with a gap, the gap filled, one just before), then copies of c's and d's
# headers, which point into bytes already taken.
a = bytearray(craft([Entry(n + '.txt', n.encode() * 40 + b'\n') for n in 'abcd']))
end = a.rfind(b'PK\x05\x06')
first = a.find(b'PK\x01\x02')
headers = [bytes(h) for h in a[first:end].split(b'PK\x01\x02')[1:]]
headers = [b'PK\x01\x02' + h for h in (headers[3], headers[1], headers[2], headers[0],
                                      headers[2], headers[3])]
central = b''.join(headers)
save('overlap', 'out_of_order.zip', bytes(a[:first]) + central + struct.pack(
    '<IHHHHIIH', 0x06054B50, 0, 0, len(headers), len(headers), len(central), first, 0))
# The last central header claims a comment that would run through the end record.
a = bytearray(craft([Entry('first.txt', b'first\n'), Entry('last.txt', b'last\n')]))
last = a.rfind(b'PK\x01\x02')
struct.pack_into('<H', a, last + 32, 200)
save('overlap', 'into_end.zip', bytes(a))

# Names Windows cannot hold, in every position.
reserved = ['CON', 'aux.txt', 'dir/nul/x.txt', 'Com1.log', 'lpt9', 'conin$', 'CONOUT$.txt',
            'prn .txt', 'a<b>c.txt', 'q?"|*.txt', '\x01ctl\x1f.txt', ':stream.txt',
            'dir/con/aux/file.txt', 'com10.txt', 'console.txt', 'nul2']
save('reserved_names', 'archive.zip', craft([Entry(n, n.encode() + b'\n') for n in reserved]))

# Entries named like the links the tests put into the destination (a folder link "inside",
# a file link "flink.txt", a dangling link "dlink.txt").
save('links', 'archive.zip', craft([Entry('inside/evil.txt', b'must not leave the destination\n'),
                                     Entry('flink.txt', b'a regular file now\n'),
                                     Entry('dlink.txt', b'not through the link\n'),
                                     Entry('inside/', b''), Entry('plain.txt', b'plain\n')]))

# A folder whose name the tests swap for a link while its big entry is written: the entries
# behind it must not follow the link, nor the folder's time at the end.
save('swap', 'archive.zip', craft([
    Entry('dir/', host=0, attr=0x10, central_extra=ntfs(W2010, W2010, W2010), local_extra=b''),
    Entry('dir/first.txt', b'first\n'), Entry('dir/big.bin', data(1 << 20)),
    Entry('dir/late.txt', b'late\n'), Entry('dir/sub/late2.txt', b'late too\n')]))

# Small entries alternating between two folders, for a test that swaps one of them with a link
# over and over while they are written.
save('race', 'archive.zip', craft([Entry('%s/f%04d.txt' % ('ab'[i % 2], i), b'%d\n' % i)
                                    for i in range(2000)]))

# Names longer than a path may be: a raw name, a path 40,000 characters deep, and a Unicode
# path field behind a short raw name; and one plain entry.
long_unicode = ('u' * 2100 + '.txt').encode()
save('long_names', 'archive.zip', craft([
    Entry('q' * 2990 + '.exe.txt', b'cut, it would be another file\n'),
    Entry('d/' * 20000 + 'f', b'deep\n'),
    Entry('short.txt', b'long in the field\n',
          local_extra=unicode_path(b'short.txt', long_unicode)),
    Entry('ok.txt', b'ok\n')]))

# A deflated entry big enough to be killed in the middle of.
d = os.path.join(OUT, 'kill')
e = os.path.join(d, 'tree')
write_tree(e, {'keep.txt': data(1 << 22)})
zip_tool(e, '-1', os.path.join(d, 'archive.zip'), 'keep.txt')
shutil.rmtree(e)

# Regression cases found by fuzzing: a Zip64 local header offset near the top of the signed
# range behind a prefix (offset + prefix overflowed), and NTFS times at the top of 64 bits.
zip64_offset = struct.pack('<HHQ', 1, 8, 0x7FFFFFFFFFFFFFF0)
save('overflow', 'offset.exe', craft([Entry('far.txt', b'far\n', central_extra=zip64_offset,
                                            local_extra=b'')],
                                     prefix=b'MZ' + data(98), tweak=lambda i, o: 0xFFFFFFFF))
top = 0xFFFFFFFFFFFFFFFF
save('overflow', 'ntfs_times.zip', craft([Entry('late.txt', b'late\n',
                                                local_extra=ntfs(top, top, top))]))

# ---- Archives as other tools leave them ----

# 7-Zip's archives with a comment added by Info-ZIP's zip -z, which rewrites the local names it
# cannot encode ("caf#U00e9/...", cut to the old length) and adds a Unicode path field there.
wild_files = {'café/menü.txt': b'accented names\n' * 20, 'naïve.txt': b'naive\n',
              'plain.txt': b'plain\n'}
d, e = tree_case('wild_zip_comment', wild_files, [])
for kind, options in (('plain', []), ('zipcrypto', ['-mem=ZipCrypto', '-ppass word']),
                      ('aes', ['-mem=AES256', '-ppass word'])):
    archive = os.path.join(d, '7z-%s.zip' % kind)
    subprocess.run(['7zz', 'a', '-bd', '-bso0', '-tzip'] + options + [archive, '.'], cwd=e,
                   check=True)
    subprocess.run(['zip', '-q', '-z', archive], input=b'Silent=1\r\n', check=True)
# Behind a module with its offsets adjusted by zip -A, which rewrites those local headers once
# more: their Unicode path field then holds the escaped, cut name.
with open(os.path.join(d, '7z-aes.zip'), 'rb') as f:
    save('wild_zip_comment', '7z-aes-adjusted.exe', b'MZ' + data(5000) + f.read())
subprocess.run(['zip', '-q', '-A', os.path.join(d, '7z-aes-adjusted.exe')], check=True)


def central_headers(archive):
    at = archive.find(b'PK\x01\x02')
    while at >= 0:
        yield at
        at = archive.find(b'PK\x01\x02', at + 4)


# The data descriptor bit in the central header only; the local one has the CRC and sizes.
a = bytearray(craft([Entry('described.txt', b'sizes in the local header\n'),
                     Entry('second.txt', b'second\n')]))
for at in central_headers(a):
    struct.pack_into('<H', a, at + 8, struct.unpack_from('<H', a, at + 8)[0] | 8)
save('wild', 'central_descriptor.zip', bytes(a))

# Zero padding in front of the extra fields, as alignment tools write it.
padded = b'\0' * 4 + ntfs(W2020, W2020, W2020)
save('wild', 'extra_padding.zip', craft([Entry('padded.txt', b'padded\n', local_extra=padded,
                                               central_extra=padded)]))


def declare_smaller(archive, size):
    """Every header of archive states the uncompressed size size."""
    a = bytearray(archive)
    at = a.find(b'PK\x03\x04')
    while at >= 0:
        struct.pack_into('<I', a, at + 22, size)
        at = a.find(b'PK\x03\x04', at + 4)
    for at in central_headers(a):
        struct.pack_into('<I', a, at + 24, size)
    return bytes(a)


# Entries whose data yields more than their headers state, stored and deflated.
save('wild', 'beyond_size_stored.zip',
     declare_smaller(craft([Entry('grows.txt', b'0123456789' * 100)]), 10))
packed = zlib.compressobj(6, zlib.DEFLATED, -15)
packed = packed.compress(b'x' * 200000) + packed.flush()
grown = Entry('grows.txt', packed, method=8, crc=zlib.crc32(b'x' * 200000))
save('wild', 'beyond_size_deflated.zip', declare_smaller(craft([grown]), 1000))

# Latin-1 names under the UTF-8 flag: decoded up to their first bad byte they would be cut,
# and two of them would become one.
save('wild', 'latin1_flagged.zip', craft([
    Entry('résumé.txt'.encode('latin-1'), b'resume\n', flags=0x800),
    Entry('réponse.txt'.encode('latin-1'), b'reponse\n', flags=0x800),
    Entry('été.txt'.encode('latin-1'), b'ete\n', flags=0x800)]))

# Names Windows would shorten by their trailing dots and spaces.
save('wild', 'trailing_dots.zip', craft([Entry(n, n.encode() + b'\n') for n in
                                         ('notes.txt', 'notes.txt.', 'notes.txt ',
                                          'Draft /c.txt')]))

# End-record signatures in the comment: a false one, and a whole archive in the comment. The
# record whose comment reaches the end of the file is the archive's.
real = [Entry('real.txt', b'the real archive\n')]
hidden = craft([Entry('hidden.txt', b'hidden in the comment\n')])
false_record = b'Setup notes PK\x05\x06' + b'\0' * 16 + b' end'
save('wild', 'comment_false_record.zip', craft(real, comment=false_record))
save('wild', 'comment_hidden_archive.zip', craft(real, comment=b'Title=x\r\n' + hidden))

with open(os.path.join(OUT, 'stamp'), 'w') as f:
    f.write('ok\n')

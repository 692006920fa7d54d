#!/usr/bin/env python3
"""Module files for the script source tests: a stand-in executable head followed by one or two
ZIP archives made with zipfile, some of them cut or with odd comments."""
import io
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from signed_module import pe_head, signed_module  # noqa: E402


def archive(comment: bytes) -> bytes:
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        z.writestr("hello.txt", "hello\n")
        z.comment = comment
    return data.getvalue()


def head(size: int) -> bytes:
    return b"MZ" + bytes(i % 251 for i in range(size - 2))


def main(out: Path) -> None:
    files = {
        # A module shorter than the 64 KiB window; the last line has no line break.
        "small.exe": head(1000) + archive(b"Title=Small\r\nSilent=1"),
        # A module longer than the window.
        "large.exe": head(200000) + archive(b"Title=Large"),
        # The outer archive has no comment: its end record is passed over.
        "outer-empty.exe": head(1000) + archive(b"Title=Inner") + archive(b""),
        # Two archives with comments: the one nearer the end wins.
        "two-archives.exe": head(1000) + archive(b"Title=Inner") + archive(b"Title=Outer"),
        # A comment whose stated length runs past the end of the file.
        "cut.exe": (head(1000) + archive(b"Title=Cut123456789"))[:-9],
        # No comment at all.
        "no-comment.exe": head(1000) + archive(b""),
        # 65513 comment bytes keep the record at position 1 of the window; one more moves it to
        # position 0, which is never examined.
        "window-edge.exe": head(100) + archive(b"a" * 65513),
        "window-past.exe": head(100) + archive(b"a" * 65514),
        # A comment that holds an end-record signature of its own: the record whose comment
        # reaches the end of the file is the archive's.
        "false-record.exe": head(1000) + archive(b"Title=Real\r\nPK\x05\x06" + b"\0" * 16 + b"XY\r\nMore"),
        # A comment in the ANSI code page.
        "ansi.exe": head(1000) + archive(b"Title=Caf\xe9"),
        # Signed: a second archive planted inside the certificate table is never looked at;
        # impossible table bounds give no script; an empty security entry changes nothing.
        "signed.exe": signed_module(archive(b"Title=Signed"), archive(b"Title=Planted")),
        "signed-past-end.exe": signed_module(archive(b"Title=Signed"), bounds=(1100, 1 << 20)),
        "signed-in-head.exe": signed_module(archive(b"Title=Signed"), bounds=(16, 64)),
        "unsigned-pe.exe": pe_head() + archive(b"Title=Unsigned"),
    }
    for name, data in files.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main(Path(sys.argv[1]))

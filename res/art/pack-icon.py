#!/usr/bin/env python3
"""Replaces the frames of an icon file that have a PNG of their size beside them with that PNG,
as PNG-compressed frames (Windows Vista and later read them): the large frames shrink to a
fraction of their bitmap form. Usage: pack-icon.py ICON SIZE=PNG..."""
import struct
import sys


def main():
    icon, replacements = sys.argv[1], dict(arg.split("=", 1) for arg in sys.argv[2:])
    old = open(icon, "rb").read()
    _, _, count = struct.unpack("<HHH", old[:6])
    frames = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack(
            "<BBBBHHII", old[6 + 16 * i:22 + 16 * i])
        data = old[offset:offset + size]
        if str(width or 256) in replacements:
            data = open(replacements[str(width or 256)], "rb").read()
        frames.append((width, height, data))
    offset = 6 + 16 * len(frames)
    out = struct.pack("<HHH", 0, 1, len(frames))
    for width, height, data in frames:
        out += struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(frame[2] for frame in frames)
    open(icon, "wb").write(out)


if __name__ == "__main__":
    main()

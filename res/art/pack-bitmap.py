#!/usr/bin/env python3
"""Rewrites an 8-bit palette BMP as the smallest run-length coded one of the same pixels: the
palette cut to the colours used, each row coded with the fewest bytes (runs and literal pieces
chosen by dynamic programming), the last row ended by the end-of-bitmap mark alone.
Usage: pack-bitmap.py BMP"""
import struct
import sys


def rows_of(bitmap):
    """The palette (4 bytes per entry) and the pixel rows, bottom row first."""
    offset, = struct.unpack_from("<I", bitmap, 10)
    size, width, height, _, bits, compression, image_size, _, _, used, _ = struct.unpack_from(
        "<IiiHHIIiiII", bitmap, 14)
    assert bits == 8 and height > 0
    palette = bitmap[14 + size:offset]
    data = bitmap[offset:offset + image_size] if compression == 1 else bitmap[offset:]
    rows = []
    if compression == 0:
        stride = (width + 3) & ~3
        rows = [list(data[y * stride:y * stride + width]) for y in range(height)]
    else:
        row, at = [], 0
        while at < len(data) and len(rows) < height:
            count, value = data[at], data[at + 1]
            at += 2
            if count:
                row += [value] * count
            elif value in (0, 1):
                rows.append(row[:width])
                row = []
                if value == 1:
                    break
            else:
                assert value != 2, "delta marks are not expected"
                row += list(data[at:at + value])
                at += value + (value & 1)
        rows += [[0] * width] * (height - len(rows))  # rows after an early end stay colour 0
    return width, height, palette, rows


def coded_row(row):
    """The shortest run-length coding of one row: runs of one value (2 bytes) or literal
    pieces of 3 to 255 values (2 bytes, the values, padding to an even length)."""
    n = len(row)
    best = [0] + [None] * n
    choice = [None] * (n + 1)
    for end in range(1, n + 1):
        for start in range(end - 1, max(-1, end - 256), -1):
            length = end - start
            if row[start] == row[end - 1] and all(v == row[start] for v in row[start:end]):
                cost = 2
            elif length >= 3:
                cost = 2 + length + (length & 1)
            else:
                continue
            if best[start] is not None and (best[end] is None or best[start] + cost < best[end]):
                best[end], choice[end] = best[start] + cost, start
    out, end = [], n
    while end > 0:
        start = choice[end]
        piece = row[start:end]
        if all(v == piece[0] for v in piece):
            out.append(bytes([len(piece), piece[0]]))
        else:
            out.append(bytes([0, len(piece)] + piece + [0] * (len(piece) & 1)))
        end = start
    return b"".join(reversed(out))


def main():
    path = sys.argv[1]
    old = open(path, "rb").read()
    width, height, palette, rows = rows_of(old)
    resolution = struct.unpack_from("<ii", old, 38)
    used = sorted({v for row in rows for v in row})
    remap = {old: new for new, old in enumerate(used)}
    palette = b"".join(palette[4 * old:4 * old + 4] for old in used)
    rows = [[remap[v] for v in row] for row in rows]
    image = b"".join(coded_row(row) + (b"\0\0" if y < height - 1 else b"\0\1")
                     for y, row in enumerate(rows))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(image), *resolution,
                       len(used), 0)
    open(path, "wb").write(header + info + palette + image)
    assert rows_of(open(path, "rb").read())[3] == rows


if __name__ == "__main__":
    main()

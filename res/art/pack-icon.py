#!/usr/bin/env python3
"""Rewrites every frame of an icon file as the smallest PNG of the same pixels (Windows Vista
and later read PNG frames of any size): a palette image with its transparency where the frame
has at most 256 colours, else RGBA, each with the row filters that compress best. Frames given
as SIZE=PNG on the command line take that PNG's pixels first. Usage: pack-icon.py ICON [SIZE=PNG...]"""
import struct
import sys
import zlib


def chunks(png):
    at = 8
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        yield kind, png[at + 8:at + 8 + length]
        at += 12 + length


def unfilter(raw, width, height, channels):
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows


def pixels_of_png(png):
    """RGBA rows of an 8-bit RGBA or palette PNG, top row first."""
    header = dict(chunks(png))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header[b"IHDR"])
    assert depth == 8 and interlace == 0 and colour in (3, 6)
    data = zlib.decompress(b"".join(body for kind, body in chunks(png) if kind == b"IDAT"))
    if colour == 6:
        return width, height, unfilter(data, width, height, 4)
    palette = header[b"PLTE"]
    alpha = header.get(b"tRNS", b"")
    rgba = [palette[3 * i:3 * i + 3] + bytes([alpha[i] if i < len(alpha) else 255])
            for i in range(len(palette) // 3)]
    return width, height, [b"".join(rgba[i] for i in row)
                           for row in unfilter(data, width, height, 1)]


def pixels_of_bitmap(frame):
    """RGBA rows of a 32-bit icon bitmap (BGRA, bottom row first), top row first."""
    size, width, height, _, bits, _ = struct.unpack_from("<IiiHHI", frame)
    assert bits == 32
    height //= 2  # the height counts the AND mask as well
    stride = width * 4
    rows = []
    for y in range(height - 1, -1, -1):
        line = frame[size + y * stride:size + (y + 1) * stride]
        rows.append(b"".join(bytes([line[x + 2], line[x + 1], line[x], line[x + 3]])
                             for x in range(0, stride, 4)))
    return width, height, rows


def filtered(rows, channels, kind):
    out, previous = bytearray(), bytes(len(rows[0]))
    for row in rows:
        line = bytearray(row)
        for x in range(len(row)):
            a = row[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (row[x] - a) & 255
            elif kind == 2:
                line[x] = (row[x] - b) & 255
            elif kind == 3:
                line[x] = (row[x] - (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (row[x] - (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += bytes([kind]) + line
        previous = row
    return bytes(out)


def smallest_stream(rows, channels):
    """The shortest zlib stream of the rows under one filter for every row, or the filter
    each row is smallest with on its own."""
    candidates = [filtered(rows, channels, kind) for kind in range(5)]
    per_row = bytearray()
    stride = len(rows[0]) + 1
    for y in range(len(rows)):
        lines = [c[y * stride:(y + 1) * stride] for c in candidates]
        per_row += min(lines, key=lambda line: sum(v if v < 128 else 256 - v for v in line[1:]))
    candidates.append(bytes(per_row))
    streams = []
    for data in candidates:
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED):
            packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
            streams.append(packer.compress(data) + packer.flush())
    return min(streams, key=len)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, rows):
    signature = b"\x89PNG\r\n\x1a\n"
    header = lambda colour: chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
    best = (signature + header(6) + chunk(b"IDAT", smallest_stream(rows, 4)) +
            chunk(b"IEND", b""))
    colours = sorted({row[x:x + 4] for row in rows for x in range(0, len(row), 4)},
                     key=lambda c: (c[3] == 255, c))  # translucent first: a short tRNS
    if len(colours) <= 256:
        index = {c: i for i, c in enumerate(colours)}
        indexed = [bytes(index[row[x:x + 4]] for x in range(0, len(row), 4)) for row in rows]
        translucent = sum(c[3] != 255 for c in colours)
        paletted = (signature + header(3) + chunk(b"PLTE", b"".join(c[:3] for c in colours)) +
                    (chunk(b"tRNS", bytes(c[3] for c in colours[:translucent]))
                     if translucent else b"") +
                    chunk(b"IDAT", smallest_stream(indexed, 1)) + chunk(b"IEND", b""))
        assert pixels_of_png(paletted)[2] == rows
        best = min(best, paletted, key=len)
    assert pixels_of_png(best)[2] == rows
    return best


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
        pixels = pixels_of_png(data) if data[:4] == b"\x89PNG" else pixels_of_bitmap(data)
        frames.append((width, height, png(*pixels)))
    offset = 6 + 16 * len(frames)
    out = struct.pack("<HHH", 0, 1, len(frames))
    for width, height, data in frames:
        out += struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(frame[2] for frame in frames)
    open(icon, "wb").write(out)


if __name__ == "__main__":
    main()

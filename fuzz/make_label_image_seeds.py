#!/usr/bin/env python3
"""Writes the seed corpus of label_image_fuzzer: small PNGs of the kinds a
label image or a mask comes as (grey, palette, grey with alpha, odd sizes),
and an RGB one that the reader refuses.

Run from the repository root: /usr/bin/python3 fuzz/make_label_image_seeds.py
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "label_image")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, rows, depth=8, palette=None, interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def labels(width, height):
    # A field: other above a sloping line, grass below, a marking and a circle.
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            value = 0 if y < height // 4 + x // 6 else 1
            if value and (x + y) % 7 == 0:
                value = 2
            if value and (x - width // 2) ** 2 + (y - height // 2) ** 2 in range(9, 16):
                value = 3
            row.append(value)
        rows.append(row)
    return rows


def main():
    os.makedirs(OUT, exist_ok=True)
    grid = labels(24, 14)
    seeds = {
        "grey_labels.png": png(24, 14, 0, grid),
        "palette_labels.png": png(24, 14, 3, grid,
                                  palette=[(40, 40, 40), (30, 120, 40), (230, 230, 230), (60, 90, 220), (40, 170, 160)]),
        "grey_alpha.png": png(8, 5, 4, [[v for x in row for v in (x, 255)] for row in labels(8, 5)]),
        "mask.png": png(16, 9, 0, [[255 if (x + y) % 3 == 0 else 0 for x in range(16)] for y in range(9)]),
        "odd_size.png": png(13, 11, 0, labels(13, 11)),
        "rgb.png": png(4, 3, 2, [[c for x in range(4) for c in (x, y, 9)] for y in range(3)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpus of frame_image_fuzzer: small PNGs of every colour
type and depth a frame may come as (RGB, RGBA, grey of 1 and 16 bits, a
palette with transparency, interlaced), small baseline JPEGs (grey and
colour, one with restart markers), and the two damaged files of issue 30.

The JPEGs are made here without an image library: blocks of flat colour
hold only their DC coefficient, so one Huffman table of twelve 4-bit codes
(the DC categories) and one of a single code (end of block) encode them.

Run from the repository root: /usr/bin/python3 fuzz/make_frame_image_seeds.py
"""
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "frame_image")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, raw_rows, depth=8, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in raw_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def adam7_rows(width, height, channels, pixel):
    # The seven passes of an interlaced image, each a list of rows.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    rows = []
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            xs = range(x0, width, dx)
            if len(xs):
                rows.append(bytes(c for x in xs for c in pixel(x, y)))
    return rows


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(width, height, components, block_value, restart=0):
    """A baseline JPEG of flat 8 x 8 blocks; block_value(bx, by, c) in 0..255."""
    out = b"\xff\xd8"
    out += segment(0xDB, b"\x00" + bytes([16] * 64))  # one quantisation table
    frame = struct.pack(">BHHB", 8, height, width, components)
    for c in range(components):
        frame += bytes([c + 1, 0x11, 0])
    out += segment(0xC0, frame)
    dc = b"\x00" + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12))  # twelve 4-bit codes
    ac = b"\x10" + bytes([1] + [0] * 15) + b"\x00"  # end of block only
    out += segment(0xC4, dc + ac)
    if restart:
        out += segment(0xDD, struct.pack(">H", restart))
    scan = bytes([components]) + b"".join(bytes([c + 1, 0x00]) for c in range(components)) + b"\x00\x3f\x00"
    out += segment(0xDA, scan)

    bits = []
    data = bytearray()

    def put(value, length):
        for i in range(length - 1, -1, -1):
            bits.append((value >> i) & 1)

    def flush():
        while len(bits) % 8:
            bits.append(1)
        for i in range(0, len(bits), 8):
            byte = int("".join(map(str, bits[i:i + 8])), 2)
            data.append(byte)
            if byte == 0xFF:
                data.append(0)
        bits.clear()

    blocks_x, blocks_y = (width + 7) // 8, (height + 7) // 8
    previous = [0] * components
    count = 0
    for by in range(blocks_y):
        for bx in range(blocks_x):
            if restart and count and count % restart == 0:
                flush()
                data.extend(bytes([0xFF, 0xD0 + (count // restart - 1) % 8]))
                previous = [0] * components
            for c in range(components):
                level = (block_value(bx, by, c) - 128) // 2  # DCT DC is 8 x the mean less 128, over 16
                diff = level - previous[c]
                previous[c] = level
                size = abs(diff).bit_length()
                put(size, 4)
                if size:
                    put(diff if diff > 0 else diff + (1 << size) - 1, size)
                put(0, 1)  # end of block
            count += 1
    flush()
    return out + bytes(data) + b"\xff\xd9"


def main():
    os.makedirs(OUT, exist_ok=True)
    w, h = 13, 9
    colour = lambda x, y: (x * 19 % 256, y * 27 % 256, (x + y) * 11 % 256)
    seeds = {
        "rgb.png": png(w, h, 2, [bytes(c for x in range(w) for c in colour(x, y)) for y in range(h)]),
        "rgba.png": png(w, h, 6, [bytes(c for x in range(w) for c in colour(x, y) + ((x * y) % 256,))
                                  for y in range(h)]),
        "grey16.png": png(w, h, 0, [b"".join(struct.pack(">H", (x * 5000 + y * 300) % 65536) for x in range(w))
                                    for y in range(h)], depth=16),
        "grey1.png": png(16, 4, 0, [bytes([0b10110010, 0b01001101]) for _ in range(4)], depth=1),
        "palette_trns.png": png(w, h, 3, [bytes((x + y) % 4 for x in range(w)) for y in range(h)],
                                extra=chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])) +
                                chunk(b"tRNS", bytes([0, 128]))),
        "interlaced.png": png(w, h, 2, adam7_rows(w, h, 3, colour), interlace=1),
        "grey.jpg": jpeg(16, 8, 1, lambda bx, by, c: 40 + 150 * bx),
        "colour.jpg": jpeg(24, 16, 3, lambda bx, by, c: (bx * 70 + by * 40 + c * 90) % 256),
        "restarts.jpg": jpeg(32, 16, 3, lambda bx, by, c: (bx * 30 + c * 60) % 256, restart=2),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    # The files of issue 30, kept with the label images' seeds.
    for name in ("issue30_crash.png", "issue30_crafted.png"):
        shutil.copy(os.path.join(HERE, "corpus", "label_image", name), os.path.join(OUT, name))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpus of potentials_fuzzer (layout: see its header).

Seeds start the fuzzer from records that the library accepts, so that its
mutations begin deep inside every call rather than at the first bounds test.
Run from the repository root: python3 fuzz/make_seeds.py
"""
import math
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "potentials")


def integer(v):
    if -64 <= v < 128:
        return bytes([v + 64])
    return bytes([192]) + struct.pack("<Q", v % 2**64)


def weight(w):
    if math.isnan(w):
        return bytes([0])
    if w == math.inf:
        return bytes([1])
    if w == -math.inf:
        return bytes([2])
    if w == int(w) and -124 <= w < 128:
        return bytes([int(w) + 128])
    return bytes([3]) + struct.pack("<d", w)


def column(values, encode=integer):
    return bytes([len(values)]) + b"".join(encode(v) for v in values)


def prefix_sums(cells):
    rows, cols = len(cells), len(cells[0])
    acc = [[0] * cols for _ in range(rows)]
    for i in range(rows):
        for j in range(cols):
            acc[i][j] = (cells[i][j] + (acc[i - 1][j] if i else 0) + (acc[i][j - 1] if j else 0)
                         - (acc[i - 1][j - 1] if i and j else 0))
    return acc


def table(acc):
    # Flag 0: the shared shape. Entries column-major.
    return bytes([0]) + b"".join(integer(acc[i][j]) for j in range(len(acc[0])) for i in range(len(acc)))


def cube(a_range, b_range, slices, position):
    """Derived positions: position(a, b, k) for rays a, b and slice k (1-based)."""
    rows, cols = len(a_range), len(b_range)
    out = bytes([rows, cols, slices])
    for k in range(1, slices + 1):
        for b in b_range:
            for a in a_range:
                out += integer(position(a, b, k))
    return out


def record(n, tblr, cells_of, slices=(4, 5, 4, 8)):
    """An n x n record whose cubes cover the intervals of tblr."""
    out = bytes([n, n])
    for t in range(8):
        out += table(prefix_sums(cells_of(t)))
    tops, bottoms = range(tblr[0], tblr[1] + 1), range(tblr[2], tblr[3] + 1)
    lefts, rights = range(tblr[4], tblr[5] + 1), range(tblr[6], tblr[7] + 1)
    # Evenly spread between the two boundary rays, so every position is usable.
    between = lambda s: lambda a, b, k: a + (b - a) * k // (s + 1)
    out += cube(tops, bottoms, slices[0], between(slices[0]))
    out += cube(lefts, rights, slices[1], between(slices[1]))
    out += cube(tops, bottoms, slices[2], between(slices[2]))
    out += cube(lefts, rights, slices[3], between(slices[3]))
    return out + column(tblr)


def calls(rays, other, weights, index, scalars):
    out = column(rays) + column(other)
    for w in weights:
        out += column(w, weight)
    for col in index:
        out += column(col)
    return out + b"".join(integer(s) for s in scalars)


def cells(n, seed):
    # A fixed pattern per table, small enough that prefix sums stay one byte.
    return lambda t: [[(i * 7 + j * 3 + t + seed) % 3 == 0 and i > 0 and j > 0 for j in range(n)] for i in range(n)]


NAN = float("nan")
TBLR = [2, 4, 5, 7, 2, 4, 5, 7]
LAYOUT = [3, 3, 6, 6, 3, 3, 6, 6]
MIXED = [[1, -1, 0, NAN], [1, -1, 0, NAN, 2, -2, 1], [1, -1, 0, NAN, 2, -2, 1, 0, 1, -1], [1, 0, -1]]
UPPER = [[1] * 4, [1] * 7, [1] * 10, [1] * 3]
LOWER = [[-1] * 4, [-1] * 7, [-1] * 10, [-1] * 3]
LINES_INDEX = [[2], [5], [2, 3, 4], [4, 5, 6]]
SCALARS = [2, 5, 2, 6, 3, 6, 2, 1]
BIG = 2**40 + 3

SEEDS = {
    "set_mixed_weights": record(8, TBLR, cells(8, 0)) + calls(TBLR, LAYOUT, MIXED, LINES_INDEX, SCALARS),
    "layout_upper": record(8, TBLR, cells(8, 1)) + calls(LAYOUT, TBLR, UPPER, LINES_INDEX, SCALARS),
    "set_lower": record(8, TBLR, cells(8, 2)) + calls(TBLR, LAYOUT, LOWER, LINES_INDEX, SCALARS),
    "wide_16": record(16, [2, 7, 9, 14, 2, 7, 9, 14], cells(16, 3))
    + calls([2, 7, 9, 14, 2, 7, 9, 14], [4, 4, 12, 12, 4, 4, 12, 12], MIXED, [[3, 4], [9, 10], [6], [12]],
            [1, 16, 1, 16, 4, 12, 3, 1]),
    # Index columns past the 16 entries Armadillo keeps inline.
    "wide_20_long_columns": record(20, [2, 9, 11, 18, 2, 9, 11, 18], cells(20, 6))
    + calls([2, 9, 11, 18, 2, 9, 11, 18], [5, 5, 15, 15, 5, 5, 15, 15], MIXED,
            [[2], [19], list(range(2, 20)), list(range(3, 21))], [1, 20, 1, 20, 5, 15, 4, 1]),
    "wrong_slice_counts": record(8, TBLR, cells(8, 4), slices=(3, 8, 5, 4))
    + calls(TBLR, LAYOUT, MIXED, LINES_INDEX, [2, 5, 2, 6, 3, 6, 9, 1]),
    "beyond_32_bits": record(8, TBLR, cells(8, 5))
    + calls([BIG + 2, BIG + 4, 5, 7, -(2**63), 2**63 - 1, 2**32 + 5, 2**32 + 7], [2**62, -(2**62), 0, 0, 0, 0, 0, 0],
            [[1e308, -1e-308, math.inf, -math.inf], [NAN] * 7, [5e-324] * 10, [-0.0, 0.0, NAN]],
            [[2**64 - 1], [2**63], [0, 1], [2**32, 2**32 + 1]], [-(2**31), 2**31 - 1, 2**40, -1, BIG, -BIG, 2**33, 2**32]),
    "empty": bytes(8),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

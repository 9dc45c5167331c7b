#!/usr/bin/env python3
"""Writes the seed corpus of record_file_fuzzer (layout: see its header).

A seed describes a record file rather than holding one: the harness writes
the file itself and damages only its raw data. The seeds are valid records
stored in every way the loader reads (contiguous, compact, chunked with edge
chunks, gzip, shuffle, big-endian, chunks never written), with and without
the optional groups and labels, and records spoilt in the ways the loader
must refuse: damaged chunks, wrong types and shapes, links, counts summing
past 64 bits.
Run from the repository root: python3 fuzz/make_record_file_seeds.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "record_file")

CONTIGUOUS, COMPACT, CHUNKED = 0, 1, 2
UNWRITTEN, BIG_ENDIAN, SHUFFLE, GZIP = 0x04, 0x08, 0x10, 0x20
FORM_ABSENT, FORM_OWN_TYPE, FORM_OWN_SHAPE, FORM_LINK, FORM_GROUP = 1, 2, 3, 5, 6
FLOAT64 = 2


def integer(v):
    if -64 <= v < 128:
        return bytes([v + 64])
    return bytes([192]) + struct.pack("<Q", v % 2**64)


def weight(w):
    if w == int(w) and -124 <= w < 128:
        return bytes([int(w) + 128])
    return bytes([3]) + struct.pack("<d", w)


def word(v):
    return struct.pack("<H", v)


def data(values, encode=integer, form=0, storage=CONTIGUOUS, chunk=(), level=6, harm=b"", own_type=None,
         own_shape=None, entries=None):
    """One dataset; `harm` is the damage byte and what follows it."""
    out = bytes([form])
    if own_type is not None:
        out += bytes([own_type])
    if own_shape is not None:
        out += bytes([len(own_shape)]) + bytes(own_shape)
    out += bytes([storage])
    if storage & 3 >= CHUNKED:
        out += bytes(c - 1 for c in chunk)
        if storage & GZIP:
            out += bytes([level])
    out += b"".join(encode(v) for v in values)
    n = len(values) if entries is None else entries
    if not storage & UNWRITTEN and n > 0 and storage & 3 != COMPACT:
        out += harm or bytes([0])
    return out


def replaced_chunk(offsets, payload, mode=0, cut=None):
    """Damage byte 2: chunk at `offsets` (chunk indices) replaced."""
    out = bytes([2]) + bytes(offsets) + bytes([mode, 0]) + word(len(payload)) + payload
    if mode == 2:
        out += word(cut)
    return out


def overwritten(at, payload, chunk=0):
    """Damage byte 1: bytes overwritten in stored chunk (or data) `chunk`."""
    return bytes([1, chunk]) + word(at) + bytes([len(payload) - 1]) + payload


def cells(rows, cols, t):
    return [(7 * t + 3 * i + j) % 11 for i in range(rows) for j in range(cols)]


def cube(rows, cols, slices, n, offset):
    return [(i + 2 * j + 3 * k + offset) % (n + 1) for i in range(rows) for j in range(cols) for k in range(slices)]


def interval(tblr, first):
    return tblr[first + 1] - tblr[first] + 1


def record(rows, cols, tblr, table=None, version=b"\x00", truth=None, tblr_storage=CONTIGUOUS, cube_storage=None,
           rays=None, camera=None, labels=None):
    """A whole file; `table(t, values)` describes table t (default: plain);
    `labels` describes the labels dataset, of the rays' height x width."""
    out = bytes([rows - 1, cols - 1]) + b"".join(integer(v) for v in tblr) + version
    for t in range(8):
        values = cells(rows, cols, t)
        out += table(t, values) if table else data(values)
    out += data([], storage=tblr_storage, entries=8)
    for c, (slices, first) in enumerate([(4, 0), (5, 4), (4, 0), (8, 4)]):
        shape = (interval(tblr, first), interval(tblr, first + 2), slices)
        values = cube(*shape, rows if first == 0 else cols, c)
        if cube_storage:
            out += data(values, storage=cube_storage, chunk=(2, 2, 3))
        else:
            out += data(values)
    out += data(truth) if truth else bytes([FORM_ABSENT])
    if rays:
        width, height = rays
        out += bytes([1]) + data([width]) + data([height])
        for vp, count in (((-812.25, 233.5), 6), ((402.75, -1999.5), 9)):
            out += bytes([0]) + data(list(vp), weight) + data([0.125], weight) + data([0.0078125], weight)
            out += data([count])
    else:
        out += bytes([0])
    if camera:
        width, height = camera
        out += bytes([1]) + data([31.5, -42.25, 17.75], weight) + data([0.375], weight) + data([0.5625], weight)
        out += data([812.5], weight) + data([width]) + data([height])
    else:
        out += bytes([0])
    if labels:
        out += bytes([1]) + labels
    return out


def chunked(t, values):
    return data(values, storage=CHUNKED | SHUFFLE | GZIP, chunk=(4, 5))


def main():
    os.makedirs(OUT, exist_ok=True)
    small = (3, 4, [1, 2, 2, 3, 1, 2, 3, 4])
    grid = (6, 9, [2, 4, 3, 6, 2, 6, 4, 9])
    truth = [3, 3, 5, 5, 3, 3, 7, 7]
    raw_chunk = struct.pack("<20q", *range(1, 21))
    # A 20 x 12 image: labels in chunks of 5 x 7, edge chunks reaching past it.
    labels = [(3 * y + x) % 5 for y in range(12) for x in range(20)]
    seeds = {
        "valid_plain": record(*small),
        "valid_chunked_with_groups": record(*grid, table=chunked, truth=truth, cube_storage=CHUNKED | GZIP,
                                            rays=(640, 480), camera=(640, 480)),
        "valid_labels_chunked": record(*grid, truth=truth, rays=(20, 12), camera=(20, 12), labels=data(
            labels, storage=CHUNKED | SHUFFLE | GZIP, chunk=(5, 7))),
        "labels_chunk_inflating_short": record(*grid, rays=(20, 12), labels=data(
            labels, storage=CHUNKED | GZIP, chunk=(5, 7), harm=replaced_chunk([1, 2], bytes(labels[:30]), mode=1))),
        "valid_every_storage": record(*grid, truth=truth, tblr_storage=COMPACT, table=lambda t, v: [
            data(v, storage=CHUNKED, chunk=(4, 5)),
            data(v, storage=CHUNKED | BIG_ENDIAN | SHUFFLE | GZIP, chunk=(6, 9), level=9),
            data(v, storage=COMPACT),
            data(v, storage=CHUNKED | UNWRITTEN, chunk=(1, 1)),
            data(v, storage=CHUNKED | GZIP | 0x40, chunk=(5, 2), level=1),
            data(v, storage=BIG_ENDIAN),
            data(v, storage=CHUNKED | SHUFFLE, chunk=(3, 7)),
            data(v, storage=UNWRITTEN),
        ][t]),
        "counts_past_64_bits": record(*small, table=lambda t, v: data(
            [2**62] * len(v) if t == 4 else v)),
        "chunk_of_raw_bytes": record(*grid, table=lambda t, v: data(
            v, storage=CHUNKED | SHUFFLE | GZIP, chunk=(4, 5), harm=replaced_chunk([0, 1], raw_chunk))
            if t == 5 else chunked(t, v)),
        "chunk_inflating_short": record(*grid, table=lambda t, v: data(
            v, storage=CHUNKED | GZIP, chunk=(4, 5), harm=replaced_chunk([1, 0], raw_chunk[:100], mode=1))
            if t == 2 else chunked(t, v)),
        "chunk_stream_cut": record(*grid, table=lambda t, v: data(
            v, storage=CHUNKED | GZIP, chunk=(4, 5), harm=replaced_chunk([0, 0], raw_chunk, mode=2, cut=30))
            if t == 6 else chunked(t, v)),
        "gzip_bytes_overwritten": record(*grid, table=lambda t, v: data(
            v, storage=CHUNKED | SHUFFLE | GZIP, chunk=(4, 5), harm=overwritten(2, b"\xff\x00\x13\x37"))
            if t == 0 else chunked(t, v)),
        "negative_count_overwritten": record(*small, table=lambda t, v: data(
            v, harm=overwritten(7, b"\x80")) if t == 1 else data(v)),
        "wrong_types_shapes_links": record(*small, version=bytes([2]) + integer(2), table=lambda t, v: [
            data([float(x) for x in v], weight, form=FORM_OWN_TYPE, own_type=FLOAT64),
            data(v[:4], form=FORM_OWN_SHAPE, own_shape=[1, 4]),
            bytes([FORM_LINK, 0, 0]),
            bytes([FORM_LINK, 1, 0]),
            bytes([FORM_GROUP]),
            data(v, storage=CHUNKED | 0x80, chunk=(2, 2)),
            bytes([FORM_ABSENT]),
            data(v),
        ][t]),
    }
    for name, seed in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()

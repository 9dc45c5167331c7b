"""What the suites share: small records, fieldsearch run as a program, PNG
files written and read without more packages."""

import json
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

import fieldpot

FIELDSEARCH = os.environ.get("FIELDSEARCH", "fieldsearch")


def fieldsearch(*args):
    """Runs fieldsearch; its stdout, or the test fails with its stderr."""
    done = subprocess.run([FIELDSEARCH, *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def fieldsearch_json(*args):
    return json.loads(fieldsearch(*args, "--json"))


def affine_arrays(n=40, s=8, truth=(8, 30, 5, 36)):
    """The README's record of a distant camera, as make_record's arguments: its
    search finds the truth (top 8, bottom 30, left 5, right 36) exactly."""
    t, b, l, r = truth
    v, u = np.mgrid[: (n - 1) * s, : (n - 1) * s] / s + 1 + 0.5 / s
    x, y = (u - l) / (r - l) * 105, (v - t) / (b - t) * 68
    X, Y = np.minimum(x, 105 - x), np.minimum(y, 68 - y)

    def near(a, c):
        return (abs(a - c) < 0.5) & (X > -0.5) & (Y > -0.5)

    grass = (X >= 0) & (Y >= 0)

    def arc(cx):
        return near(np.hypot(X - cx, Y - 34), 9.15)

    maps = {
        "grass": grass, "non_grass": ~grass, "field": grass, "non_field": ~grass,
        "hor_lines": near(Y, 0) | near(Y, 13.84) & (X <= 16.5) | near(Y, 24.84) & (X <= 5.5),
        "ver_lines": near(X, 0) | near(X, 16.5) & (Y >= 13.84) | near(X, 5.5) & (Y >= 24.84) | near(X, 52.5),
        "ellipsis": arc(11) & (X >= 16.5), "circle": arc(52.5),
    }
    tblr = np.array([2, 20, 20, n - 1] * 2)
    arrays = {name: np.pad(m.reshape(n - 1, s, n - 1, s).sum((1, 3)), ((1, 0), (1, 0))) for name, m in maps.items()}
    arrays["initial_tblr"] = tblr
    arrays["truth"] = np.array([t, t, b, b, l, l, r, r])
    for name, c in [("hor_ray_pos", [13.84, 24.84, 43.16, 54.16]),
                    ("ver_ray_pos", [5.5, 16.5, 52.5, 88.5, 99.5]),
                    ("hor_ray_pos_ellipsis", [24.85, 27.53, 40.47, 43.15]),
                    ("ver_ray_pos_ellipsis", [17.47, 20.15, 43.35, 46.03, 58.97, 61.65, 84.85, 87.53])]:
        a, L = (0, 68) if name[0] == "h" else (4, 105)
        p, q = np.ogrid[tblr[a]: tblr[a + 1] + 1, tblr[a + 2]: tblr[a + 3] + 1]
        arrays[name] = np.floor(p[..., None] + (q - p)[..., None] * np.array(c) / L + 0.5).astype(np.int64)
    return arrays


@pytest.fixture(scope="session")
def affine():
    return fieldpot.make_record(**affine_arrays())


@pytest.fixture(scope="session")
def scene_file(tmp_path_factory):
    """A small synthetic record, written by fieldsearch synth."""
    path = tmp_path_factory.mktemp("scene") / "scene.h5"
    fieldsearch("synth", "--seed", 3, "--rays", 64, "--layouts", 1e5, "-o", path)
    return path


@pytest.fixture(scope="session")
def scene(scene_file):
    return fieldpot.load_record(scene_file)


def write_grey_png(path, image):
    """An 8-bit grey PNG of a uint8 (height, width) array."""
    height, width = image.shape
    rows = b"".join(b"\0" + image[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_rgb_png(path):
    """A non-interlaced 8-bit RGB PNG as uint8 (height, width, 3)."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos: pos + 4])
        kind, body = data[pos + 4: pos + 8], data[pos + 8: pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 3 * width
    out = np.zeros((height, stride), np.int64)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], np.frombuffer(raw, np.uint8, stride, y * (stride + 1) + 1).astype(np.int64)
        up = out[y - 1] if y > 0 else np.zeros(stride, np.int64)
        if kind in (0, 2):
            out[y] = (line + (up if kind == 2 else 0)) % 256
        else:  # Sub, Average, Paeth need the reconstructed left neighbour
            row = np.zeros(stride + 3, np.int64)
            upleft = np.concatenate([np.zeros(3, np.int64), up])
            for i in range(stride):
                a, b, c = row[i], up[i], upleft[i]
                if kind == 1:
                    pred = a
                elif kind == 3:
                    pred = (a + b) // 2
                else:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                row[i + 3] = (line[i] + pred) % 256
            out[y] = row[3:]
    return out.reshape(height, width, 3).astype(np.uint8)

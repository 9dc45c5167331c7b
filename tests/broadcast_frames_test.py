"""tools/broadcast_frames.py against computations of its own: a projection
built from elementary rotations of the camera's stated pan, tilt and roll,
the horizon through far horizontal points, the field's share through the
inverse homography, and its PNG decoded here."""

import math
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
sys.path.insert(0, TOOLS)
import broadcast_frames as bf  # noqa: E402

L, W = 105.0, 68.0
kPixelTolerance = 1e-6
SMALL = (320, 180)
MEDIUM = (640, 360)


def project(desc, width, height, points):
    """Pixels of world points (N x 3) from the camera's description, by the
    pan about z, then the tilt about the panned x axis, then the roll."""
    p, t, r = (math.radians(desc[k]) for k in ("pan_deg", "tilt_deg", "roll_deg"))
    rel = np.atleast_2d(points) - np.asarray(desc["position"])
    x1 = rel[:, 0] * math.cos(p) - rel[:, 1] * math.sin(p)
    y1 = rel[:, 0] * math.sin(p) + rel[:, 1] * math.cos(p)
    z1 = rel[:, 2]
    y2 = y1 * math.cos(t) - z1 * math.sin(t)
    z2 = y1 * math.sin(t) + z1 * math.cos(t)
    xc, yc, zc = x1, -z2, y2
    xr = math.cos(r) * xc + math.sin(r) * yc
    yr = -math.sin(r) * xc + math.cos(r) * yc
    f = desc["focal"]
    return np.stack([f * xr / zc + (width - 1) / 2, f * yr / zc + (height - 1) / 2], axis=1), zc


def apply(h, xy):
    q = np.column_stack([np.atleast_2d(xy), np.ones(len(np.atleast_2d(xy)))]) @ h.T
    return q[:, :2] / q[:, 2:]


def pixel_class(labels, uv):
    u, v = int(round(uv[0])), int(round(uv[1]))
    if not (0 <= u < labels.shape[1] and 0 <= v < labels.shape[0]):
        return None
    return int(labels[v, u])


def frame(kind, index=0, size=MEDIUM, **kw):
    camera, labels = bf.make_frame(kind, index, 0, size[0], size[1], **kw)
    return camera.describe(), camera.homography(), labels


@pytest.mark.parametrize("kind", bf.KINDS)
def test_homography_puts_the_corners_where_the_camera_sees_them(kind):
    desc, h, _ = frame(kind, size=SMALL)
    corners = np.array([[0, 0], [L, 0], [L, W], [0, W]])
    seen, depth = project(desc, *SMALL, np.column_stack([corners, np.zeros(4)]))
    assert np.all(depth > 0), "every corner lies in front of a broadcast camera"
    np.testing.assert_allclose(apply(h, corners), seen, rtol=0, atol=kPixelTolerance * np.abs(seen).max())
    # The orientation fieldsearch expects from a camera at y < 0: x grows to
    # the right along the near touchline, the far touchline lies higher.
    assert seen[0, 0] < seen[1, 0] and seen[3, 0] < seen[2, 0]
    assert seen[3, 1] < seen[0, 1] and seen[2, 1] < seen[1, 1]
    assert np.isclose(h @ np.array([L / 2, W / 2, 1]), [*apply(h, [[L / 2, W / 2]])[0], 1]).all()


def near_circle(x, y, margin):
    return any(abs(math.hypot(x - cx, y - cy) - bf.CIRCLE_RADIUS) < margin
               for cx, cy in ((L / 2, W / 2), (11.0, W / 2), (L - 11.0, W / 2)))


def straight_points():
    """Points along every straight marking, away from the circles and arcs (which win where they cross)."""
    lines = [((0, 0), (L, 0)), ((0, W), (L, W)), ((0, 0), (0, W)), ((L, 0), (L, W)), ((L / 2, 0), (L / 2, W))]
    for depth, width in ((16.5, 40.32), (5.5, 18.32)):
        lo, hi = W / 2 - width / 2, W / 2 + width / 2
        for goal, front in ((0.0, depth), (L, L - depth)):
            lines += [((front, lo), (front, hi)), ((goal, lo), (front, lo)), ((goal, hi), (front, hi))]
    for (x0, y0), (x1, y1) in lines:
        for s in np.linspace(0.02, 0.98, 25):
            x, y = x0 + s * (x1 - x0), y0 + s * (y1 - y0)
            if not near_circle(x, y, 1.0):
                yield x, y


def circle_points(cx, cy, keep):
    for a in np.linspace(0, 2 * math.pi, 90, endpoint=False):
        x, y = cx + 9.15 * math.cos(a), cy + 9.15 * math.sin(a)
        if keep(x):
            yield x, y


def pixels_of(desc, size, pts):
    pts = list(pts)
    if not pts:
        return []
    uv, depth = project(desc, *size, np.column_stack([np.array(pts), np.zeros(len(pts))]))
    return [(p, q) for p, q, d in zip(pts, uv, depth) if d > 0]


def clear_of(desc, size, uv, lines):
    """Whether pixel uv lies at least 2 pixels from the images of the plane lines, each given by two points."""
    for a, b in lines:
        (pa, pb), _ = project(desc, *size, np.array([[*a, 0.0], [*b, 0.0]]))
        d = pb - pa
        if abs(d[0] * (uv[1] - pa[1]) - d[1] * (uv[0] - pa[0])) / np.hypot(*d) < 2.0:
            return False
    return True


@pytest.mark.parametrize("kind,index", [("whole", 0), ("whole", 1), ("zoomed", 0), ("zoomed", 3), ("wide", 0),
                                        ("close", 0), ("stadium", 2), ("rolled", 1)])
def test_markings_lie_where_the_camera_sees_them(kind, index):
    desc, _, labels = frame(kind, index, noise=0.0)
    checks = [(straight_points(), {bf.LINE}),
              (circle_points(L / 2, W / 2, lambda x: True), {bf.CIRCLE}),
              (circle_points(11.0, W / 2, lambda x: x > 17.0), {bf.ARC}),
              (circle_points(L - 11.0, W / 2, lambda x: x < L - 17.0), {bf.ARC}),
              # The arcs' circles inside the boxes are not drawn.
              (circle_points(11.0, W / 2, lambda x: 6.5 < x < 15.5), {bf.GRASS})]
    seen = 0
    for pts, expected in checks:
        for (x, y), uv in pixels_of(desc, MEDIUM, pts):
            got = pixel_class(labels, uv)
            box_fronts = [((16.5, 0), (16.5, W)), ((5.5, 0), (5.5, W))]
            if got is None or (expected == {bf.GRASS} and not clear_of(desc, MEDIUM, uv, box_fronts)):
                continue
            seen += 1
            assert got in expected, f"{kind} {index}: plane point ({x:.2f}, {y:.2f}) at pixel {uv} is {got}"
    assert seen > 0


@pytest.mark.parametrize("kind", ["whole", "zoomed", "wide", "stadium"])
def test_centre_spot_is_a_marking(kind):
    for index in range(6):
        desc, _, labels = frame(kind, index, noise=0.0)
        (uv,), _ = project(desc, *MEDIUM, np.array([[L / 2, W / 2, 0]]))
        got = pixel_class(labels, uv)
        if got is not None:
            assert got in (bf.LINE, bf.CIRCLE), f"{kind} {index}: centre spot at {uv} is {got}"


@pytest.mark.parametrize("kind,outside", [("whole", bf.OTHER), ("zoomed", bf.OTHER), ("stadium", bf.GRASS),
                                          ("wide", bf.GRASS), ("rolled", bf.GRASS)])
def test_around_the_corners(kind, outside):
    """2 m inside each corner is grass; 2 m outside is grass only in a stadium (its run-off)."""
    desc, _, labels = frame(kind, noise=0.0)
    near_seen = 0
    for cx, cy, sx, sy in ((0, 0, 1, 1), (L, 0, -1, 1), (L, W, -1, -1), (0, W, 1, -1)):
        for d, expected in ((2.0, bf.GRASS), (-2.0, outside)):
            x, y = cx + sx * d, cy + sy * d
            (uv,), depth = project(desc, *MEDIUM, np.array([[x, y, 0]]))
            got = pixel_class(labels, uv)
            lines = [((cx, 0), (cx, W)), ((0, cy), (L, cy))]
            if got is None or depth[0] <= 0 or not clear_of(desc, MEDIUM, uv, lines):
                continue
            near_seen += cy == 0
            assert got == expected, f"{kind}: ({x}, {y}) at {uv} is {got}"
    if kind == "whole":
        assert near_seen >= 3, "a whole view shows the near corners clearly"


def horizon(desc, size):
    """Two image points of the horizon: far points in horizontal directions either side of the view."""
    p = math.radians(desc["pan_deg"])
    far = [np.asarray(desc["position"]) + 1e9 * np.array([math.sin(p + d), math.cos(p + d), 0.0]) for d in (-0.2, 0.2)]
    uv, _ = project(desc, *size, np.array(far))
    return uv


@pytest.mark.parametrize("index", range(3))
def test_wide_view_shows_nothing_of_the_field_above_the_horizon(index):
    for stands, allowed in ((False, {bf.OTHER}), (True, {bf.OTHER, bf.GRASS})):
        desc, h, labels = frame("wide", index, stands=stands)
        a, b = horizon(desc, MEDIUM)
        # The horizon is the line through the homography's vanishing points.
        for vp in bf.vanishing_points(h):
            cross = (b[0] - a[0]) * (vp[1] - a[1]) - (b[1] - a[1]) * (vp[0] - a[0])
            assert abs(cross) / np.hypot(*(b - a)) < 1e-6 * max(1.0, np.hypot(*vp))
        uu, vv = np.meshgrid(np.arange(MEDIUM[0]), np.arange(MEDIUM[1]))
        row = a[1] + (uu - a[0]) * (b[1] - a[1]) / (b[0] - a[0])
        above = vv < row - 1.0
        assert 0 < row[0, MEDIUM[0] // 2] < 0.4 * MEDIUM[1], "the horizon crosses the frame's top part"
        assert above.any() and set(np.unique(labels[above])) <= allowed
        assert (labels[~above] >= bf.GRASS).any()


@pytest.mark.parametrize("kind", bf.KINDS)
def test_field_covers_two_percent_of_every_frame(kind):
    uu, vv = np.meshgrid(np.arange(SMALL[0]), np.arange(SMALL[1]))
    pix = np.column_stack([uu.ravel(), vv.ravel(), np.ones(uu.size)])
    for index in range(3):
        _, h, _ = frame(kind, index, size=SMALL)
        q = pix @ np.linalg.inv(h).T
        front = np.sign(q[:, 2]) == np.sign((np.linalg.inv(h) @ (h @ [L / 2, W / 2, 1]))[2])
        x, y = q[:, 0] / q[:, 2], q[:, 1] / q[:, 2]
        share = np.mean(front & (x >= 0) & (x <= L) & (y >= 0) & (y <= W))
        assert share >= 0.02, f"{kind} {index}: the field covers {share:.4f} of the frame"


@pytest.mark.parametrize("index", range(4))
def test_rolled_horizon_leans_by_the_roll(index):
    desc, h, _ = frame("rolled", index, size=SMALL)
    assert 1.0 <= abs(desc["roll_deg"]) <= 5.0
    (u1, v1), (u2, v2) = bf.vanishing_points(h)
    lean = math.degrees(math.atan((v2 - v1) / (u2 - u1)))
    assert lean == pytest.approx(-desc["roll_deg"], abs=1e-6)


def test_label_noise_flips_five_percent_to_other_classes():
    _, _, clean = frame("stadium", 1, size=SMALL, noise=0.0)
    _, _, noisy = frame("stadium", 1, size=SMALL)
    changed = clean != noisy
    assert changed.mean() == pytest.approx(0.05, abs=0.005)
    assert set(np.unique(noisy)) == {0, 1, 2, 3, 4}
    assert noisy.max() <= 4


def read_png(path):
    """(width, height, bit depth, colour type, pixels) of a PNG, every chunk's CRC checked."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, []
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF
        chunks.append((kind, body))
        pos += 12 + n
    assert [k for k, _ in chunks][0] == b"IHDR" and chunks[-1] == (b"IEND", b"")
    w, h, depth, colour, _, _, _ = struct.unpack(">IIBBBBB", chunks[0][1])
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    rows = np.frombuffer(raw, np.uint8).reshape(h, w + 1)
    assert (rows[:, 0] == 0).all()
    return w, h, depth, colour, rows[:, 1:]


def run_tool(*args):
    return subprocess.run([sys.executable, os.path.join(TOOLS, "broadcast_frames.py"), *args],
                          capture_output=True, text=True)


def test_files_read_back_and_repeat(tmp_path):
    args = ["--count", "2", "--kinds", "zoomed-stadium,close", "--width", "96", "--height", "54"]
    first, second = tmp_path / "a", tmp_path / "b"
    assert run_tool("--out", str(first), *args).returncode == 0
    assert run_tool("--out", str(second), *args).returncode == 0
    names = sorted(os.listdir(first))
    assert names == ["close-00.png", "close-00.txt", "close-01.png", "close-01.txt", "frames.json",
                     "zoomed-stadium-00.png", "zoomed-stadium-00.txt", "zoomed-stadium-01.png",
                     "zoomed-stadium-01.txt"]
    for name in names:
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
    for kind in ("close", "zoomed-stadium"):
        for index in range(2):
            camera, labels = bf.make_frame(kind, index, 0, 96, 54)
            w, h, depth, colour, pixels = read_png(first / f"{kind}-{index:02d}.png")
            assert (w, h, depth, colour) == (96, 54, 8, 0)
            np.testing.assert_array_equal(pixels, labels)
            numbers = [float(t) for t in (first / f"{kind}-{index:02d}.txt").read_text().split()]
            assert numbers == camera.homography().ravel().tolist()


@pytest.mark.parametrize("args,message", [
    (["--count", "0"], "argument --count: must be at least 1, got 0"),
    (["--count", "ten"], "argument --count: not an integer: 'ten'"),
    (["--kinds", "whole,aerial"], "argument --kinds: unknown kind 'aerial', expected some of "
                                  "whole,stadium,zoomed,zoomed-stadium,wide,close,rolled"),
    (["--kinds", ","], "argument --kinds: no kind named"),
    (["--width", "-3"], "argument --width: must be at least 1, got -3"),
    ([], "the following arguments are required: --out"),
])
def test_bad_arguments_are_refused(tmp_path, args, message):
    out = tmp_path / "frames"
    result = run_tool(*(["--out", str(out)] if args else []), *args)
    assert result.returncode == 2
    assert result.stderr.strip().splitlines()[-1].endswith(message)
    assert not out.exists(), "nothing is written"


def test_library_refusals():
    with pytest.raises(ValueError, match="make_frame: unknown kind 'aerial', expected one of whole, stadium"):
        bf.make_frame("aerial", 0)
    camera, _ = bf.make_frame("whole", 0, 0, *SMALL)
    for kw in ({"stadium": True}, {"noise": 0.05}):
        with pytest.raises(ValueError, match="draw_labels: a stadium or label noise needs a random generator"):
            bf.draw_labels(camera, **kw)
    for noise in (-0.1, 1.5):
        with pytest.raises(ValueError, match=rf"draw_labels: noise must be a share in \[0, 1\], got {noise}"):
            bf.draw_labels(camera, noise=noise, rng=np.random.default_rng(0))


@pytest.mark.parametrize("kind,index", [("whole", 0), ("whole", 1), ("wide", 0), ("wide", 2), ("stadium", 0)])
def test_markings_stay_on_the_field(kind, index):
    """Every marking pixel's plane point lies within 3 m of the field, even
    near the horizon where a pixel spans metres of ground."""
    _, h, labels = frame(kind, index, noise=0.0, stands=False)
    v, u = np.nonzero(labels >= bf.LINE)
    q = np.column_stack([u, v, np.ones(u.size)]) @ np.linalg.inv(h).T
    x, y = q[:, 0] / q[:, 2], q[:, 1] / q[:, 2]
    assert u.size > 0
    assert x.min() >= -3 and x.max() <= L + 3 and y.min() >= -3 and y.max() <= W + 3

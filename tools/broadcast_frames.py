#!/usr/bin/python3
"""Label frames of football broadcast views, drawn here from first principles.

A check that fieldsearch copes with frames nobody on the project drew: the
camera (a pinhole with pan, tilt and roll) and the rasterisation (one ray per
pixel, a marking where the ray's plane point lies within a line's half-width)
are this file's own and share nothing with the library's renderer.

Each frame is NAME.png (8-bit grey labels: 0 other, 1 grass, 2 straight
marking, 3 centre circle, 4 arc beside a penalty box) and NAME.txt (the
homography from the field's plane in metres, 105 x 68, origin at a corner, x
along the length, to pixels, pixel centres at integers, nine numbers row by
row); frames.json lists every frame with its camera and vanishing points.

    /usr/bin/python3 tools/broadcast_frames.py --out frames --count 10
"""

import argparse
import json
import math
import os
import struct
import sys
import zlib

import numpy as np

FIELD_LENGTH = 105.0
FIELD_WIDTH = 68.0
LINE_HALF_WIDTH = 0.06          # markings are 12 cm wide on the grass
MIN_HALF_WIDTH_PX = 0.75        # but never thinner than 1.5 pixels, or far lines vanish
MARK_LIMIT = 3.0                # no marking pixel's plane point lies further off the field
CIRCLE_RADIUS = 9.15
BOX_DEPTH = 16.5
BOX_WIDTH = 40.32
GOAL_AREA_DEPTH = 5.5
GOAL_AREA_WIDTH = 18.32
PENALTY_SPOT = 11.0
RUN_OFF = 5.0                   # grass past the lines in stadium views
BOARD_HEIGHT = 1.0
STAND_GAP = 2.0                 # ground between the boards and the stands
STAND_SLOPE = 0.6               # rise per metre back
STAND_TOP = 30.0
STAND_SECTION = (6.0, 4.0)      # size of one coloured patch of the stands (along, up), metres
LABEL_NOISE = 0.05
MIN_FIELD_SHARE = 0.02          # the field covers at least this share of every frame

OTHER, GRASS, LINE, CIRCLE, ARC = 0, 1, 2, 3, 4

KINDS = ("whole", "stadium", "zoomed", "zoomed-stadium", "wide", "close", "rolled")
CLUTTERED = {"stadium", "zoomed-stadium", "rolled"}


class Camera:
    """A pinhole above the field: position (x, y, z) in metres with z up,
    pan (radians from +y towards +x), tilt (radians below the horizontal),
    roll (radians; a positive roll turns the camera clockwise about its axis,
    so the horizon rises to the right), focal length in pixels, the
    principal point at the frame's centre and square pixels."""

    def __init__(self, position, pan, tilt, roll, focal, width, height):
        self.position = np.asarray(position, dtype=float)
        self.pan, self.tilt, self.roll = float(pan), float(tilt), float(roll)
        self.focal = float(focal)
        self.width, self.height = int(width), int(height)
        forward = np.array([math.sin(pan) * math.cos(tilt), math.cos(pan) * math.cos(tilt), -math.sin(tilt)])
        right = np.array([math.cos(pan), -math.sin(pan), 0.0])
        down = np.cross(forward, right)
        c, s = math.cos(roll), math.sin(roll)
        # Rows: the image's x (right) and y (down) axes and the optical axis, in world terms.
        self.rotation = np.array([c * right + s * down, -s * right + c * down, forward])
        self.centre = ((self.width - 1) / 2.0, (self.height - 1) / 2.0)

    def intrinsics(self):
        return np.array([[self.focal, 0.0, self.centre[0]], [0.0, self.focal, self.centre[1]], [0.0, 0.0, 1.0]])

    def project(self, points):
        """World points (N x 3) to pixels (N x 2) and their depths (N)."""
        cam = (np.atleast_2d(points) - self.position) @ self.rotation.T
        depth = cam[:, 2]
        u = self.focal * cam[:, 0] / depth + self.centre[0]
        v = self.focal * cam[:, 1] / depth + self.centre[1]
        return np.stack([u, v], axis=1), depth

    def rays(self):
        """World direction of the ray through every pixel centre (H x W x 3)."""
        u = np.arange(self.width, dtype=float) - self.centre[0]
        v = np.arange(self.height, dtype=float) - self.centre[1]
        uu, vv = np.meshgrid(u, v)
        cam = np.stack([uu, vv, np.full_like(uu, self.focal)], axis=-1)
        return cam @ self.rotation

    def homography(self):
        """Plane (x, y, 1) to pixel, scaled so that the field's centre has third coordinate 1."""
        r = self.rotation
        h = self.intrinsics() @ np.column_stack([r[:, 0], r[:, 1], -r @ self.position])
        return h / (h @ np.array([FIELD_LENGTH / 2, FIELD_WIDTH / 2, 1.0]))[2]

    def describe(self):
        return {"position": self.position.tolist(), "pan_deg": math.degrees(self.pan),
                "tilt_deg": math.degrees(self.tilt), "roll_deg": math.degrees(self.roll), "focal": self.focal}


def aim(position, target):
    """Pan and tilt that put the plane point target at the frame's centre."""
    dx, dy = target[0] - position[0], target[1] - position[1]
    return math.atan2(dx, dy), math.atan2(position[2], math.hypot(dx, dy))


# The markings: straight segments as (axis, level, start, end) with axis "x"
# for a line x = level running along y, "y" for y = level running along x;
# circles as (centre x, centre y, class, keep) with keep choosing the arc.
def straight_markings():
    segs = [("y", 0.0, 0.0, FIELD_LENGTH), ("y", FIELD_WIDTH, 0.0, FIELD_LENGTH),
            ("x", 0.0, 0.0, FIELD_WIDTH), ("x", FIELD_LENGTH, 0.0, FIELD_WIDTH),
            ("x", FIELD_LENGTH / 2, 0.0, FIELD_WIDTH)]
    for depth, width in ((BOX_DEPTH, BOX_WIDTH), (GOAL_AREA_DEPTH, GOAL_AREA_WIDTH)):
        low, high = FIELD_WIDTH / 2 - width / 2, FIELD_WIDTH / 2 + width / 2
        for goal, front in ((0.0, depth), (FIELD_LENGTH, FIELD_LENGTH - depth)):
            segs.append(("x", front, low, high))
            a, b = min(goal, front), max(goal, front)
            segs.append(("y", low, a, b))
            segs.append(("y", high, a, b))
    return segs


def circle_markings():
    mid = FIELD_WIDTH / 2
    return [(FIELD_LENGTH / 2, mid, CIRCLE, lambda x: np.ones_like(x, dtype=bool)),
            (PENALTY_SPOT, mid, ARC, lambda x: x > BOX_DEPTH),
            (FIELD_LENGTH - PENALTY_SPOT, mid, ARC, lambda x: x < FIELD_LENGTH - BOX_DEPTH)]


def marking_classes(x, y, jac):
    """Class of plane points (x, y) on the field: 0 where no marking, else the
    highest class of the markings within reach. jac (N x 2 x 2) is d(x, y) /
    d(u, v) at each point, so a line's half-width can be widened to
    MIN_HALF_WIDTH_PX pixels across it where the field is far."""
    out = np.zeros(x.shape, dtype=np.uint8)
    row_x = np.hypot(jac[:, 0, 0], jac[:, 0, 1])   # metres of x per pixel, at most
    row_y = np.hypot(jac[:, 1, 0], jac[:, 1, 1])
    reach_x = np.maximum(LINE_HALF_WIDTH, MIN_HALF_WIDTH_PX * row_x)
    reach_y = np.maximum(LINE_HALF_WIDTH, MIN_HALF_WIDTH_PX * row_y)
    for axis, level, start, end in straight_markings():
        if axis == "x":
            hit = (np.abs(x - level) <= reach_x) & (y >= start - reach_y) & (y <= end + reach_y)
        else:
            hit = (np.abs(y - level) <= reach_y) & (x >= start - reach_x) & (x <= end + reach_x)
        out[hit] = np.maximum(out[hit], LINE)
    for cx, cy, cls, keep in circle_markings():
        dx, dy = x - cx, y - cy
        r = np.hypot(dx, dy)
        safe = np.maximum(r, 1e-9)
        nx, ny = dx / safe, dy / safe
        across = np.hypot(jac[:, 0, 0] * nx + jac[:, 1, 0] * ny, jac[:, 0, 1] * nx + jac[:, 1, 1] * ny)
        reach = np.maximum(LINE_HALF_WIDTH, MIN_HALF_WIDTH_PX * across)
        hit = (np.abs(r - CIRCLE_RADIUS) <= reach) & keep(x)
        out[hit] = np.maximum(out[hit], cls)
    return out


def _stand_classes(along, up, table):
    i = np.floor(along / STAND_SECTION[0]).astype(int) % table.shape[0]
    j = np.floor(up / STAND_SECTION[1]).astype(int) % table.shape[1]
    return table[i, j]


def draw_labels(camera, stadium=False, noise=0.0, rng=None, stands=None):
    """The label image (H x W, uint8) the camera sees. A stadium adds RUN_OFF
    metres of grass around the lines, advertising boards (class 0) at its
    edge and stands of class 0 and 1 patches behind the far touchline and
    the goal lines; noise flips that share of the pixels to another class."""
    if not 0.0 <= noise <= 1.0:
        raise ValueError(f"draw_labels: noise must be a share in [0, 1], got {noise}")
    if (stadium or noise > 0) and rng is None:
        raise ValueError("draw_labels: a stadium or label noise needs a random generator")
    if stands is None:
        stands = stadium
    cpos = camera.position
    d = camera.rays()
    h, w = d.shape[:2]
    labels = np.zeros((h, w), dtype=np.uint8)
    best = np.full((h, w), np.inf)
    with np.errstate(divide="ignore", invalid="ignore"):
        # Ground: rays going down meet the plane z = 0.
        t_ground = np.where(d[..., 2] < 0, -cpos[2] / d[..., 2], np.inf)
        best = np.minimum(best, t_ground)
        edge = RUN_OFF if stadium else 0.0
        if stadium:
            far = FIELD_WIDTH + RUN_OFF
            ends = (-RUN_OFF, FIELD_LENGTH + RUN_OFF)
            occluders = []
            # Boards: vertical strips at the run-off's edge, far side and both ends.
            t = (far - cpos[1]) / d[..., 1]
            xs, zs = cpos[0] + t * d[..., 0], cpos[2] + t * d[..., 2]
            occluders.append((t, (zs >= 0) & (zs <= BOARD_HEIGHT) & (xs >= ends[0]) & (xs <= ends[1]), None))
            for end in ends:
                t = (end - cpos[0]) / d[..., 0]
                ys, zs = cpos[1] + t * d[..., 1], cpos[2] + t * d[..., 2]
                occluders.append((t, (zs >= 0) & (zs <= BOARD_HEIGHT) & (ys >= -RUN_OFF) & (ys <= far), None))
            if stands:
                table = rng.integers(0, 2, size=(32, 16)).astype(np.uint8)
                # Far stand: z = BOARD_HEIGHT + STAND_SLOPE * (y - y0), rising away from the field.
                y0 = far + STAND_GAP
                t = (BOARD_HEIGHT + STAND_SLOPE * (cpos[1] - y0) - cpos[2]) / (d[..., 2] - STAND_SLOPE * d[..., 1])
                xs, ys, zs = (cpos[i] + t * d[..., i] for i in range(3))
                ok = (ys >= y0) & (zs <= STAND_TOP) & (xs >= ends[0] - 20) & (xs <= ends[1] + 20)
                occluders.append((t, ok, _stand_classes(xs + 100.0, zs, table)))
                # End stands, rising away from each goal line.
                for end, sign in ((ends[0] - STAND_GAP, -1.0), (ends[1] + STAND_GAP, 1.0)):
                    t = (BOARD_HEIGHT - sign * STAND_SLOPE * (end - cpos[0]) - cpos[2]) / (
                        d[..., 2] - sign * STAND_SLOPE * d[..., 0])
                    xs, ys, zs = (cpos[i] + t * d[..., i] for i in range(3))
                    ok = (sign * (xs - end) >= 0) & (zs <= STAND_TOP) & (ys >= -RUN_OFF - 20) & (ys <= far + 5)
                    occluders.append((t, ok, _stand_classes(ys + 300.0 * (sign + 2), zs, table)))
            for t, ok, cls in occluders:
                nearer = ok & (t > 0) & (t < best)
                best = np.where(nearer, t, best)
                labels[nearer] = OTHER if cls is None else cls[nearer]
            ground = (t_ground == best) & np.isfinite(t_ground)
        else:
            ground = np.isfinite(t_ground)
    gx = cpos[0] + t_ground[ground] * d[..., 0][ground]
    gy = cpos[1] + t_ground[ground] * d[..., 1][ground]
    on_grass = (gx >= -edge) & (gx <= FIELD_LENGTH + edge) & (gy >= -edge) & (gy <= FIELD_WIDTH + edge)
    cls = np.where(on_grass, GRASS, OTHER).astype(np.uint8)
    vv, uu = np.nonzero(ground)
    jac = plane_jacobian(camera, uu.astype(float), vv.astype(float), gx, gy)
    marks = marking_classes(gx, gy, jac)
    # Near the horizon a pixel spans metres: keep its widening from drawing the
    # lines' extensions far past the field.
    near = (gx >= -MARK_LIMIT) & (gx <= FIELD_LENGTH + MARK_LIMIT) & (gy >= -MARK_LIMIT) & (gy <= FIELD_WIDTH + MARK_LIMIT)
    marks[~near] = 0
    # A boundary line's outer half lies off the grass rectangle of a plain view: still a marking.
    cls = np.where(marks > 0, np.maximum(marks, cls), cls)
    labels[ground] = cls
    if noise > 0:
        flip = rng.random((h, w)) < noise
        labels[flip] = (labels[flip] + rng.integers(1, 5, size=int(flip.sum()))) % 5
    return labels


def plane_jacobian(camera, u, v, x, y):
    """d(x, y) / d(u, v) of the pixel-to-plane map at pixels (u, v) whose plane points are (x, y)."""
    g = np.linalg.inv(camera.homography())
    w = g[2, 0] * u + g[2, 1] * v + g[2, 2]
    jac = np.empty((u.size, 2, 2))
    jac[:, 0, 0] = (g[0, 0] - x * g[2, 0]) / w
    jac[:, 0, 1] = (g[0, 1] - x * g[2, 1]) / w
    jac[:, 1, 0] = (g[1, 0] - y * g[2, 0]) / w
    jac[:, 1, 1] = (g[1, 1] - y * g[2, 1]) / w
    return jac


def field_share(camera):
    """Share of the frame's pixels whose ray meets the field rectangle."""
    d = camera.rays()
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.where(d[..., 2] < 0, -camera.position[2] / d[..., 2], np.nan)
    x = camera.position[0] + t * d[..., 0]
    y = camera.position[1] + t * d[..., 1]
    inside = (x >= 0) & (x <= FIELD_LENGTH) & (y >= 0) & (y <= FIELD_WIDTH)
    return float(inside.mean())


# --- views -----------------------------------------------------------------

FIELD_CORNERS = np.array([[0, 0, 0], [FIELD_LENGTH, 0, 0], [FIELD_LENGTH, FIELD_WIDTH, 0], [0, FIELD_WIDTH, 0]], float)


def fitting_focal(position, width, height):
    """Focal length at which the camera, aimed at the field's centre, just holds all four corners."""
    pan, tilt = aim(position, (FIELD_LENGTH / 2, FIELD_WIDTH / 2))
    unit = Camera(position, pan, tilt, 0.0, 1.0, width, height)
    cam = (FIELD_CORNERS - unit.position) @ unit.rotation.T
    xn, yn = np.abs(cam[:, 0] / cam[:, 2]), np.abs(cam[:, 1] / cam[:, 2])
    return float(min(np.min(((width - 1) / 2) / xn), np.min(((height - 1) / 2) / yn)))


def broadcast_position(rng):
    return (rng.uniform(35, 70), -rng.uniform(30, 45), rng.uniform(15, 40))


def random_field_point(rng, inset=0.0):
    return (rng.uniform(inset, FIELD_LENGTH - inset), rng.uniform(inset, FIELD_WIDTH - inset))


def random_marking_point(rng):
    if rng.random() < 0.7:
        axis, level, start, end = straight_markings()[rng.integers(len(straight_markings()))]
        s = rng.uniform(start, end)
        return (level, s) if axis == "x" else (s, level)
    cx, cy, _, keep = circle_markings()[rng.integers(3)]
    while True:
        a = rng.uniform(0, 2 * math.pi)
        x, y = cx + CIRCLE_RADIUS * math.cos(a), cy + CIRCLE_RADIUS * math.sin(a)
        if keep(np.array([x]))[0]:
            return (x, y)


def whole_camera(rng, width, height, roll=0.0):
    pos = broadcast_position(rng)
    target = (FIELD_LENGTH / 2 + rng.uniform(-4, 4), FIELD_WIDTH / 2 + rng.uniform(-4, 4))
    pan, tilt = aim(pos, target)
    return Camera(pos, pan, tilt, roll, fitting_focal(pos, width, height) * rng.uniform(0.85, 1.0), width, height)


def stadium_camera(rng, width, height, roll=0.0):
    """Whole or part of the field, from the broadcast position."""
    if rng.random() < 0.5:
        return whole_camera(rng, width, height, roll)
    pos = broadcast_position(rng)
    pan, tilt = aim(pos, (rng.uniform(20, 85), rng.uniform(15, 50)))
    return Camera(pos, pan, tilt, roll, fitting_focal(pos, width, height) * rng.uniform(1.0, 1.6), width, height)


def zoomed_camera(rng, width, height):
    pos = broadcast_position(rng)
    if rng.random() < 0.5:
        x = rng.uniform(8, 14)
        target = (x if rng.random() < 0.5 else FIELD_LENGTH - x, FIELD_WIDTH / 2 + rng.uniform(-8, 8))
    else:
        target = random_field_point(rng, inset=5.0)
    pan, tilt = aim(pos, target)
    return Camera(pos, pan, tilt, 0.0, fitting_focal(pos, width, height) * rng.uniform(2, 4), width, height)


def wide_camera(rng, width, height):
    """Low and barely tilted: the horizon crosses the frame's top part."""
    pos = (rng.uniform(35, 70), -rng.uniform(15, 35), rng.uniform(6, 14))
    pan, _ = aim(pos, (rng.uniform(25, 80), FIELD_WIDTH / 2))
    focal = (width / 2) / math.tan(math.radians(rng.uniform(50, 80)) / 2)
    horizon_row = rng.uniform(0.05, 0.35) * height
    tilt = math.atan2((height - 1) / 2 - horizon_row, focal)
    return Camera(pos, pan, tilt, 0.0, focal, width, height)


def close_camera(rng, width, height):
    """5 to 25 metres across at the point aimed at."""
    pos = broadcast_position(rng)
    target = random_marking_point(rng) if rng.random() < 0.5 else random_field_point(rng)
    pan, tilt = aim(pos, target)
    distance = math.dist(pos, (target[0], target[1], 0.0))
    return Camera(pos, pan, tilt, 0.0, width * distance / rng.uniform(5, 25), width, height)


def rolled_camera(rng, width, height):
    roll = math.radians(rng.uniform(1, 5)) * (1 if rng.random() < 0.5 else -1)
    return stadium_camera(rng, width, height, roll)


CAMERAS = {"whole": whole_camera, "stadium": stadium_camera, "zoomed": zoomed_camera,
           "zoomed-stadium": zoomed_camera, "wide": wide_camera, "close": close_camera, "rolled": rolled_camera}


def make_frame(kind, index, seed=0, width=1280, height=720, noise=None, stands=None):
    """One frame of a kind: (camera, labels). Draws cameras until the field
    covers MIN_FIELD_SHARE of the frame (below the horizon: the camera is
    above the ground). noise and stands default to the kind's own."""
    if kind not in CAMERAS:
        raise ValueError(f"make_frame: unknown kind {kind!r}, expected one of {', '.join(KINDS)}")
    rng = np.random.default_rng([seed, KINDS.index(kind), index])
    for _ in range(1000):
        camera = CAMERAS[kind](rng, width, height)
        if field_share(camera) >= MIN_FIELD_SHARE:
            break
    else:
        raise RuntimeError(f"make_frame: no {kind} camera shows the field in 1000 draws")
    cluttered = kind in CLUTTERED or (kind == "wide" and stands is not False)
    rate = (LABEL_NOISE if kind in CLUTTERED else 0.0) if noise is None else noise
    labels = draw_labels(camera, stadium=cluttered, noise=rate, rng=rng,
                         stands=cluttered if stands is None else stands)
    return camera, labels


# --- files -------------------------------------------------------------------

def png_bytes(labels):
    """An 8-bit grey PNG of a 2-D uint8 array."""
    labels = np.ascontiguousarray(labels, dtype=np.uint8)
    h, w = labels.shape

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = np.hstack([np.zeros((h, 1), np.uint8), labels]).tobytes()  # filter 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def homography_text(h):
    return "\n".join(" ".join(f"{v:.17g}" for v in row) for row in h) + "\n"


def vanishing_points(h):
    """Images of the directions along the length and across: H (1, 0, 0) and H (0, 1, 0)."""
    return [(h[0, i] / h[2, i], h[1, i] / h[2, i]) for i in (0, 1)]


def write_frames(out, kinds, count, seed, width, height):
    os.makedirs(out, exist_ok=True)
    listing = []
    for kind in kinds:
        for index in range(count):
            camera, labels = make_frame(kind, index, seed, width, height)
            name = f"{kind}-{index:02d}"
            h = camera.homography()
            with open(os.path.join(out, name + ".png"), "wb") as f:
                f.write(png_bytes(labels))
            with open(os.path.join(out, name + ".txt"), "w") as f:
                f.write(homography_text(h))
            vp1, vp2 = vanishing_points(h)
            listing.append({"name": name, "kind": kind, "index": index, "camera": camera.describe(),
                            "homography": h.tolist(), "vp1": vp1, "vp2": vp2,
                            "field_share": field_share(camera)})
    with open(os.path.join(out, "frames.json"), "w") as f:
        json.dump({"seed": seed, "width": width, "height": height, "frames": listing}, f, indent=1)
    return listing


def positive_int(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: {text!r}")
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, got {value}")
    return value


def kind_list(text):
    kinds = [k for k in text.split(",") if k]
    for k in kinds:
        if k not in KINDS:
            raise argparse.ArgumentTypeError(f"unknown kind {k!r}, expected some of {','.join(KINDS)}")
    if not kinds:
        raise argparse.ArgumentTypeError("no kind named")
    return kinds


def main(argv=None):
    parser = argparse.ArgumentParser(description="Draw label frames of broadcast views with their homographies.")
    parser.add_argument("--out", required=True, help="folder for NAME.png, NAME.txt and frames.json")
    parser.add_argument("--count", type=positive_int, default=10, help="frames per kind (default 10)")
    parser.add_argument("--kinds", type=kind_list, default=list(KINDS), help="comma-separated kinds (default all)")
    parser.add_argument("--seed", type=int, default=0, help="seed of every frame's draws (default 0)")
    parser.add_argument("--width", type=positive_int, default=1280)
    parser.add_argument("--height", type=positive_int, default=720)
    args = parser.parse_args(argv)
    listing = write_frames(args.out, args.kinds, args.count, args.seed, args.width, args.height)
    print(f"{len(listing)} frames in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

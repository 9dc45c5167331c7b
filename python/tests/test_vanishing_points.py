"""estimate_vanishing_points on label frames drawn by tools/broadcast_frames.py,
whose camera and rasteriser share nothing with the library: each point's
direction, seen by the true camera, against the truth's."""

import math
import os
import sys

import numpy as np
import pytest

import fieldpot

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import broadcast_frames  # noqa: E402


def angle_degrees(camera, point, truth):
    """Angle between two image points' directions from the camera's centre."""
    inverse = np.linalg.inv(camera.intrinsics())
    a, b = inverse @ np.asarray(point, float), inverse @ np.asarray(truth, float)
    return math.degrees(math.acos(min(1.0, abs(a @ b) / (np.linalg.norm(a) * np.linalg.norm(b)))))


# (kind, index): main-camera views with the touchlines' point thousands of
# pixels away, wide views with the horizon in the frame, zoomed and rolled
# ones. The worst measured over these: 0.16 degrees (a zoomed view's pair of
# short box sides); the focal length from the circles within 1 %.
VIEWS = [("whole", 0), ("whole", 1), ("stadium", 0), ("zoomed", 2), ("zoomed-stadium", 1), ("wide", 1),
         ("rolled", 0), ("rolled", 2)]


@pytest.mark.parametrize("kind,index", VIEWS)
def test_estimated_points_point_where_the_true_ones_do(kind, index):
    camera, labels = broadcast_frames.make_frame(kind, index, seed=11)
    h = camera.homography()
    found = fieldpot.estimate_vanishing_points(labels)
    assert angle_degrees(camera, found["first"]["point"], h[:, 0]) < 0.3
    assert angle_degrees(camera, found["second"]["point"], h[:, 1]) < 0.3
    for name in ("first", "second"):
        assert found[name]["fix"] == "markings"
        assert found[name]["markings"] >= 2
        assert 0 < found[name]["uncertainty_degrees"] < 2
    assert found["focal"] == pytest.approx(camera.focal, rel=0.02)


def test_frame_record_estimates_beside_the_homography_that_stays_the_truth():
    camera, labels = broadcast_frames.make_frame("whole", 0, seed=11)
    h = camera.homography()
    given = fieldpot.frame_record(labels, homography=h, rays=64)
    estimated = fieldpot.frame_record(labels, homography=h, rays=64, estimate_vps=True)
    assert np.array_equal(estimated.truth, given.truth) or np.abs(estimated.truth - given.truth).max() <= 1
    with pytest.raises(ValueError, match=r"^give vp1 and vp2 or estimate_vps, not both$"):
        fieldpot.frame_record(labels, vp1=[0, -1000], vp2=[-2000, 0], estimate_vps=True)


def test_markings_that_fix_no_point_are_refused_saying_why():
    one = np.ones((360, 640), np.uint8)
    one[100:103, :] = 2
    with pytest.raises(ValueError, match=r"^estimateVanishingPoints: the straight markings fix no family of lines "
                                         r"\(1 marking found, 2 needed\); give the vanishing points"):
        fieldpot.estimate_vanishing_points(one)
    bad = np.ones((40, 50), np.uint8)
    bad[3, 4] = 7
    with pytest.raises(ValueError, match=r"^estimateVanishingPoints: the label image holds 7, no class"):
        fieldpot.estimate_vanishing_points(bad)
    with pytest.raises(ValueError, match=r"^estimateVanishingPoints: the label image is empty \(0 x 0\)$"):
        fieldpot.estimate_vanishing_points(np.zeros((0, 0), np.uint8))

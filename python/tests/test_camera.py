"""The camera of a homography and the fitted answer, from Python."""

import math

import numpy as np
import pytest

import fieldpot

WIDTH, HEIGHT = 1280, 720


def rotation_about(axis, a):
    c, s = math.cos(a), math.sin(a)
    if axis == "z":
        return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])
    return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])


def challenge_pixel(cam, x, y):
    """A point of our field (corner origin, z up) through the challenge's
    camera, rebuilt here from its keys: world with the origin at the centre
    mark, y = 34 - ours, z into the ground; R = Rz(roll) Rx(tilt) Rz(pan)."""
    d = math.pi / 180
    R = (rotation_about("z", cam["roll_degrees"] * d) @ rotation_about("x", cam["tilt_degrees"] * d)
         @ rotation_about("z", cam["pan_degrees"] * d))
    world = np.array([x - 52.5, 34 - y, 0.0])
    p = R @ (world - np.array(cam["position_meters"]))
    assert p[2] > 0, "the point lies behind the camera"
    u = cam["x_focal_length"] * p[0] / p[2] + cam["principal_point"][0]
    v = cam["y_focal_length"] * p[1] / p[2] + cam["principal_point"][1]
    return np.array([u, v])


@pytest.mark.parametrize("seed", [None, 3, 11])
def test_the_challenge_camera_projects_as_the_homography(seed):
    H = fieldpot.scene_record(seed=seed, rays=24).homography
    cam = fieldpot.camera_of_homography(H, WIDTH, HEIGHT, challenge=True)
    assert cam["position_meters"][2] < 0  # above the ground, z into it
    assert cam["radial_distortion"] == [0.0] * 6
    assert cam["tangential_distortion"] == [0.0] * 2
    assert cam["thin_prism_distortion"] == [0.0] * 4
    for x, y in [(0, 0), (105, 0), (52.5, 34), (105, 68), (30, 50)]:
        q = H @ [x, y, 1]
        np.testing.assert_allclose(challenge_pixel(cam, x, y), q[:2] / q[2], atol=1e-6)


def test_our_camera_projects_as_the_homography():
    H = fieldpot.scene_record(seed=3, rays=24).homography
    cam = fieldpot.camera_of_homography(H, WIDTH, HEIGHT)
    assert 0.9 < cam["confidence"] <= 1
    assert cam["principalPoint"] == [639.5, 359.5]
    d = math.pi / 180
    pan, tilt, roll = cam["pan"] * d, cam["tilt"] * d, cam["roll"] * d
    forward = np.array([math.sin(pan) * math.cos(tilt), math.cos(pan) * math.cos(tilt), -math.sin(tilt)])
    level = np.array([math.cos(pan), -math.sin(pan), 0])
    down = np.cross(forward, level)
    right, down = math.cos(roll) * level - math.sin(roll) * down, math.sin(roll) * level + math.cos(roll) * down
    for x, y in [(0, 0), (105, 68), (52.5, 34)]:
        p = np.array([x, y, 0]) - cam["position"]
        u = cam["focal"] * right @ p / (forward @ p) + 639.5
        v = cam["focal"] * down @ p / (forward @ p) + 359.5
        q = H @ [x, y, 1]
        np.testing.assert_allclose([u, v], q[:2] / q[2], atol=1e-6)


@pytest.mark.parametrize("bad", [np.zeros((3, 3)), np.full((3, 3), np.nan)], ids=["singular", "nan"])
def test_no_homography_no_camera(bad):
    with pytest.raises(ValueError, match="^cameraOfHomography: "):
        fieldpot.camera_of_homography(bad, WIDTH, HEIGHT)


def test_bad_frame_size():
    H = fieldpot.scene_record(rays=24).homography
    with pytest.raises(ValueError, match=r"^cameraOfHomography: the frame must be at least 1 x 1 pixels, got 0 x 720$"):
        fieldpot.camera_of_homography(H, 0, HEIGHT)


def test_refine_false_is_the_layouts_own_answer():
    record = fieldpot.scene_record(seed=4, rays=60)
    fitted = fieldpot.search(record)
    plain = fieldpot.search(record, refine=False)
    assert "refinement" not in plain and "confidence" not in plain
    np.testing.assert_array_equal(plain["layout"], fitted["layout"])
    np.testing.assert_allclose(plain["homography"], fitted["refinement"]["layoutHomography"], rtol=1e-12)
    assert 0 <= fitted["confidence"] <= 1
    assert fitted["refinement"]["accepted"]
    np.testing.assert_allclose(fitted["homography"], fitted["refinement"]["fittedHomography"], rtol=1e-12)
    truth = record.homography
    # The fitted answer puts the far corner nearer its true pixel.
    q = [H @ [105, 68, 1] for H in (truth, plain["homography"], fitted["homography"])]
    true, before, after = (v[:2] / v[2] for v in q)
    assert np.linalg.norm(after - true) < np.linalg.norm(before - true)
    assert "camera" in plain and "camera" in fitted

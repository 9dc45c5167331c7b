"""Records in and out: numpy arrays, record files, label images, scenes."""

import numpy as np
import pytest

import fieldpot
from conftest import affine_arrays, fieldsearch, write_grey_png


def test_tables_and_cubes_read_back_as_given_in_c_order():
    arrays = affine_arrays()
    record = fieldpot.make_record(**arrays)
    for name in fieldpot.TABLE_NAMES:
        table = record.table(name)
        assert table.dtype == np.int64 and table.flags.c_contiguous
        np.testing.assert_array_equal(table, arrays[name])
    for name in fieldpot.CUBE_NAMES:
        np.testing.assert_array_equal(record.cube(name), arrays[name])
    np.testing.assert_array_equal(record.initial_tblr, arrays["initial_tblr"])
    np.testing.assert_array_equal(record.truth, arrays["truth"])
    assert record.shape == (40, 40)


def non_square_arrays():
    """Tables of 5 x 7 cells whose every entry differs, past 2^31 each and
    past 2^32 in all, and cubes whose entries tell their index: a transposed
    or reordered copy shows."""
    rows, cols = 5, 7
    base = 3_000_000_000 + np.arange(rows * cols, dtype=np.int64).reshape(rows, cols)
    arrays = {name: base + 1000 * k for k, name in enumerate(fieldpot.TABLE_NAMES)}
    tblr = np.array([2, 3, 3, 4, 2, 3, 4, 6])
    # Derived rays between the boundary rays, as a field's are (README).
    for name, first, fractions in [("hor_ray_pos", 0, [0.2, 0.36, 0.64, 0.8]),
                                   ("ver_ray_pos", 4, [0.05, 0.16, 0.5, 0.84, 0.95]),
                                   ("hor_ray_pos_ellipsis", 0, [0.37, 0.4, 0.6, 0.63]),
                                   ("ver_ray_pos_ellipsis", 4, [0.17, 0.19, 0.41, 0.44, 0.56, 0.59, 0.81, 0.83])]:
        p, q = np.ogrid[tblr[first]: tblr[first + 1] + 1, tblr[first + 2]: tblr[first + 3] + 1]
        arrays[name] = np.floor(p[..., None] + (q - p)[..., None] * np.array(fractions) + 0.5).astype(np.int64)
    arrays["initial_tblr"] = tblr
    return arrays


def test_values_past_32_bits_round_trip_through_a_file_and_fieldsearch(tmp_path):
    arrays = non_square_arrays()
    record = fieldpot.make_record(**arrays)
    path = tmp_path / "big.h5"
    fieldpot.write_record(str(path), record)
    back = fieldpot.load_record(str(path))
    for name in fieldpot.TABLE_NAMES:
        np.testing.assert_array_equal(back.table(name), arrays[name])
    for name in fieldpot.CUBE_NAMES:
        np.testing.assert_array_equal(back.cube(name), arrays[name])
    # fieldsearch reads the file the package wrote: the same search.
    found = fieldsearch_run(path)
    ours = fieldpot.search(back)
    assert list(ours["layout"]) == found["layout"] and ours["score"] == found["score"]


def fieldsearch_run(path):
    from conftest import fieldsearch_json
    return fieldsearch_json("run", path)


@pytest.mark.parametrize("kind", ["int8", "int16", "int32", "uint8", "uint16", "uint32", "uint64", "float32",
                                  "float64", "fortran", "strided"])
def test_integer_types_whole_floats_and_other_layouts_convert_exactly(kind):
    arrays = affine_arrays()
    given = dict(arrays)
    for name in fieldpot.TABLE_NAMES:
        if kind == "fortran":
            given[name] = np.asfortranarray(arrays[name])
        elif kind == "strided":
            wide = np.zeros((arrays[name].shape[0], 2 * arrays[name].shape[1]), np.int64)
            wide[:, ::2] = arrays[name]
            given[name] = wide[:, ::2]
        else:
            given[name] = arrays[name].astype(kind)
    given["initial_tblr"] = list(arrays["initial_tblr"])  # a list is an array too
    record = fieldpot.make_record(**given)
    for name in fieldpot.TABLE_NAMES:
        np.testing.assert_array_equal(record.table(name), arrays[name])


def test_scene_record_is_fieldsearch_synth(tmp_path, scene_file):
    ours = fieldpot.scene_record(seed=3, rays=64, layouts=1e5)
    theirs = fieldpot.load_record(str(scene_file))
    for name in fieldpot.TABLE_NAMES:
        np.testing.assert_array_equal(ours.table(name), theirs.table(name))
    for name in fieldpot.CUBE_NAMES:
        np.testing.assert_array_equal(ours.cube(name), theirs.cube(name))
    np.testing.assert_array_equal(ours.truth, theirs.truth)
    np.testing.assert_array_equal(ours.labels, theirs.labels)
    np.testing.assert_array_equal(ours.homography, theirs.homography)
    assert (ours.width, ours.height) == (theirs.width, theirs.height)


def test_frame_record_is_fieldsearch_build(tmp_path, scene):
    labels = scene.labels
    H = scene.homography
    write_grey_png(tmp_path / "labels.png", labels)
    np.savetxt(tmp_path / "H.txt", H, fmt="%.17g")
    fieldsearch("build", tmp_path / "labels.png", "--homography", tmp_path / "H.txt", "--rays", 48,
                "-o", tmp_path / "built.h5")
    theirs = fieldpot.load_record(str(tmp_path / "built.h5"))
    ours = fieldpot.frame_record(labels, homography=np.loadtxt(tmp_path / "H.txt"), rays=48)
    for name in fieldpot.TABLE_NAMES:
        np.testing.assert_array_equal(ours.table(name), theirs.table(name))
    for name in fieldpot.CUBE_NAMES:
        np.testing.assert_array_equal(ours.cube(name), theirs.cube(name))
    np.testing.assert_array_equal(ours.initial_tblr, theirs.initial_tblr)
    np.testing.assert_array_equal(ours.truth, theirs.truth)
    np.testing.assert_array_equal(ours.labels, labels)


def test_frame_record_keeps_the_frame_and_takes_the_inverse_homography(scene):
    rgb = np.random.default_rng(1).integers(0, 256, (scene.height, scene.width, 3), dtype=np.uint8)
    direct = fieldpot.frame_record(scene.labels, homography=scene.homography, rays=32)
    inverse = fieldpot.frame_record(scene.labels, homography=np.linalg.inv(scene.homography), inverse=True,
                                    rays=32, frame=rgb)
    np.testing.assert_array_equal(inverse.frame, rgb)
    np.testing.assert_array_equal(inverse.truth, direct.truth)
    assert direct.frame is None


def test_labels_of_masks_highest_class_wins():
    grass = np.array([[1, 1, 0], [1, 1, 0]], np.uint8)
    lines = np.array([[0, 1, 0], [0, 0, 0]], bool)
    arcs = np.array([[0, 1, 1], [0, 0, 0]], np.uint8)
    np.testing.assert_array_equal(fieldpot.labels_of_masks(grass=grass, lines=lines, arcs=arcs),
                                  [[1, 4, 4], [1, 1, 0]])

"""search, evaluate, draw_search and top_view give what fieldsearch run --json, eval --json
run --png and run --top-view give on the same records."""

import numpy as np
import pytest

import fieldpot
from conftest import fieldsearch, fieldsearch_json, read_rgb_png

# seconds is the one entry that differs from run to run.
TIMED = {"seconds"}


def assert_same_report(ours, theirs):
    # "record" (the Record the layout is on) is Python's alone.
    assert isinstance(ours["record"], fieldpot.Record)
    assert set(ours) - {"record"} == set(theirs) - {"png", "topView"}
    for key, value in theirs.items():
        if key in TIMED or key in {"png", "topView"}:
            continue
        if key == "homographies":
            assert set(ours[key]) == set(value)
            for form, matrix in value.items():
                assert ours[key][form].shape == (3, 3)
                np.testing.assert_array_equal(ours[key][form], matrix, err_msg=form)
        elif isinstance(value, list):
            np.testing.assert_array_equal(ours[key], value, err_msg=key)
        else:
            assert ours[key] == value, key


@pytest.mark.parametrize("options", [[], ["--loss"], ["--max-nodes", "5"]], ids=["plain", "loss", "budget"])
def test_search_is_run_json(scene_file, scene, options):
    theirs = fieldsearch_json("run", scene_file, *options)
    ours = fieldpot.search(scene, loss="--loss" in options, max_nodes=int(options[1]) if "--max-nodes" in options else 0)
    assert_same_report(ours, theirs)
    assert "homography" in ours and "truthScore" in ours
    if options[:1] == ["--max-nodes"]:
        assert ours["exact"] is False


def test_a_record_without_rays_has_no_homography(tmp_path, affine):
    fieldpot.write_record(tmp_path / "affine.h5", affine)
    theirs = fieldsearch_json("run", tmp_path / "affine.h5")
    ours = fieldpot.search(affine)
    assert_same_report(ours, theirs)
    assert "homography" not in ours
    np.testing.assert_array_equal(ours["layout"], [8, 8, 30, 30, 5, 5, 36, 36])


def test_a_frame_records_search_is_that_of_its_file(tmp_path, scene):
    record = fieldpot.frame_record(scene.labels, homography=scene.homography, rays=40)
    fieldpot.write_record(tmp_path / "frame.h5", record)
    assert_same_report(fieldpot.search(record), fieldsearch_json("run", tmp_path / "frame.h5"))


def test_evaluate_is_eval_json(tmp_path, scene_file, scene):
    other = tmp_path / "other.h5"
    fieldsearch("synth", "--seed", 5, "--rays", 48, "--layouts", 1e4, "-o", other)
    theirs = fieldsearch_json("eval", scene_file, other)
    ours = fieldpot.evaluate([scene_file, str(other)])
    assert ours["count"] == theirs["count"] == 2
    for mine, their in zip(ours["records"], theirs["records"]):
        for key, value in their.items():
            if key in TIMED:
                continue
            if isinstance(value, list):
                np.testing.assert_array_equal(mine[key], value, err_msg=key)
            else:
                assert mine[key] == value, key
    assert ours["mean"] == theirs["mean"] and ours["median"] == theirs["median"]
    # Records given as objects are named by their place.
    assert fieldpot.evaluate([scene])["records"][0]["record"] == 0


def test_evaluate_refuses_a_record_without_truth_before_searching(tmp_path, scene_file, scene):
    bare = fieldpot.frame_record(scene.labels, vp1=[0, -5000], vp2=[-9000, 0], rays=24)
    with pytest.raises(ValueError, match=r"^1: cannot evaluate: "):
        fieldpot.evaluate([scene_file, bare])


def test_top_view_is_run_top_view(tmp_path, scene_file, scene):
    found = fieldpot.search(scene)
    fieldsearch("run", scene_file, "--top-view", tmp_path / "top.png", "--px-per-m", 2)
    theirs = read_rgb_png(tmp_path / "top.png")
    ours = fieldpot.top_view(found["record"], found["layout"], px_per_m=2)
    assert ours.dtype == np.uint8 and ours.shape == (157, 231, 3) and ours.flags.c_contiguous
    np.testing.assert_array_equal(ours, theirs)


def test_draw_search_is_run_png(tmp_path, scene_file, scene):
    found = fieldpot.search(scene)
    fieldsearch("run", scene_file, "--png", tmp_path / "search.png")
    theirs = read_rgb_png(tmp_path / "search.png")
    ours = fieldpot.draw_search(found["record"], found["layout"])
    assert ours.dtype == np.uint8 and ours.shape == (scene.height, scene.width, 3) and ours.flags.c_contiguous
    np.testing.assert_array_equal(ours, theirs)
    # Another layout draws another picture: the layout is the one given.
    assert not np.array_equal(fieldpot.draw_search(scene, scene.initial_tblr[[0, 0, 3, 3, 4, 4, 7, 7]]), ours)


def test_draw_search_refusals(affine, scene):
    with pytest.raises(ValueError, match=r"^draw_search: the record has no rays"):
        fieldpot.draw_search(affine, [8, 8, 30, 30, 5, 5, 36, 36])
    with pytest.raises(ValueError, match=r"^layout: "):
        fieldpot.draw_search(scene, [2, 3, 4, 4, 5, 5, 6, 6])


def test_top_view_refusals(affine, scene):
    with pytest.raises(ValueError, match=r"^top_view: the record has no rays"):
        fieldpot.top_view(affine, [8, 8, 30, 30, 5, 5, 36, 36])
    with pytest.raises(ValueError, match=r"^topView: "):
        fieldpot.top_view(scene, scene.truth, px_per_m=0.5)
    with pytest.raises(ValueError, match=r"^layout: "):
        fieldpot.top_view(scene, [2, 3, 4, 4, 5, 5, 6, 6])

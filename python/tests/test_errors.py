"""Bad input of every kind: ValueError naming the argument (or the library's
own message), OSError for files, MemoryError; the interpreter lives on."""

import os
import subprocess
import sys

import numpy as np
import pytest

import fieldpot
from conftest import FIELDSEARCH, affine_arrays

INT64_MAX = 2**63 - 1


def with_table(name, value):
    arrays = affine_arrays()
    arrays[name] = value
    return arrays


def table_with(value, at=(0, 1), dtype=None):
    table = affine_arrays()["grass"].astype(dtype or np.int64)
    table[at] = value
    return table


@pytest.mark.parametrize("name, value, message", [
    ("grass", table_with(0.5, dtype=np.float64), "grass: holds 0.5 at [0, 1], not a whole number"),
    ("grass", table_with(np.nan, dtype=np.float32), "grass: holds nan at [0, 1], not a whole number"),
    ("grass", table_with(np.inf, dtype=np.float64), "grass: holds inf at [0, 1], not a whole number"),
    ("grass", table_with(-1), f"grass: holds -1 at [0, 1], outside 0..{INT64_MAX}"),
    ("grass", table_with(2**63, dtype=np.uint64), f"grass: holds 9223372036854775808 at [0, 1], outside 0..{INT64_MAX}"),
    ("grass", table_with(2.0**63, dtype=np.float64),
     f"grass: holds 9.223372036854776e+18 at [0, 1], outside 0..{INT64_MAX}"),
    ("grass", np.zeros((40, 40, 1), np.int64), "grass: expected a 2-D array, got 3-D"),
    ("grass", np.zeros(40, np.int64), "grass: expected a 2-D array, got 1-D"),
    ("grass", np.full((40, 40), "1"), "grass: expected whole numbers, got an array of <U1"),
    ("grass", np.zeros((40, 40), complex), "grass: expected whole numbers, got an array of complex128"),
    ("grass", None, "grass: expected an array, got None"),
    ("grass", [[1, 2], [3]], "grass: expected an array, got list"),
    ("non_grass", np.zeros((40, 39), np.int64), "non_grass: shape (40, 39), but grass is (40, 40)"),
    ("non_field", np.zeros((39, 40), np.int64), "non_field: shape (39, 40), but grass is (40, 40)"),
    ("grass", np.full((40, 40), 2**58, np.int64), "grass: the counts sum past 2^63 - 1"),
    ("initial_tblr", np.arange(7), "initial_tblr: expected 8 entries, got 7"),
    ("initial_tblr", np.array([2, 20, 20, 40, 2, 20, 20, 39]),
     "initial_tblr: entry 3 (last bottom ray) is 40, outside the usable positions 2..39"),
    ("hor_ray_pos", affine_arrays()["hor_ray_pos"][:-1],
     "hor_ray_pos: shape (18, 20, 4) does not fit initial_tblr, whose top and bottom intervals hold 19 and 20 "
     "positions"),
    ("ver_ray_pos", affine_arrays()["ver_ray_pos"].astype(float) + 0.25,
     "ver_ray_pos: holds 3.25 at [0, 0, 0], not a whole number"),
    ("truth", [1, 2, 3, 4, 5, 6, 7, 8], "truth: not a layout: the top interval 1..2 holds more than one position"),
])
def test_make_record_refuses_with_the_arguments_name(name, value, message):
    with pytest.raises(ValueError) as error:
        fieldpot.make_record(**with_table(name, value))
    assert str(error.value) == message


@pytest.mark.parametrize("tblr, message", [
    ([2, 20, 20, 39, 2, 20, 20], "tblr: expected 8 entries, got 7"),
    ([1, 20, 20, 39, 2, 20, 20, 39], "tblr: entry 0 (first top ray) is 1, outside the usable positions 2..39"),
    ([2, 21, 20, 39, 2, 20, 20, 39], "tblr: entry 1 (last top ray) is 21, outside the search space's top 2..20"),
    ([2, 20, 20, 39, 2, 20, 20.5, 39], "tblr: holds 20.5 at [6], not a whole number"),
    ([[2, 20, 20, 39, 2, 20, 20, 39]], "tblr: expected a 1-D array, got 2-D"),
])
def test_scoring_refuses_sets_it_cannot_read(affine, tblr, message):
    for score in (fieldpot.potentials, fieldpot.bound):
        with pytest.raises(ValueError) as error:
            score(affine, tblr)
        assert str(error.value) == message


def test_label_images_and_their_geometry():
    labels = np.zeros((50, 60), np.uint8)
    labels[3, 4] = 5
    with pytest.raises(ValueError, match=r"^the label image holds 5 at pixel \(4, 3\), no class "):
        fieldpot.frame_record(labels, vp1=[0, -1000], vp2=[-2000, 0])
    with pytest.raises(ValueError, match=r"^labels: holds 256 at \[3, 4\], outside 0..255$"):
        fieldpot.frame_record(labels.astype(np.int32) + 251 * (labels == 5), vp1=[0, -1000], vp2=[-2000, 0])
    with pytest.raises(ValueError, match=r"^vp1 and vp2 go together$"):
        fieldpot.frame_record(labels, vp1=[0, -1000])
    with pytest.raises(ValueError, match=r"^vp1: expected a point \(x, y\), got 3 values$"):
        fieldpot.frame_record(labels, vp1=[0, -1000, 1], vp2=[-2000, 0])
    with pytest.raises(ValueError, match=r"^homography: expected a 3 x 3 matrix, got 2 x 3$"):
        fieldpot.frame_record(labels, homography=np.eye(3)[:2])
    with pytest.raises(ValueError, match=r"^toMetresPlaneToImage: the homography is singular"):
        fieldpot.frame_record(labels, homography=np.zeros((3, 3)))
    with pytest.raises(ValueError, match=r"^estimateVanishingPoints: the straight markings fix no family of lines"):
        fieldpot.frame_record(np.zeros((50, 60), np.uint8))
    with pytest.raises(ValueError, match=r"^frame: 60 x 50 pixels, but the label image is 61 x 50$"):
        fieldpot.frame_record(np.zeros((50, 61), np.uint8), vp1=[0, -1000], vp2=[-2000, 0],
                              frame=np.zeros((50, 60, 3), np.uint8))
    with pytest.raises(ValueError, match=r"^rays: expected 16..8192, got 8$"):
        fieldpot.frame_record(labels, vp1=[0, -1000], vp2=[-2000, 0], rays=8)
    with pytest.raises(ValueError, match=r"^lines: 2 x 3 pixels, but grass is 2 x 2$"):
        fieldpot.labels_of_masks(grass=np.zeros((2, 2)), lines=np.zeros((3, 2)))
    with pytest.raises(ValueError, match=r"^labels_of_masks: no mask given$"):
        fieldpot.labels_of_masks()


@pytest.mark.parametrize("options, message", [
    ({"preset": "easy"}, 'unknown preset "easy": the presets are default, hard, zoomed and wide'),
    ({"partial": True}, "a partial view needs a seed: partial views are random cameras"),
    ({"blobs": 2.5}, "blobs: expected a whole number, got 2.5"),
    ({"noise": 1.5}, "noise: expected 0.0..1.0, got 1.5"),
    ({"seed": -1}, "seed: expected 0..4294967295, got -1"),
    ({"boards": True}, "boards need a run_off above 0: they stand at its edge"),
])
def test_scene_options_it_cannot_make(options, message):
    with pytest.raises(ValueError) as error:
        fieldpot.scene_record(rays=32, **options)
    assert str(error.value) == message


def test_search_budgets(affine):
    with pytest.raises(ValueError, match=r"^max_nodes: expected 0 \(no limit\) or more, got -1$"):
        fieldpot.search(affine, max_nodes=-1)
    with pytest.raises(ValueError, match=r"^max_seconds: expected 0 \(no limit\) or more, got nan$"):
        fieldpot.search(affine, max_seconds=float("nan"))


def test_files(tmp_path, affine):
    with pytest.raises(OSError) as error:
        fieldpot.load_record("/nonexistent.h5")
    assert str(error.value) == "/nonexistent.h5: cannot open: No such file or directory"
    (tmp_path / "text.h5").write_text("not a record")
    with pytest.raises(OSError) as error:
        fieldpot.load_record(tmp_path / "text.h5")
    assert str(error.value) == f"{tmp_path}/text.h5: not an HDF5 file"
    with pytest.raises(OSError) as error:
        fieldpot.write_record("/nonexistent/x.h5", affine)
    assert str(error.value) == "/nonexistent/x.h5: cannot create"
    with pytest.raises(ValueError, match=r"^name: no table \"grass_\"; the tables are grass, non_grass, "):
        affine.table("grass_")
    with pytest.raises(OSError) as error:
        fieldpot.evaluate(["/nonexistent.h5"])
    assert str(error.value) == "/nonexistent.h5: cannot open: No such file or directory"
    with pytest.raises(ValueError) as error:
        fieldpot.evaluate([affine, 5])
    assert str(error.value) == "records: entry 1 is neither a Record nor a path: 5"


def test_a_record_over_the_memory_limit_is_refused_before_it_is_read(scene_file):
    """load_record's max_memory_gb is fieldsearch's --max-memory: the same
    check and words, naming the argument. The scene's 64 x 64 cells take 72
    bytes each, 294912 bytes."""
    cells = 64 * 64
    over = f"{scene_file}: a record of 64 x 64 cells needs about 0.000295 GB of memory, more than the 0.0001 GB allowed"
    with pytest.raises(MemoryError) as error:
        fieldpot.load_record(scene_file, max_memory_gb=0.0001)
    assert str(error.value) == over + " (see max_memory_gb)"
    done = subprocess.run([FIELDSEARCH, "run", scene_file, "--max-memory", "0.0001"], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (2, f"fieldsearch: {over} (see --max-memory)\n")
    assert fieldpot.load_record(scene_file, max_memory_gb=(cells * 72 + 1) / 1e9).table("grass").shape == (64, 64)
    with pytest.raises(MemoryError):
        fieldpot.load_record(scene_file, max_memory_gb=(cells * 72 - 1) / 1e9)
    assert fieldpot.load_record(scene_file).table("grass").shape == (64, 64)  # 4 GB by default


def test_evaluate_refuses_a_record_file_over_the_memory_limit_before_any_search(scene_file):
    """evaluate loads its paths under the same limit as load_record, with the
    same words, and refuses before it searches anything."""
    over = f"{scene_file}: a record of 64 x 64 cells needs about 0.000295 GB of memory, more than the 0.0001 GB allowed"
    with pytest.raises(MemoryError) as error:
        fieldpot.evaluate([scene_file], max_memory_gb=0.0001)
    assert str(error.value) == over + " (see max_memory_gb)"
    with pytest.raises(ValueError, match=r"^max_memory_gb: expected a finite number of GB above 0, got 0$"):
        fieldpot.evaluate([scene_file], max_memory_gb=0)
    assert fieldpot.DEFAULT_MAX_MEMORY_GB == 4.0
    for bad in (0.0, -1.0, float("nan"), float("inf")):
        with pytest.raises(ValueError) as error:
            fieldpot.load_record(scene_file, max_memory_gb=bad)
        assert str(error.value) == f"max_memory_gb: expected a finite number of GB above 0, got {bad:g}"


def test_running_out_of_memory_is_memory_error_and_the_interpreter_goes_on():
    script = (
        "import resource, fieldpot\n"
        "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
        "try:\n"
        "    fieldpot.scene_record(rays=8192)\n"
        "except MemoryError as e:\n"
        "    print('MemoryError:', e)\n"
        "print('still here')\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "MemoryError: out of memory\nstill here\n"


def test_derived_rays_that_run_backwards_are_a_value_error_not_a_crash():
    """Cubes of usable positions that shrink as the boundary rays grow pass
    the record's checks, yet the lines potential cannot read them."""
    rows, cols = 5, 7
    arrays = {name: np.ones((rows, cols), np.int64) for name in fieldpot.TABLE_NAMES}
    tblr = np.array([2, 3, 3, 4, 2, 4, 4, 6])
    for name, first, slices in [("hor_ray_pos", 0, 4), ("ver_ray_pos", 4, 5),
                                ("hor_ray_pos_ellipsis", 0, 4), ("ver_ray_pos_ellipsis", 4, 8)]:
        a, b = tblr[first + 1] - tblr[first] + 1, tblr[first + 3] - tblr[first + 2] + 1
        i, j, k = np.meshgrid(np.arange(a), np.arange(b), np.arange(slices), indexing="ij")
        arrays[name] = np.minimum(2 + (i + 2 * j + k) % 3, (rows if first == 0 else cols) - 1)
    record = fieldpot.make_record(initial_tblr=tblr, **arrays)
    with pytest.raises(ValueError, match=r"^arma::memory::acquire\(\): requested size is too large$"):
        fieldpot.search(record)
    assert fieldpot.search(fieldpot.make_record(**affine_arrays()))["exact"]

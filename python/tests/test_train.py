"""train gives the weights of fieldsearch train to the last bit, with C given
and chosen by cross-validation, reports the folds it validated, and refuses
bad input with the library's message before any training."""

import math
import os
import re

import numpy as np
import pytest

import fieldpot
from conftest import affine_arrays, fieldsearch


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    """Four hard records of 40 rays and about 2000 layouts: seconds to train."""
    folder = tmp_path_factory.mktemp("train")
    fieldsearch("synth", "--count", 4, "-o", folder / "set", "--rays", 40, "--layouts", 2000, "--preset", "hard", "--partial")
    return [folder / "set" / f"{i:04d}.h5" for i in range(4)]


@pytest.fixture(scope="module")
def records(paths):
    return [fieldpot.load_record(p) for p in paths]


def assert_bit_identical(ours, path):
    theirs = fieldpot.Weights.read(path)
    assert ours == theirs
    for name, values in theirs.to_dict().items():
        if name != "loss":
            assert [v.hex() for v in ours.to_dict()[name]] == [v.hex() for v in values], name
    assert ours.loss is False


def test_with_c_the_weights_are_those_of_fieldsearch_train(tmp_path, paths, records):
    out = fieldsearch("train", *paths, "-o", tmp_path / "w.json", "--C", 1000, "--threads", 1)
    # Records or paths, another thread count: the same weights.
    ours = fieldpot.train([records[0], str(paths[1]), paths[2], records[3]], C=1000, threads=2)
    assert_bit_identical(ours["weights"], tmp_path / "w.json")
    assert ours["C"] == 1000 and ours["folds"] == [] and ours["candidates"] == []
    said = re.search(r"with C 1000: (\d+) iterations", out)
    assert ours["iterations"] == int(said.group(1)) > 0
    assert ours["oracleCalls"] > 0 and 0 <= ours["oracleSeconds"] <= ours["seconds"]


def mean(values):
    return sum(values) / len(values)


def test_with_folds_c_is_chosen_as_fieldsearch_train_chooses_it(tmp_path, paths, records):
    out = fieldsearch("train", *paths, "-o", tmp_path / "w.json", "--folds", 2, "--C-grid", 10, 1000)
    seen = []
    ours = fieldpot.train(records, folds=2, C_grid=[10, 1000], threads=1, progress=seen.append)
    assert_bit_identical(ours["weights"], tmp_path / "w.json")
    assert f"chosen C: {ours['C']:g} (the highest mean IoU_part)\n" in out

    folds = ours["folds"]
    assert [(f["C"], f["fold"], f["validation"]) for f in folds] == [
        (10, 1, [0, 1]), (10, 2, [2, 3]), (1000, 1, [0, 1]), (1000, 2, [2, 3])]
    for f in folds:
        assert f["trainCount"] == 2 and len(f["metrics"]) == 2
        for key in ("iouPart", "iouWhole", "projectionError"):
            assert f["mean"][key] == pytest.approx(mean([m[key] for m in f["metrics"]]), rel=1e-12)
        line = (f"C {f['C']:g}, fold {f['fold']} of 2 (2 training, 2 validation records, {f['iterations']} iterations): "
                f"IoU_part {f['mean']['iouPart']:.4f} (median {f['median']['iouPart']:.4f})")
        assert line in out
    # Every record validated once per C; the chosen C has the highest mean.
    for candidate in ours["candidates"]:
        parts = [m["iouPart"] for f in folds if f["C"] == candidate["C"] for m in f["metrics"]]
        assert len(parts) == 4
        assert candidate["mean"]["iouPart"] == pytest.approx(mean(parts), rel=1e-12)
        assert candidate["mean"]["iouPart"] <= next(c for c in ours["candidates"] if c["C"] == ours["C"])["mean"]["iouPart"]

    # Progress follows the trainings in order, the final one on all records as fold 0.
    stages = [(p["C"], p["fold"]) for p in seen]
    assert sorted(set(stages), key=stages.index) == [(10, 1), (10, 2), (1000, 1), (1000, 2), (ours["C"], 0)]
    final = [p for p in seen if p["fold"] == 0]
    assert [p["iteration"] for p in final] == list(range(1, ours["iterations"] + 1))
    assert set(seen[0]) == {"C", "fold", "iteration", "objective", "risk", "gap", "oracleCalls"}


def test_an_exception_in_progress_ends_the_training_and_comes_through(records):
    def stop(p):
        raise KeyError("enough")

    with pytest.raises(KeyError, match="enough"):
        fieldpot.train(records, C=1000, progress=stop)


def untrue():
    arrays = affine_arrays()
    del arrays["truth"]
    return fieldpot.make_record(**arrays)


def test_refusals_are_the_librarys_message_and_come_before_any_training(tmp_path, records):
    fieldpot.write_record(tmp_path / "untrue.h5", untrue())
    no_rays = fieldpot.make_record(**affine_arrays())
    cases = [
        (dict(records=[]), "training needs at least one record"),
        (dict(records=[records[0], untrue()]), "1: cannot train: no truth: a training record needs its true layout"),
        (dict(records=[tmp_path / "untrue.h5"]),
         f"{tmp_path / 'untrue.h5'}: cannot train: no truth: a training record needs its true layout"),
        (dict(records=records[:2] + [no_rays], folds=2),
         f"2: cannot validate: {fieldpot.evaluation_problem(no_rays)}"),
        (dict(records=records, folds=1), "cross-validation needs at least 2 folds, got 1"),
        (dict(records=records, folds=0), "cross-validation needs at least 2 folds, got 0"),
        (dict(records=records, folds=5), "5 folds of 4 records: at most one fold per record"),
        (dict(records=records, folds=-1), "folds: expected a whole number, 2 or more, got -1"),
        (dict(records=records, C=math.nan), "trainWeights: C must be finite and positive, got nan"),
        (dict(records=records, C=math.inf), "trainWeights: C must be finite and positive, got inf"),
        (dict(records=records, C=0), "trainWeights: C must be finite and positive, got 0"),
        (dict(records=records, C=-1e-20), "trainWeights: C must be finite and positive, got -1e-20"),
        (dict(records=records, folds=2, C_grid=[10, math.nan]), "trainWeights: C must be finite and positive, got nan"),
        (dict(records=records, folds=2, C_grid=[]), "cross-validation needs at least one C"),
        (dict(records=records, epsilon=0), "trainWeights: epsilon must be finite and positive, got 0"),
        (dict(records=records, threads=0), "threads: expected a whole number from 1 to 256, got 0"),
        (dict(records=records, threads=257), "threads: expected a whole number from 1 to 256, got 257"),
        (dict(records=records, C=1, folds=2), "train: C and folds exclude each other: give C, or folds to choose it"),
        (dict(records=records, C_grid=[1, 2]), "train: C_grid needs folds"),
        (dict(records=[records[0], 3]), "records: entry 1 is neither a Record nor a path: 3"),
    ]
    for arguments, message in cases:
        seen = []
        with pytest.raises(ValueError) as raised:
            fieldpot.train(**arguments, progress=seen.append)
        assert str(raised.value) == message
        assert seen == [], message  # refused before the first iteration

    with pytest.raises(OSError, match=re.escape(f"{tmp_path / 'missing.h5'}: cannot open: No such file or directory")):
        fieldpot.train([tmp_path / "missing.h5"])


def test_train_is_documented():
    doc = fieldpot.train.__doc__
    assert len(doc.strip().splitlines()) > 10
    for word in ("C_grid", "folds", "progress", "fieldsearch train", "ValueError", "GIL"):
        assert word in doc, word
    assert "train" in fieldpot.__all__


def test_the_docs_training_example_runs():
    text = open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")).read()
    code = re.search(r"## Training the weights.*?```python\n(.*?)```", text, re.S).group(1)
    scope = {}
    exec(compile(code, "docs/python.md", "exec"), scope)
    trained = scope["trained"]
    assert trained["C"] in (1e3, 1e4) and len(trained["folds"]) == 4 and len(trained["candidates"]) == 2
    assert scope["found"]["exact"]


def test_ctrl_c_ends_a_long_training_with_keyboard_interrupt():
    import signal
    import subprocess
    import sys
    import time

    script = (
        "import fieldpot\n"
        "records = [fieldpot.scene_record(seed=s, preset='hard', partial=True) for s in range(10)]\n"
        "try:\n"
        "    print('training', flush=True)\n"
        "    fieldpot.train(records, C=1e6)\n"  # hundreds of iterations: many seconds
        "except KeyboardInterrupt:\n"
        "    print('interrupted', flush=True)\n"
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=os.environ)
    assert child.stdout.readline() == "training\n"
    time.sleep(2.0)  # into the training, without the GIL
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=60)  # long before the training would end
    assert out == "interrupted\n" and child.returncode == 0

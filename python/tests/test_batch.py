"""The batch format's library calls as fieldpot.dask uses them, without a
cluster: manifest lines, one item's line, and a results file held to resume,
each against fieldsearch batch run as a program."""

import fcntl
import json
import subprocess

import numpy as np
import pytest

import fieldpot
from conftest import FIELDSEARCH, fieldsearch, write_grey_png
from fieldpot._fieldpot import BatchResults, Weights, batch_item_line, read_manifest_lines

RECORDS = 3


@pytest.fixture()
def manifest(tmp_path):
    """RECORDS small records and a manifest of them with two bad items, one
    with Windows line ends."""
    fieldsearch("synth", "--count", RECORDS, "-o", tmp_path / "set", "--rays", 40, "--layouts", 2000)
    lines = [json.dumps(f"set/{i:04d}.h5") for i in range(RECORDS)] + ['"missing.h5"', "{not json"]
    path = tmp_path / "m.jsonl"
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode())
    return path


def timeless(line):
    line = json.loads(json.dumps(line))
    line.get("result", {}).pop("seconds", None)
    return line


def cli_lines(*args):
    done = subprocess.run([FIELDSEARCH, "batch", *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr  # the bad items fail
    out = args[args.index("--out") + 1]
    return {line["index"]: line for line in map(json.loads, open(out))}


def test_manifest_lines(manifest, tmp_path):
    texts = read_manifest_lines(manifest)
    assert texts[:RECORDS] == [json.dumps(f"set/{i:04d}.h5") for i in range(RECORDS)]
    assert texts[RECORDS:] == ['"missing.h5"', "{not json"]
    with pytest.raises(OSError) as error:
        read_manifest_lines(tmp_path / "none.jsonl")
    assert str(error.value) == f"{tmp_path}/none.jsonl: cannot read the manifest: No such file or directory"
    (tmp_path / "empty.jsonl").write_text("")
    with pytest.raises(ValueError) as error:
        read_manifest_lines(tmp_path / "empty.jsonl")
    assert str(error.value) == f"{tmp_path}/empty.jsonl: the manifest is empty"


@pytest.mark.parametrize("command", ["run", "eval"])
def test_item_lines_are_fieldsearch_batch_lines(manifest, tmp_path, command):
    expected = cli_lines(command, manifest, "--out", tmp_path / "cli.jsonl")
    texts = read_manifest_lines(manifest)
    for index, text in enumerate(texts):
        line = json.loads(batch_item_line(command, index, text, str(tmp_path)))
        assert timeless(line) == timeless(expected[index])
    assert expected[RECORDS]["error"] == f"{tmp_path}/missing.h5: cannot open: No such file or directory"
    assert expected[RECORDS + 1]["error"].startswith(f"manifest line {RECORDS + 2}: not valid JSON: ")
    # Weights and the memory limit reach the item's work.
    weights = Weights.field()
    weights.loss = True
    line = json.loads(batch_item_line(command, 0, texts[0], str(tmp_path), weights))
    assert "result" in line
    line = json.loads(batch_item_line(command, 0, texts[0], str(tmp_path), None, 0.0001))
    assert line == {"index": 0, "record": "set/0000.h5", "error": f"{tmp_path}/set/0000.h5: a record of 40 x 40 "
                    "cells needs about 0.000115 GB of memory, more than the 0.0001 GB allowed (see max_memory_gb)"}


def proper_pairs(first, last, low, high):
    """Pairs a < b with a in first..last and b in low..high, counted one by one."""
    return sum(1 for a in range(first, last + 1) for b in range(low, high + 1) if a < b)


def test_build_item_line_is_fieldsearch_batch_builds_and_describes_the_frame_record(tmp_path, scene):
    write_grey_png(tmp_path / "labels.png", scene.labels)
    np.savetxt(tmp_path / "H.txt", scene.homography, fmt="%.17g")
    text = json.dumps({"labels": "labels.png", "homography": "H.txt", "rays": 48, "output": "built.h5"})
    (tmp_path / "b.jsonl").write_text(text + "\n")
    done = subprocess.run([FIELDSEARCH, "batch", "build", tmp_path / "b.jsonl", "--out", tmp_path / "cli.jsonl"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    line = batch_item_line("build", 0, text, str(tmp_path))
    assert line + "\n" == (tmp_path / "cli.jsonl").read_text()  # byte for byte
    record = fieldpot.frame_record(scene.labels, homography=np.loadtxt(tmp_path / "H.txt"), rays=48)
    t = record.initial_tblr.tolist()
    assert json.loads(line) == {"index": 0, "record": "built.h5", "result": {
        "width": record.width, "height": record.height, "rays": 48, "searchSpace": t,
        "layouts": proper_pairs(*t[0:4]) * proper_pairs(*t[4:8]), "truth": record.truth.tolist()}}


def test_item_line_refuses_bad_arguments(manifest, tmp_path):
    with pytest.raises(ValueError, match=r"^command: expected build, run or eval, got 'search'$"):
        batch_item_line("search", 0, '"set/0000.h5"', str(tmp_path))
    with pytest.raises(ValueError, match=r"^max_memory_gb: expected a finite number of GB above 0, got 0$"):
        batch_item_line("run", 0, '"set/0000.h5"', str(tmp_path), None, 0.0)


def test_results_resume_cut_the_torn_line_and_retry_failures(manifest, tmp_path):
    results = tmp_path / "r.jsonl"
    first = cli_lines("run", manifest, "--out", results)
    kept = [json.dumps(first[0]), json.dumps(first[RECORDS])]  # a result and an error
    torn = json.dumps(first[1])
    results.write_text("\n".join(kept) + "\n" + torn[: len(torn) // 2])
    with BatchResults(results, manifest, RECORDS + 2) as held:
        held_lines = {index: json.loads(text) for index, text in held.lines().items()}
        assert held_lines == {0: first[0], RECORDS: first[RECORDS]}
        assert held.cut_torn_line and held.retried == 0
        # One writer a file: fieldsearch batch meets the lock too.
        with pytest.raises(OSError, match=r"r.jsonl: another batch is writing it \(the file is locked\)$"):
            BatchResults(results, manifest, RECORDS + 2)
        done = subprocess.run([FIELDSEARCH, "batch", "run", manifest, "--out", results], capture_output=True, text=True)
        assert (done.returncode, done.stderr) == (2, f"fieldsearch: {results}: another batch is writing it (the file "
                                                     "is locked)\n")
        held.append(torn)
    text = results.read_text()
    assert text.endswith("\n")
    assert [json.loads(line) for line in text.splitlines()] == [first[0], first[RECORDS], first[1]]
    with BatchResults(results, manifest, RECORDS + 2, retry_failed=True) as held:
        assert sorted(held.lines()) == [0, 1]
        assert held.retried == 1 and not held.cut_torn_line
        # The file rewritten without its error line is the one held.
        with pytest.raises(OSError, match=r"r.jsonl: another batch is writing it \(the file is locked\)$"):
            BatchResults(results, manifest, RECORDS + 2)
        done = subprocess.run([FIELDSEARCH, "batch", "run", manifest, "--out", results], capture_output=True, text=True)
        assert (done.returncode, done.stderr) == (2, f"fieldsearch: {results}: another batch is writing it (the file "
                                                     "is locked)\n")
    assert [json.loads(line) for line in results.read_text().splitlines()] == [first[0], first[1]]
    # Lines of items past the manifest: another manifest's results.
    with pytest.raises(ValueError) as error:
        BatchResults(results, manifest, 1)
    assert str(error.value) == (f"{results}: holds item 1, which is not among the 1 items of {manifest} in shard 0/1 "
                                "(results of another manifest or shard?)")
    # The lock goes with a failed opening: the file can be held again.
    with open(results, "rb") as f:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)

"""fieldpot.dask: a batch over a LocalCluster of two worker processes,
against fieldsearch batch run as a program, resumed from a torn file."""

import fcntl
import json
import os
import signal
import subprocess
import threading
import time

import pytest

distributed = pytest.importorskip("distributed", reason="needs python3-distributed (bash scripts/deps.sh test)")

import fieldpot.dask  # noqa: E402
from conftest import FIELDSEARCH, fieldsearch  # noqa: E402

RECORDS = 7

# distributed's tornado loop warns of its own use of an old call.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture()
def manifest(tmp_path):
    """RECORDS small records and a manifest of them with three bad items."""
    fieldsearch("synth", "--count", RECORDS, "-o", tmp_path / "set", "--rays", 40, "--layouts", 2000)
    lines = [json.dumps(f"set/{i:04d}.h5") for i in range(RECORDS)]
    lines[2] = json.dumps({"record": "set/0002.h5"})
    lines += ['"missing.h5"', "not json", '{"record": "set/0000.h5", "png": "x.png"}']
    path = tmp_path / "m.jsonl"
    path.write_text("\n".join(lines) + "\n")
    return path


def timeless(line):
    """A result line without the times it took."""
    line = json.loads(json.dumps(line))
    line.get("result", {}).pop("seconds", None)
    return line


def batch_lines(*args):
    """fieldsearch batch's lines by index (it exits 1: some items fail)."""
    done = subprocess.run([FIELDSEARCH, "batch", *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    out = args[args.index("--out") + 1]
    return {line["index"]: line for line in map(json.loads, open(out))}


@pytest.mark.parametrize("command", ["run", "eval"])
def test_lines_in_manifest_order_equal_fieldsearch_batch(client, manifest, tmp_path, command):
    lines = fieldpot.dask.map_batch(client, manifest, command, chunk=3)
    expected = batch_lines(command, manifest, "--out", tmp_path / "cli.jsonl")
    assert [line["index"] for line in lines] == list(range(RECORDS + 3))
    for line in lines:
        cli = expected[line["index"]]
        if line["index"] == RECORDS + 1:  # the JSON parsers word their messages apart
            assert line["error"].startswith(f"manifest line {RECORDS + 2}: not valid JSON: ")
            assert line["record"] is None and cli["record"] is None and "error" in cli
        else:
            assert timeless(line) == timeless(cli)
    assert lines[RECORDS]["error"] == f"{tmp_path}/missing.h5: cannot open: No such file or directory"
    assert lines[RECORDS + 2]["error"] == 'unknown key "png"'
    assert lines[2]["record"] == "set/0002.h5" and "result" in lines[2]


def test_resumes_a_results_file_and_fieldsearch_reads_it(client, manifest, tmp_path):
    results = tmp_path / "r.jsonl"
    first = fieldpot.dask.map_batch(client, manifest, "run", chunk=4, results=results)
    kept = dict(first[1], result=dict(first[1]["result"], seconds=-1.0))
    torn = json.dumps(first[3])
    results.write_text(json.dumps(kept) + "\n" + json.dumps(first[5]) + "\n" + torn[: len(torn) // 2])
    again = fieldpot.dask.map_batch(client, manifest, "run", chunk=4, results=results)
    assert again[1] == kept  # not worked again
    assert [timeless(line) for line in again] == [timeless(line) for line in first]
    text = results.read_text()
    assert text.endswith("\n")
    assert sorted(json.loads(line)["index"] for line in text.splitlines()) == list(range(RECORDS + 3))
    # fieldsearch resumes it (nothing left) and merges it.
    done = subprocess.run([FIELDSEARCH, "batch", "run", manifest, "--out", results], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    assert f"({RECORDS + 3} from an earlier run)" in done.stdout
    merged = tmp_path / "merged.jsonl"
    done = subprocess.run([FIELDSEARCH, "merge", manifest, results, "--out", merged], capture_output=True, text=True)
    assert done.returncode == 1 and done.stdout.endswith(f": {RECORDS + 3} items, {RECORDS} succeeded, 3 failed\n")


def test_refuses_bad_arguments(client, manifest, tmp_path):
    with pytest.raises(ValueError, match=r"^command: expected run or eval, got 'build'$"):
        fieldpot.dask.map_batch(client, manifest, "build")
    with pytest.raises(ValueError, match=r"^chunk: expected a whole number of items, at least 1, got 0$"):
        fieldpot.dask.map_batch(client, manifest, chunk=0)
    with pytest.raises(OSError, match=r"none.jsonl: cannot read the manifest: No such file or directory$"):
        fieldpot.dask.map_batch(client, tmp_path / "none.jsonl")
    (tmp_path / "other.jsonl").write_text('{"index": 40, "result": {}}\n')
    with pytest.raises(ValueError, match=r"other.jsonl: holds item 40, which is not among the 10 items of "):
        fieldpot.dask.map_batch(client, manifest, results=tmp_path / "other.jsonl")
    # A batch that still writes the file holds its lock.
    with open(tmp_path / "held.jsonl", "wb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        with pytest.raises(OSError, match=r"held.jsonl: another batch is writing it \(the file is locked\)$"):
            fieldpot.dask.map_batch(client, manifest, results=tmp_path / "held.jsonl")


def test_a_killed_worker_loses_nothing(client, manifest, tmp_path):
    """A worker process killed (SIGKILL) while its chunks run: the scheduler
    runs them again elsewhere, and every item ends with one line."""
    items = [json.dumps(f"set/{i % RECORDS:04d}.h5") for i in range(300)]
    (tmp_path / "many.jsonl").write_text("\n".join(items) + "\n")
    results = tmp_path / "many-results.jsonl"
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    killed = threading.Event()

    def kill_when_started():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if results.exists() and results.stat().st_size > 0:
                os.kill(victim, signal.SIGKILL)
                killed.set()
                return
            time.sleep(0.002)

    killer = threading.Thread(target=kill_when_started)
    killer.start()
    lines = fieldpot.dask.map_batch(client, tmp_path / "many.jsonl", "run", chunk=5, results=results)
    killer.join()
    assert killed.is_set()
    assert [line["index"] for line in lines] == list(range(300))
    assert all("result" in line for line in lines)
    written = [json.loads(line)["index"] for line in results.read_text().splitlines()]
    assert sorted(written) == list(range(300))

"""The search runs without the GIL: other Python threads go on while it runs,
and searches in threads give what they give one after the other. (How much
faster two threads are is measured by bench/python_threads.py.)"""

import sys
import threading
import time

import numpy as np
import pytest

import fieldpot


@pytest.fixture(scope="module")
def records():
    # The hard stadium through partial views: the views today's fans cover.
    return [fieldpot.scene_record(seed=seed, preset="hard", partial=True, rays=120) for seed in (1, 2, 5, 6)]


def test_another_thread_runs_while_a_search_runs(records):
    """With a switch interval longer than the search, this thread would keep
    the GIL from go.set() to inside = False unless the search lets it go: the
    counter then moves only if it does."""
    state = {"inside": True, "count": 0}
    go = threading.Event()

    def count():
        go.wait()
        while state["inside"]:
            state["count"] += 1
            time.sleep(0)  # lets the GIL go, so the search's end is not held up

    counter = threading.Thread(target=count)
    counter.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        go.set()
        for record in records:
            fieldpot.search(record)
        state["inside"] = False
    finally:
        sys.setswitchinterval(interval)
        state["inside"] = False
        counter.join()
    assert state["count"] > 0


def test_searches_in_threads_find_what_they_find_one_by_one(records):
    alone = [fieldpot.search(record) for record in records]
    together = [None] * len(records)

    def run(i):
        together[i] = fieldpot.search(records[i])

    # Two threads on one record each, and two on the same record.
    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(records))]
    same = [None, None]
    threads += [threading.Thread(target=lambda k=k: same.__setitem__(k, fieldpot.search(records[0]))) for k in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a["layout"], b["layout"])
        assert a["score"] == b["score"] and a["nodesScored"] == b["nodesScored"]
    for result in same:
        np.testing.assert_array_equal(result["layout"], alone[0]["layout"])


def test_ctrl_c_ends_a_long_search_with_keyboard_interrupt():
    import os
    import signal
    import subprocess

    script = (
        "import fieldpot\n"
        "record = fieldpot.scene_record(rays=200)\n"
        "try:\n"
        "    print('searching', flush=True)\n"
        "    fieldpot.search(record, exhaustive=True)\n"  # some 10^8 layouts: minutes
        "except KeyboardInterrupt:\n"
        "    print('interrupted', flush=True)\n"
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=os.environ)
    assert child.stdout.readline() == "searching\n"
    time.sleep(0.5)  # into the search
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=60)  # long before the search would end
    assert out == "interrupted\n" and child.returncode == 0

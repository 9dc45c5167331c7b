"""Searches from Python, one after the other and in two threads: how much the
released GIL buys on two cores. Run by scripts/bench.sh, or as
    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py
For each set of searches prints the median of 5 repetitions, in seconds, one
after the other and in two threads, their ratio, and the processor time the
run took a second (2 when both cores work; another program on the machine
lowers it, and the speed-up with it)."""

import os
import statistics
import time
from concurrent.futures import ThreadPoolExecutor

import fieldpot

REPETITIONS = 5


def processor_seconds():
    t = os.times()
    return t.user + t.system


def median_seconds(run):
    """Median wall-clock seconds of a run, and processor seconds a second."""
    times, busy = [], []
    for _ in range(REPETITIONS):
        start, cpu = time.perf_counter(), processor_seconds()
        run()
        times.append(time.perf_counter() - start)
        busy.append((processor_seconds() - cpu) / times[-1])
    return statistics.median(times), statistics.median(busy)


def compare(title, records):
    def serial():
        return [fieldpot.search(record) for record in records]

    def threaded():
        with ThreadPoolExecutor(max_workers=2) as pool:
            return list(pool.map(fieldpot.search, records))

    nodes = sum(result["nodesScored"] for result in serial())
    (one, one_busy), (two, two_busy) = median_seconds(serial), median_seconds(threaded)
    print(f"{title}, {nodes} nodes scored in all")
    print(f"  one after the other: {one:.3f} s ({one_busy:.2f} processor seconds a second)")
    print(f"  two threads:         {two:.3f} s ({two_busy:.2f} processor seconds a second)")
    print(f"  speed-up:            {one / two:.2f}")


if __name__ == "__main__":
    compare("8 records of the hard preset, 600 rays",
            [fieldpot.scene_record(seed=seed, preset="hard", rays=600, layouts=1e10) for seed in range(1, 9)])
    one = fieldpot.scene_record(seed=2, preset="hard", rays=1000, layouts=1e11)
    compare("1 record of the hard preset, 1000 rays, searched 8 times", [one] * 8)

#!/usr/bin/env bash
# Builds the benchmarks (Release, FIELDPOT_BUILD_BENCHMARKS=ON) in build-bench
# and runs them: 5 repetitions of each, medians reported, then the summary
# tables of docs/performance.md. Keeps build-bench/bench.json (every run) and
# build-bench/bench.txt (what was printed). Extra arguments go to the program,
# e.g. --benchmark_filter=NodeScore. Then the Python package's threads
# (bench/python_threads.py), where it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFIELDPOT_BUILD_BENCHMARKS=ON \
  -DFIELDPOT_BUILD_TESTS=OFF -DFIELDPOT_BUILD_EXAMPLES=OFF > /dev/null
cmake --build build-bench -j "$(nproc)" --target fieldpot_bench
./build-bench/bench/fieldpot_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out=build-bench/bench.json --benchmark_out_format=json "$@" | tee build-bench/bench.txt
# Searches from Python in two threads against one after the other, where the
# package builds (docs/python.md).
if cmake --build build-bench -j "$(nproc)" --target fieldpot_python 2>/dev/null; then
  PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_threads.py | tee -a build-bench/bench.txt
fi

#!/usr/bin/env bash
# Builds the command-line tool and runs its demo: a synthetic view of the
# field, searched, with the result drawn into fieldsearch-demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
# Only the build's packages are installed here: leave out what needs more
# (scripts/test.sh turns the tests and benchmarks back on in the same folder).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFIELDPOT_BUILD_TESTS=OFF -DFIELDPOT_BUILD_BENCHMARKS=OFF \
  -DFIELDPOT_BUILD_FUZZERS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target fieldsearch
./build/apps/fieldsearch demo

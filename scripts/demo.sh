#!/usr/bin/env bash
# Builds the command-line tool and runs its demo: a synthetic view of the
# field, searched, with the result drawn into fieldsearch-demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j "$(nproc)" --target fieldsearch
./build/apps/fieldsearch demo

#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while from its committed
# seeds, fuzz/corpus/<name>/ for build-fuzz/fuzz/<name>_fuzzer. Any finding
# fails the script; its input is kept in build-fuzz/findings/.
# Usage: bash scripts/fuzz.sh [seconds per harness, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh fuzz

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFIELDPOT_BUILD_FUZZERS=ON -DFIELDPOT_BUILD_TESTS=OFF -DFIELDPOT_BUILD_EXAMPLES=OFF
cmake --build build-fuzz -j "$(nproc)"

# A refused allocation returns null, so Armadillo reports it as in a plain build.
export ASAN_OPTIONS="halt_on_error=1:allocator_may_return_null=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# The fuzzer adds what it learns to its corpus folder: work on a copy.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings

for seeds in fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  mkdir "$work/$name"
  cp "$seeds"* "$work/$name/"
  echo "fuzzing $name for ${seconds} s"
  # The records are at most 20 x 20, so one allocation of 64 MB is already
  # far beyond anything they can justify.
  if ! "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=30 -malloc_limit_mb=64 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/${name}-" \
      "$work/$name" > "$work/$name.log" 2>&1; then
    tail -n 80 "$work/$name.log"
    echo "FAILED: ${name}_fuzzer; the input is in build-fuzz/findings/"
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$work/$name.log" || true
done
echo "all fuzzers ran clean"

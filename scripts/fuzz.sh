#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each from its committed seeds,
# fuzz/corpus/<name>/ for build-fuzz/fuzz/<name>_fuzzer, one after another.
# Any finding fails the script; its input is kept in build-fuzz/findings/.
# Each harness ends with one line of figures: inputs run, inputs a second,
# and coverage as libFuzzer counts it (cov: edges, ft: features).
#
# Usage: bash scripts/fuzz.sh [budget] [harness...]
#   60            seconds per harness (the default budget: 60)
#   --total 180   seconds for the whole run, split evenly across the harnesses
#   --runs N      N inputs per harness, however long they take
#   harness...    only these (folder names of fuzz/corpus/), default all
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=60)
total=""
number() { [[ "$2" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: $1 needs a whole number, got '$2'" >&2; exit 2; }; }
case "${1:-}" in
  --total) number --total "${2:-}"; total="$2"; shift 2 ;;
  --runs) number --runs "${2:-}"; limit=(-runs="$2"); shift 2 ;;
  -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  *[!0-9]*|'') ;;  # a harness's name, or nothing: the default budget
  *) limit=(-max_total_time="$1"); shift ;;
esac
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for seeds in fuzz/corpus/*/; do names+=("$(basename "$seeds")"); done
fi
for name in "${names[@]}"; do
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz.sh: no harness $name (fuzz/corpus/$name/ is missing)" >&2; exit 2; }
done
if [ -n "$total" ]; then
  limit=(-max_total_time="$(( (total + ${#names[@]} - 1) / ${#names[@]} ))")
fi

bash scripts/deps.sh fuzz
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFIELDPOT_BUILD_FUZZERS=ON -DFIELDPOT_BUILD_TESTS=OFF -DFIELDPOT_BUILD_EXAMPLES=OFF \
  -DFIELDPOT_BUILD_BENCHMARKS=OFF -DFIELDPOT_BUILD_PYTHON=OFF
targets=()
for name in "${names[@]}"; do targets+=("${name}_fuzzer"); done
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

# A refused allocation returns null, so Armadillo reports it as in a plain build.
export ASAN_OPTIONS="halt_on_error=1:allocator_may_return_null=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# The fuzzer adds what it learns to its corpus folder: work on a copy.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings

for name in "${names[@]}"; do
  mkdir "$work/$name"
  cp "fuzz/corpus/$name/"* "$work/$name/"
  echo "fuzzing $name (${limit[*]})"
  # The records are at most 20 x 20 and the pictures at most 2^14 pixels, so
  # one allocation of 64 MB is already far beyond anything they can justify.
  if ! "build-fuzz/fuzz/${name}_fuzzer" "${limit[@]}" -timeout=30 -malloc_limit_mb=64 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/${name}-" \
      "$work/$name" > "$work/$name.log" 2>&1; then
    tail -n 80 "$work/$name.log"
    echo "FAILED: ${name}_fuzzer; the input is in build-fuzz/findings/"
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")"
  coverage="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/$name.log" | tail -n 1)"
  echo "$name: ${runs} inputs, ${rate} a second, ${coverage}"
done
echo "all fuzzers ran clean"

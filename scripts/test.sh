#!/usr/bin/env bash
# Builds everything and runs every test: the Release build, three minutes of
# fuzzing split across the harnesses, then the same suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, whose CTest summary closes
# the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test fuzz

# Everything on, whatever an earlier configure (scripts/demo.sh) left in the cache.
all=(-DFIELDPOT_BUILD_TESTS=ON -DFIELDPOT_BUILD_EXAMPLES=ON -DFIELDPOT_BUILD_BENCHMARKS=ON)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${all[@]}"
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

bash scripts/fuzz.sh --total 180

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFIELDPOT_SANITIZE=ON "${all[@]}"
cmake --build build-asan -j "$(nproc)"
# Any report fails its test. A refused allocation returns null, so that
# Armadillo reports it as in the Release build.
ASAN_OPTIONS="halt_on_error=1:allocator_may_return_null=1:print_stacktrace=1:detect_leaks=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"


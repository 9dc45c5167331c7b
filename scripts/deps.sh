#!/usr/bin/env bash
# Installs the Debian packages that the named purposes need, only those
# missing (apt-get update first, then one install):
#   bash scripts/deps.sh build|test|fuzz|bench [...]
# Every purpose includes build. A new dependency goes into the one array of
# the purpose that needs it.
set -euo pipefail

# The libraries, fieldsearch and foldlist (scripts/demo.sh), and the Python
# package for Debian's /usr/bin/python3.
build=(cmake gcc g++ make libarmadillo-dev libhdf5-dev zlib1g-dev libpng-dev libcli11-dev libopencv-dev
       nlohmann-json3-dev libdlib-dev pybind11-dev python3-dev python3-numpy libceres-dev)
# Everything the default build compiles and CTest runs (scripts/test.sh): the
# suites, the benchmarks (compiled, not timed), the record files h5py writes,
# the pkg-config consumer, the Python package's pytest suites, the one-node Slurm
# and the Dask cluster of the batch tests.
test=(libgtest-dev libgmock-dev libbenchmark-dev python3-h5py pkg-config python3-pytest slurm-wlm munge
      python3-distributed)
# The libFuzzer harnesses (scripts/fuzz.sh, run by scripts/test.sh).
fuzz=(clang libclang-rt-14-dev libfuzzer-14-dev)
# The timed benchmarks (scripts/bench.sh).
bench=(libbenchmark-dev)

usage="usage: bash scripts/deps.sh build|test|fuzz|bench [...]"
if [ $# -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi
packages=("${build[@]}")
for purpose in "$@"; do
  case "$purpose" in
    build) ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "deps.sh: unknown purpose '$purpose'; $usage" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

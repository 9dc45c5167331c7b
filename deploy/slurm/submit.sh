#!/usr/bin/env bash
# Submits a fieldsearch batch as a Slurm job array, one shard a task, and the
# merge that waits for it (docs/scale.md):
#
#   deploy/slurm/submit.sh build|run|eval MANIFEST RESULTS_DIR SHARDS [--tasks LIST] [sbatch options...]
#
# --tasks submits only those shards ("2,5" or "0-9"), to resubmit failed
# ones; their results files resume. Other options go to both sbatch calls
# (--partition, --time, --mem-per-cpu, ...). Prints "array <id>" and
# "merge <id>". Set FIELDSEARCH to the tool's path when it is not on PATH,
# FIELDPOT_WEIGHTS to a weights file.
set -euo pipefail

usage="usage: submit.sh build|run|eval MANIFEST RESULTS_DIR SHARDS [--tasks LIST] [sbatch options...]"
[ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
command=$1 manifest=$2 results=$3 shards=$4
shift 4
case "$command" in build|run|eval) ;; *) echo "submit.sh: unknown command '$command'; $usage" >&2; exit 2 ;; esac
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || { echo "submit.sh: SHARDS must be a whole number above 0, got '$shards'" >&2; exit 2; }
[ -r "$manifest" ] || { echo "submit.sh: $manifest: cannot read the manifest" >&2; exit 2; }
tasks="0-$((shards - 1))"
if [ "${1:-}" = "--tasks" ]; then
  tasks=${2:?--tasks needs a list of shards}
  shift 2
fi
here=$(cd "$(dirname "$0")" && pwd)
manifest=$(realpath "$manifest")
mkdir -p "$results"
results=$(realpath "$results")
export FIELDPOT_COMMAND="$command" FIELDPOT_MANIFEST="$manifest" FIELDPOT_RESULTS="$results" FIELDPOT_SHARDS="$shards"

array=$(sbatch --parsable --array="$tasks" --chdir="$results" --export=ALL "$@" "$here/batch-array.sbatch")
array=${array%%;*}
# The merge starts when every task has ended, however: items that failed are
# error lines of a merged file; a shard that did not finish makes the merge
# fail, naming the items without a line (item i is in shard i mod SHARDS).
merge=$(sbatch --parsable --dependency=afterany:"$array" --chdir="$results" --export=ALL \
  "$@" "$here/merge.sbatch")
merge=${merge%%;*}
echo "array $array"
echo "merge $merge"

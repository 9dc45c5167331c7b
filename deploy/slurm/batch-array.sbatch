#!/usr/bin/env bash
# One shard of a fieldsearch batch per array task (docs/scale.md). Submit it
# through submit.sh, or by hand:
#
#   sbatch --array=0-99 --export=ALL,FIELDPOT_COMMAND=run,FIELDPOT_MANIFEST=/shared/m.jsonl,\
#          FIELDPOT_RESULTS=/shared/results,FIELDPOT_SHARDS=100 deploy/slurm/batch-array.sbatch
#
# Task k writes $FIELDPOT_RESULTS/part-k.jsonl with --shard k/N. A task run
# again (a resubmitted shard) resumes its file: it skips the items with a
# whole line and redoes the rest. N is FIELDPOT_SHARDS, else the array's
# task count; give FIELDPOT_SHARDS always when resubmitting some shards, as
# the count of a resubmitted array is the number of its tasks, not N.
#SBATCH --job-name=fieldsearch-batch
#SBATCH --cpus-per-task=2
#SBATCH --mem-per-cpu=1G
#SBATCH --output=fieldsearch-batch-%A_%a.log
set -euo pipefail

: "${FIELDPOT_COMMAND:?build, run or eval}"
: "${FIELDPOT_MANIFEST:?the manifest, on the shared file system}"
: "${FIELDPOT_RESULTS:?the results folder, on the shared file system}"
: "${SLURM_ARRAY_TASK_ID:?run as an array task (sbatch --array)}"
shards=${FIELDPOT_SHARDS:-${SLURM_ARRAY_TASK_COUNT:?run as an array task (sbatch --array)}}
fieldsearch=${FIELDSEARCH:-fieldsearch}

mkdir -p "$FIELDPOT_RESULTS"
weights=()
if [ -n "${FIELDPOT_WEIGHTS:-}" ]; then weights=(--weights "$FIELDPOT_WEIGHTS"); fi
# Exit status 1 (some items failed) or 2 (the shard could not run) marks the
# task FAILED in Slurm's accounting (sacct), so failed shards are easy to find.
exec "$fieldsearch" batch "$FIELDPOT_COMMAND" "$FIELDPOT_MANIFEST" \
  --out "$FIELDPOT_RESULTS/part-$SLURM_ARRAY_TASK_ID.jsonl" \
  --shard "$SLURM_ARRAY_TASK_ID/$shards" -j "${SLURM_CPUS_PER_TASK:-1}" "${weights[@]}"

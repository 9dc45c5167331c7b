#!/usr/bin/env bash
# Joins the shards' results of batch-array.sbatch into
# $FIELDPOT_RESULTS/merged.jsonl, in manifest order; submit.sh makes it wait
# for the whole array (--dependency=afterany). It fails, naming the items
# without a line, when a shard did not finish: resubmit that shard.
#SBATCH --job-name=fieldsearch-merge
#SBATCH --cpus-per-task=1
#SBATCH --mem=4G
#SBATCH --output=fieldsearch-merge-%j.log
set -euo pipefail

: "${FIELDPOT_MANIFEST:?the manifest}"
: "${FIELDPOT_RESULTS:?the results folder}"
: "${FIELDPOT_SHARDS:?the number of shards}"
fieldsearch=${FIELDSEARCH:-fieldsearch}

parts=()
for ((k = 0; k < FIELDPOT_SHARDS; k++)); do parts+=("$FIELDPOT_RESULTS/part-$k.jsonl"); done
exec "$fieldsearch" merge "$FIELDPOT_MANIFEST" "${parts[@]}" --out "$FIELDPOT_RESULTS/merged.jsonl"

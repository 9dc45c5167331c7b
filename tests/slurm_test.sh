#!/usr/bin/env bash
# A batch on a real one-node Slurm (scripts/slurm-local.sh): the job array of
# deploy/slurm/ over 48 records, one of its four shards killed part-way,
# resubmitted and resumed, and the merged results against a serial run. Skipped, with the reason, where
# Slurm cannot start (exit 77, CTest's SKIP_RETURN_CODE).
#   bash tests/slurm_test.sh FIELDSEARCH SOURCE_DIR
set -euo pipefail

fieldsearch=$(realpath "$1")
source=$(realpath "$2")
python=/usr/bin/python3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root: the test starts munged, slurmctld and slurmd"
work=$(mktemp -d /tmp/fieldpot-slurm-test.XXXXXX)
export FIELDPOT_SLURM_DIR="$work/cluster" FIELDPOT_SLURM_PORT=${FIELDPOT_SLURM_PORT:-6927}
trap 'bash "$source/scripts/slurm-local.sh" stop; rm -rf "$work"' EXIT
if ! started=$(bash "$source/scripts/slurm-local.sh" start 2>&1); then
  skip "Slurm cannot start here: $(echo "$started" | grep 'cannot start' | tail -n 1)"
fi
export SLURM_CONF="$FIELDPOT_SLURM_DIR/slurm.conf" FIELDSEARCH="$fieldsearch"
cd "$work"

"$fieldsearch" synth --count 48 -o set --rays 40 --layouts 2000 >/dev/null
for i in $(seq 0 47); do printf '"set/%04d.h5"\n' "$i"; done >m.jsonl
"$fieldsearch" batch run m.jsonl --out serial.jsonl >/dev/null

# Waits until Slurm no longer lists the job, and prints its final state.
finish() {
  local job=$1 i
  for i in $(seq 600); do
    [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
    sleep 0.2
  done
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] || fail "job $job still queued after 120 s"
  scontrol show job "$job" | grep -o 'JobState=[A-Z_]*' | head -n 1 | cut -d= -f2
}

# Shard 2 had written three lines and half a fourth when its node died
# (the first submission); this time it is killed at once.
mkdir results
grep -E '"index":(2|6|10),' serial.jsonl >results/part-2.jsonl
grep -E '"index":14,' serial.jsonl | head -c 300 >>results/part-2.jsonl
cat >wrapper.sh <<SH
#!/usr/bin/env bash
if [ "\${SLURM_ARRAY_TASK_ID:-}" = 2 ] && [ -e "$work/node-dies" ]; then
  echo "shard 2: killed" >&2
  kill -KILL \$\$
fi
exec "$fieldsearch" "\$@"
SH
chmod +x wrapper.sh
touch node-dies
export FIELDSEARCH="$work/wrapper.sh"
submitted=$(bash "$source/deploy/slurm/submit.sh" run m.jsonl results 4 --cpus-per-task=1)
array=$(echo "$submitted" | awk '$1 == "array" { print $2 }')
merge=$(echo "$submitted" | awk '$1 == "merge" { print $2 }')
[ "$(finish "$merge")" = FAILED ] || fail "the merge over a killed shard did not fail"
for k in 0 1 3; do
  [ "$(scontrol show job "${array}_$k" | grep -o 'JobState=[A-Z_]*' | cut -d= -f2)" = COMPLETED ] ||
    fail "shard $k did not complete"
done
state=$(scontrol show job "${array}_2" | grep -o 'JobState=[A-Z_]*' | cut -d= -f2)
[ "$state" = FAILED ] || fail "shard 2 was killed, but its state is $state"
grep -q "fieldsearch: 9 of the 48 items of $work/m.jsonl have no result line (items 14, 18, 22, ...): run their shards again" \
  "results/fieldsearch-merge-$merge.log" ||
  fail "the merge's log does not name the missing items: $(cat "results/fieldsearch-merge-$merge.log")"
[ ! -e results/merged.jsonl ] || fail "a merged file from incomplete shards"

# Resubmitted, the shard resumes its file and the merge completes.
rm node-dies
submitted=$(bash "$source/deploy/slurm/submit.sh" run m.jsonl results 4 --tasks 2 --cpus-per-task=1)
array=$(echo "$submitted" | awk '$1 == "array" { print $2 }')
merge=$(echo "$submitted" | awk '$1 == "merge" { print $2 }')
[ "$(finish "$merge")" = COMPLETED ] ||
  fail "the merge after the resubmitted shard did not complete: $(cat "results/fieldsearch-merge-$merge.log")"
grep -q "12 items, 12 succeeded, 0 failed (3 from an earlier run)" "results/fieldsearch-batch-${array}_2.log" ||
  fail "the resubmitted shard did not resume: $(cat "results/fieldsearch-batch-${array}_2.log")"

"$python" - serial.jsonl results/merged.jsonl <<'PY'
import json, sys
def lines(path):
    out = []
    for line in open(path):
        item = json.loads(line)
        item.get("result", {}).pop("seconds", None)  # times differ from run to run
        out.append(item)
    return out
serial, merged = lines(sys.argv[1]), lines(sys.argv[2])
if sorted(serial, key=lambda item: item["index"]) != merged:
    sys.exit("FAIL: the merged results differ from the serial run")
if [item["index"] for item in merged] != list(range(48)) or any("error" in item for item in merged):
    sys.exit("FAIL: the merged results are not the 48 items in order, all succeeded")
PY
echo "slurm: 4 shards over 48 records, shard 2 failed and resubmitted; merged results equal the serial run"

#!/usr/bin/env bash
# The table of docs/learning.md: hand weights against learned weights on
# held-out records of the hard preset. Builds fieldsearch (Release) in
# build-learn, writes 40 training records (seeds 0..39) and 40 held-out ones
# (seeds 1000..1039) of 200 rays into build-learn/data, chooses C by 5-fold
# cross-validation on the training records, trains on all of them, and scores
# both weights on the held-out records. Then, to show what the choice of C
# does, learns the weights of every C of the grid from all 40 records and scores
# them too. Keeps build-learn/data/train.txt (what train printed),
# learned.json, C-<c>.json and the eval outputs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
cmake -S . -B build-learn -DCMAKE_BUILD_TYPE=Release -DFIELDPOT_BUILD_TESTS=OFF -DFIELDPOT_BUILD_EXAMPLES=OFF \
  -DFIELDPOT_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build-learn -j "$(nproc)" --target fieldsearch > /dev/null
tool=build-learn/apps/fieldsearch
data=build-learn/data
rm -rf "$data"
mkdir -p "$data"
"$tool" synth --count 40 --seed 0 --preset hard -o "$data/train" > /dev/null
"$tool" synth --count 40 --seed 1000 --preset hard -o "$data/held-out" > /dev/null
"$tool" train "$data"/train/*.h5 -o "$data/learned.json" --folds 5 --C-grid 1e3 1e4 1e5 1e6 \
  --threads "$(nproc)" | tee "$data/train.txt"
"$tool" eval "$data"/held-out/*.h5 > "$data/eval-hand.txt"
"$tool" eval "$data"/held-out/*.h5 --weights "$data/learned.json" > "$data/eval-learned.txt"
grid="1e3 1e4 1e5 1e6"
for c in $grid; do
  "$tool" train "$data"/train/*.h5 -o "$data/C-$c.json" --C "$c" --threads "$(nproc)" > "$data/train-C-$c.txt"
  "$tool" eval "$data"/held-out/*.h5 --weights "$data/C-$c.json" > "$data/eval-C-$c.txt"
done

# "mean over 40 records: IoU_part a, IoU_whole b, projection error c m" and
# "median: IoU_part a, ..." to one table row.
row() {
  awk -v name="$1" '
    /^mean over/ { gsub(",", ""); mp = $6; mw = $8; me = $11 }
    /^median:/   { gsub(",", ""); dp = $3; dw = $5; de = $8 }
    END { printf "| %s | %s | %s | %s | %s | %s | %s |\n", name, mp, dp, mw, dw, me, de }' "$2"
}
echo
echo "| weights | IoU_part mean | median | IoU_whole mean | median | projection error mean (m) | median (m) |"
echo "|---|---|---|---|---|---|---|"
row "fieldWeights()" "$data/eval-hand.txt"
row "learned, C = $(grep '^chosen C' "$data/train.txt" | cut -d' ' -f3) (chosen by cross-validation)" \
  "$data/eval-learned.txt"
for c in $grid; do
  row "learned, C = $c" "$data/eval-C-$c.txt"
done
echo
grep -h '^trained\|oracle calls' "$data"/train-C-*.txt

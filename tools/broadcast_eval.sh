#!/usr/bin/env bash
# Draws broadcast-like label frames (tools/broadcast_frames.py, camera and
# rasterisation of its own) into OUT_DIR, builds a record of each with
# fieldsearch, evaluates the built ones per kind of view and prints a table.
#
#   tools/broadcast_eval.sh BUILD_DIR OUT_DIR [--count N] [--seed S] [--rays N] [--jobs N] [--vps]
#                           [--estimated] [--margin M] [--max-seconds S]
#
# Each frame is built with its homography (`build NAME.png --homography
# NAME.txt`); --vps builds every frame a second time with its true vanishing
# points given (--vp1/--vp2 from the homography's first two columns) and the
# homography kept as the truth for eval, and prints a table for each;
# --estimated does the same with the points estimated from the markings
# (--estimate-vps). A
# refused build counts under its exit status and first stderr line. --margin
# goes to build (default: build's own), --max-seconds to eval's searches
# (default: no limit); --jobs programs run at once (default 2).
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR OUT_DIR [--count N] [--seed S] [--rays N] [--jobs N] [--vps] [--estimated] [--margin M] [--max-seconds S]" >&2
  exit 2
}

[[ $# -ge 2 ]] || usage
build_dir=$1
out_dir=$2
shift 2
count=10
seed=0
rays=200
jobs=2
modes=(homography)
margin=()
budget=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --count | --seed | --rays | --jobs)
      [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || { echo "$0: $1 needs a whole number, got '${2:-}'" >&2; exit 2; }
      declare "${1#--}=$2"
      shift 2
      ;;
    --vps) modes+=(vps); shift ;;
    --estimated) modes+=(estimated); shift ;;
    --margin | --max-seconds)
      [[ $# -ge 2 && $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "$0: $1 needs a number, got '${2:-}'" >&2; exit 2; }
      if [[ $1 == --margin ]]; then margin=(--margin "$2"); else budget=(--max-seconds "$2"); fi
      shift 2
      ;;
    *) echo "$0: unknown option '$1'" >&2; exit 2 ;;
  esac
done
[[ $count -ge 1 && $jobs -ge 1 ]] || { echo "$0: --count and --jobs must be at least 1" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
tool=$build_dir/apps/fieldsearch
[[ -x $tool ]] || { echo "$0: no fieldsearch at $tool (build the fieldsearch target first)" >&2; exit 2; }
python=/usr/bin/python3

"$python" "$here/broadcast_frames.py" --out "$out_dir" --count "$count" --seed "$seed"

# One line per frame: name, kind, vp1, vp2.
"$python" - "$out_dir/frames.json" > "$out_dir/frames.tsv" <<'EOF'
import json, sys
for f in json.load(open(sys.argv[1]))["frames"]:
    vp = ["%.10g,%.10g" % tuple(p) for p in (f["vp1"], f["vp2"])]
    print("\t".join([f["name"], f["kind"]] + vp))
EOF

build_one() {  # mode name vp1 vp2
  local mode=$1 name=$2 vp1=$3 vp2=$4 rc=0
  local dir=$out_dir/$mode
  local extra=()
  [[ $mode == vps ]] && extra=("--vp1=$vp1" "--vp2=$vp2")
  [[ $mode == estimated ]] && extra=(--estimate-vps)
  "$tool" build "$out_dir/$name.png" --homography "$out_dir/$name.txt" "${extra[@]}" --rays "$rays" $margin_args \
    -o "$dir/$name.h5" > /dev/null 2> "$dir/$name.err" || rc=$?
  printf '%s\t%s\n' "$rc" "$(head -n 1 "$dir/$name.err")" > "$dir/$name.status"
}

eval_kind() {  # mode kind
  local mode=$1 kind=$2 rc=0
  local dir=$out_dir/$mode
  local records=()
  while IFS=$'\t' read -r name k _; do
    [[ $k == "$kind" && -f $dir/$name.h5 ]] && records+=("$dir/$name.h5")
  done < "$out_dir/frames.tsv"
  [[ ${#records[@]} -gt 0 ]] || return 0
  "$tool" eval --json $budget_args "${records[@]}" > "$dir/eval-$kind.json" 2> "$dir/eval-$kind.err" || rc=$?
  [[ $rc -eq 0 ]] || rm -f "$dir/eval-$kind.json"
}

margin_args=${margin[*]:-}
budget_args=${budget[*]:-}
export out_dir tool rays margin_args budget_args
export -f build_one eval_kind

for mode in "${modes[@]}"; do
  dir=$out_dir/$mode
  rm -rf "$dir"
  mkdir -p "$dir"
  cut -f 1,3,4 "$out_dir/frames.tsv" | sed "s/^/$mode\t/" |
    xargs -d '\n' -n 1 -P "$jobs" bash -c 'IFS=$'"'"'\t'"'"' read -r m n a b <<< "$0"; build_one "$m" "$n" "$a" "$b"'
  cut -f 2 "$out_dir/frames.tsv" | awk '!seen[$0]++' |
    xargs -d '\n' -n 1 -P "$jobs" bash -c 'eval_kind "'"$mode"'" "$0"'
  echo
  echo "fieldsearch build --homography$([[ $mode == vps ]] && echo ' --vp1 --vp2 (true points)')$([[ $mode == estimated ]] && echo ' --estimate-vps') --rays $rays${margin_args:+ $margin_args}; eval --json${budget_args:+ $budget_args} against the homography"
  "$python" - "$out_dir" "$mode" <<'EOF'
import json, math, os, re, sys
from collections import Counter
out, mode = sys.argv[1], sys.argv[2]
frames = json.load(open(os.path.join(out, "frames.json")))["frames"]
kinds = list(dict.fromkeys(f["kind"] for f in frames))

def num(v, fmt):
    return "-" if v is None else ("inf" if v == math.inf else fmt % v)

print("%-15s %6s %6s %7s %9s %10s %11s" % ("kind", "frames", "built", "refused", "IoU_part", "IoU_whole", "median err"))
reasons = Counter()
where = {}
total = Counter()
for kind in kinds:
    names = [f["name"] for f in frames if f["kind"] == kind]
    built = refused = 0
    for name in names:
        rc, _, line = open(os.path.join(out, mode, name + ".status")).read().rstrip("\n").partition("\t")
        if rc == "0":
            built += 1
        else:
            refused += 1
            # Group messages by their words: numbers differ from frame to frame.
            reason = (rc, re.sub(r"(?<![A-Za-z])-?\d+(\.\d+)?(e[-+]?\d+)?", "N", line))
            reasons[reason] += 1
            where.setdefault(reason, Counter())[kind] += 1
    part = whole = err = None
    path = os.path.join(out, mode, "eval-%s.json" % kind)
    if built and os.path.exists(path):
        summary = json.load(open(path))
        part, whole = summary["mean"]["iouPart"], summary["mean"]["iouWhole"]
        err = summary["median"]["projectionError"]
        err = math.inf if err is None else err
    elif built:
        first = open(os.path.join(out, mode, "eval-%s.err" % kind)).readline().strip()
        print("  eval of %s failed: %s" % (kind, first))
    total.update(frames=len(names), built=built, refused=refused)
    print("%-15s %6d %6d %7d %9s %10s %11s" % (kind, len(names), built, refused, num(part, "%.4f"),
                                              num(whole, "%.4f"), num(err, "%.3f m")))
print("%-15s %6d %6d %7d" % ("all", total["frames"], total["built"], total["refused"]))
if reasons:
    print("refusals (exit status, first stderr line, numbers as N):")
    for (rc, line), n in reasons.most_common():
        print("  %3d x [%s] %s" % (n, rc, line))
        print("        in: " + ", ".join("%s %d" % kv for kv in where[(rc, line)].items()))
EOF
done

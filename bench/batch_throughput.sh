#!/usr/bin/env bash
# Records per second of `fieldsearch batch build` and `batch run` on
# 1280 x 720 frames with 1 and 2 threads, the figures of docs/scale.md:
#
#   bash bench/batch_throughput.sh [BUILD_DIR] [FRAMES]     (defaults: build, 32)
#
# The frames are synthetic (random cameras, seeds 100, 101, ...): their label
# images and homographies are taken out of `fieldsearch synth` records, so
# that build starts from files as a user's would. Each figure is the batch's
# own "records/s" line (the work, not the process start).
set -euo pipefail

build=$(realpath "${1:-build}")
frames=${2:-32}
fieldsearch="$build/apps/fieldsearch"
work=$(mktemp -d /tmp/fieldpot-batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$fieldsearch" synth --count "$frames" --seed 100 -o synth >/dev/null
/usr/bin/python3 - "$frames" <<'PY'
import json, struct, sys, zlib
import h5py

def write_png(path, image):  # 8-bit grey
    height, width = image.shape
    rows = b"".join(b"\0" + image[y].tobytes() for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))

with open("build.jsonl", "w") as build, open("run.jsonl", "w") as run:
    for i in range(int(sys.argv[1])):
        with h5py.File(f"synth/{i:04d}.h5") as record:
            write_png(f"labels-{i:04d}.png", record["labels"][()])
            with open(f"h-{i:04d}.txt", "w") as h:
                h.write("\n".join(" ".join(repr(float(v)) for v in row) for row in record["homography"][()]) + "\n")
        build.write(json.dumps({"labels": f"labels-{i:04d}.png", "homography": f"h-{i:04d}.txt",
                                "output": f"frame-{i:04d}.h5"}) + "\n")
        run.write(json.dumps(f"frame-{i:04d}.h5") + "\n")
PY

rate() { grep -o '[0-9.]* records/s' | cut -d' ' -f1; }
echo "$frames frames of 1280 x 720 pixels, 200 rays per vanishing point; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for command in build run; do
  for threads in 1 2; do
    rm -f out.jsonl
    line=$("$fieldsearch" batch "$command" "$command.jsonl" --out out.jsonl -j "$threads" | grep '^this run')
    echo "batch $command, $threads thread(s): $(echo "$line" | rate) records/s"
  done
done

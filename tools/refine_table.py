#!/usr/bin/python3
"""The fitted and the layouts' own answers side by side, per kind of view,
from the eval JSON that tools/broadcast_eval.sh keeps in OUT_DIR/MODE:

    /usr/bin/python3 tools/refine_table.py OUT_DIR [--mode vps|homography]

Per kind: mean IoU_part and IoU_whole, median projection error (m), mean
reprojection error of the model's markings (px), the share of markings
within 5/10/20 px, fitted then unrefined; the fits accepted; the median and
largest |focal error| (the found camera's focal length against the true
homography's camera's); and how the answer's confidence separates right
answers (IoU_part >= 0.95) from wrong ones."""

import argparse
import json
import math
import os
import statistics
import sys


def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else float("nan")


def median(values):
    values = [math.inf if v is None else v for v in values]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--mode", default="vps", choices=["vps", "homography"])
    args = parser.parse_args()
    folder = os.path.join(args.out_dir, args.mode)
    frames = json.load(open(os.path.join(args.out_dir, "frames.json")))["frames"]
    kinds = list(dict.fromkeys(f["kind"] for f in frames))
    header = ("%-15s %5s  %-15s %-15s %-13s %-15s %-20s %8s %15s"
              % ("kind", "recs", "IoU_part f/u", "IoU_whole f/u", "err m f/u", "reproj px f/u", "within 5/10/20 f",
                 "accepted", "|focal err| med/max"))
    print(header)
    scored = []  # (confidence, right)
    for kind in kinds:
        path = os.path.join(folder, "eval-%s.json" % kind)
        if not os.path.exists(path):
            continue
        records = json.load(open(path))["records"]
        fitted = [r for r in records if "refinement" in r]
        unref = [r.get("unrefined", r) for r in records]
        focal = [abs(r["focalError"]) for r in records if "focalError" in r]
        for r in records:
            if "confidence" in r:
                scored.append((r["confidence"], r["iouPart"] >= 0.95))
        print("%-15s %5d  %.4f/%.4f   %.4f/%.4f   %.3f/%.3f   %6.2f/%-8.2f %.2f/%.2f/%.2f %5d/%-3d %6.2f%%/%.2f%%"
              % (kind, len(records), mean(r["iouPart"] for r in records), mean(u["iouPart"] for u in unref),
                 mean(r["iouWhole"] for r in records), mean(u["iouWhole"] for u in unref),
                 median(r["projectionError"] for r in records), median(u["projectionError"] for u in unref),
                 mean(r["reprojectionError"] for r in records), mean(u["reprojectionError"] for u in unref),
                 mean(r["markingsWithin5px"] for r in records), mean(r["markingsWithin10px"] for r in records),
                 mean(r["markingsWithin20px"] for r in records),
                 sum(r["refinement"]["accepted"] for r in fitted), len(fitted),
                 100 * median(focal) if focal else float("nan"), 100 * max(focal) if focal else float("nan")))
    if not scored:
        return 0
    right = [c for c, ok in scored if ok]
    wrong = [c for c, ok in scored if not ok]
    print("confidence: %d right answers (IoU_part >= 0.95), %d wrong" % (len(right), len(wrong)))
    for threshold in (0.3, 0.5, 0.7, 0.9):
        kept = [ok for c, ok in scored if c >= threshold]
        print("  >= %.1f: keeps %d of %d right, %d of %d wrong" % (threshold, sum(kept), len(right),
                                                                  len(kept) - sum(kept), len(wrong)))
    # The chance that a right answer has the higher confidence of a random
    # right-wrong pair (the area under the ROC curve).
    if right and wrong:
        pairs = sum((r > w) + 0.5 * (r == w) for r in right for w in wrong)
        print("  area under the ROC curve: %.3f" % (pairs / (len(right) * len(wrong))))
    return 0


if __name__ == "__main__":
    sys.exit(main())

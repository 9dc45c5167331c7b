"""tools/broadcast_eval.sh run on a build's fieldsearch (FIELDPOT_BUILD_DIR):
its refusals, and its table against the eval JSON it kept, summed here."""

import json
import math
import os
import re
import subprocess

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "broadcast_eval.sh")
BUILD = os.environ.get("FIELDPOT_BUILD_DIR", "")
KINDS = ["whole", "stadium", "zoomed", "zoomed-stadium", "wide", "close", "rolled"]
USAGE = ("usage: {0} BUILD_DIR OUT_DIR [--count N] [--seed S] [--rays N] [--jobs N] [--vps] [--estimated] [--margin M] "
         "[--max-seconds S]").format(SCRIPT)


def run(*args):
    return subprocess.run(["bash", SCRIPT, *args], capture_output=True, text=True)


@pytest.mark.parametrize("args,message", [
    ([], USAGE),
    (["BUILD"], USAGE),
    (["BUILD", "OUT", "--count"], SCRIPT + ": --count needs a whole number, got ''"),
    (["BUILD", "OUT", "--seed", "-4"], SCRIPT + ": --seed needs a whole number, got '-4'"),
    (["BUILD", "OUT", "--count", "0"], SCRIPT + ": --count and --jobs must be at least 1"),
    (["BUILD", "OUT", "--margin", "wide"], SCRIPT + ": --margin needs a number, got 'wide'"),
    (["BUILD", "OUT", "--fast"], SCRIPT + ": unknown option '--fast'"),
    (["/nonexistent", "OUT"], SCRIPT + ": no fieldsearch at /nonexistent/apps/fieldsearch (build the fieldsearch target first)"),
])
def test_refusals(tmp_path, args, message):
    args = [str(tmp_path / "frames") if a == "OUT" else (BUILD or "/nonexistent") if a == "BUILD" else a for a in args]
    result = run(*args)
    assert result.returncode == 2
    assert result.stderr.splitlines() == [message]
    assert not (tmp_path / "frames").exists()


def table(text, title):
    """Rows of the table after the line starting with title: kind -> cells."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(title))
    rows = {}
    for line in lines[start + 2:]:
        cells = line.split()
        if not cells or cells[0] not in KINDS + ["all"]:
            break
        rows[cells[0]] = cells[1:]
    return rows


@pytest.mark.skipif(not os.path.exists(os.path.join(BUILD, "apps", "fieldsearch")),
                    reason="FIELDPOT_BUILD_DIR names no build with apps/fieldsearch")
def test_table_counts_and_means(tmp_path):
    out = tmp_path / "frames"
    result = run(BUILD, str(out), "--count", "2", "--vps", "--estimated")
    assert result.returncode == 0, result.stderr
    for mode, title in (("homography", "fieldsearch build --homography --rays 200; eval --json against"),
                        ("vps", "fieldsearch build --homography --vp1 --vp2 (true points) --rays 200;"),
                        ("estimated", "fieldsearch build --homography --estimate-vps --rays 200;")):
        rows = table(result.stdout, title)
        assert list(rows) == KINDS + ["all"]
        totals = [0, 0, 0]
        for kind in KINDS:
            frames, built, refused = (int(c) for c in rows[kind][:3])
            statuses = [(out / mode / f"{kind}-{i:02d}.status").read_text().rstrip("\n").split("\t", 1)
                        for i in range(2)]
            assert frames == 2 and built == sum(rc == "0" for rc, _ in statuses) and built + refused == 2
            for i, (rc, line) in enumerate(statuses):
                record = out / mode / f"{kind}-{i:02d}.h5"
                assert record.exists() == (rc == "0")
                assert rc == "0" or (rc == "2" and line.startswith("fieldsearch: "))
            totals = [t + n for t, n in zip(totals, (frames, built, refused))]
            if built == 0:
                assert rows[kind][3:] == ["-", "-", "-"]
                continue
            records = json.loads((out / mode / f"eval-{kind}.json").read_text())["records"]
            assert len(records) == built
            part = sum(r["iouPart"] for r in records) / built
            whole = sum(r["iouWhole"] for r in records) / built
            errors = sorted(math.inf if r["projectionError"] is None else r["projectionError"] for r in records)
            median = errors[built // 2] if built % 2 else (errors[built // 2 - 1] + errors[built // 2]) / 2
            assert rows[kind][3:6] == ["%.4f" % part, "%.4f" % whole, "%.3f" % median]
        assert [int(c) for c in rows["all"]] == totals
        assert totals[1] > 0, "some frame was built, so the means were checked"
    # Refusal reasons are grouped with their numbers as N, the option names kept.
    for line in result.stdout.splitlines():
        if re.match(r"\s+\d+ x \[", line):
            assert not re.search(r"(?<![A-Za-z])\d", line.split("]", 1)[1])

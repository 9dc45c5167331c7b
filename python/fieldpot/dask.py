"""A batch of records over a Dask cluster: `fieldsearch batch run|eval` with
the work spread over a distributed.Client's workers (docs/scale.md).

    from distributed import Client
    import fieldpot.dask
    with Client("scheduler:8786") as client:
        lines = fieldpot.dask.map_batch(client, "records.jsonl", "run", results="found.jsonl")

The manifest and the results file are those of fieldsearch batch: a results
file that map_batch began is resumed by it or by fieldsearch batch, and
fieldsearch merge reads it.
"""

import fcntl
import json
import math
import os

import numpy as np
from distributed import as_completed

from ._fieldpot import Weights, evaluate_record, evaluation_problem, load_record, search

COMMANDS = ("run", "eval")


def _plain(value):
    """JSON's values for a result: numpy arrays and numbers as lists and
    Python numbers, infinities and NaN as null (as fieldsearch writes them)."""
    if isinstance(value, dict):
        return {key: _plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(item) for item in value]
    if isinstance(value, np.ndarray):
        return _plain(value.tolist())
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def _record_path(text, line_number):
    """The record path of a manifest line, as given; ValueError naming the
    problem as fieldsearch batch does."""
    if not text.strip():
        raise ValueError(f"manifest line {line_number}: empty")
    try:
        value = json.loads(text)
    except json.JSONDecodeError as e:
        raise ValueError(f"manifest line {line_number}: not valid JSON: {e.msg}, column {e.colno}") from None
    if isinstance(value, str):
        if not value:
            raise ValueError('expected a record path, got ""')
        return value
    if not isinstance(value, dict):
        raise ValueError('expected a record path or a JSON object with "record"')
    for key in value:
        if key != "record":
            raise ValueError(f'unknown key "{key}"')
    if "record" not in value:
        raise ValueError('"record": missing (the record file)')
    if not isinstance(value["record"], str) or not value["record"]:
        raise ValueError('"record": expected a path, a non-empty string')
    return value["record"]


def _named_record(text):
    """The record a line names, for its result line: null when it names none."""
    try:
        value = json.loads(text)
    except json.JSONDecodeError:
        return None
    if isinstance(value, str):
        return value
    if isinstance(value, dict) and isinstance(value.get("record"), str):
        return value["record"]
    return None


def work_chunk(command, items, base, weights_json=None):
    """Result lines of manifest items [(index, line text), ...]: what a task
    of map_batch does on a worker. An item's failure is its error line."""
    weights = Weights.from_json(weights_json) if weights_json is not None else None
    lines = []
    for index, text in items:
        line = {"index": index, "record": _named_record(text)}
        try:
            given = _record_path(text, index + 1)
            path = given if os.path.isabs(given) else os.path.normpath(os.path.join(base, given))
            record = load_record(path)
            if command == "run":
                line["result"] = _plain(search(record, weights))
            else:
                problem = evaluation_problem(record)
                if problem is not None:
                    raise ValueError(f"{path}: cannot evaluate: {problem}")
                line["result"] = _plain({"record": given, **evaluate_record(record, weights)})
        except MemoryError:
            line["error"] = "out of memory"
        except Exception as e:  # noqa: BLE001 -- one item's failure never stops the batch
            line["error"] = str(e)
        lines.append(line)
    return lines


def _read_results(path, data):
    """The complete lines of a results file's bytes by index, and the length
    of its complete part (a torn last line, from a killed writer, is not)."""
    lines, complete, number = {}, 0, 0
    while complete < len(data):
        end = data.find(b"\n", complete)
        if end < 0:
            break
        number += 1
        try:
            line = json.loads(data[complete:end])
        except ValueError:
            raise ValueError(f"{path}: line {number}: not a result line") from None
        index = line.get("index") if isinstance(line, dict) else None
        if not isinstance(index, int) or index < 0 or ("result" not in line and "error" not in line):
            raise ValueError(f"{path}: line {number}: not a result line")
        if index in lines:
            raise ValueError(f"{path}: line {number}: item {index} again")
        lines[index] = line
        complete = end + 1
    return lines, complete


def _open_results(path):
    """The results file, created when missing, under the exclusive flock that
    fieldsearch batch takes too: one writer a file."""
    out = open(path, "a+b")
    try:
        fcntl.flock(out, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        out.close()
        raise OSError(f"{path}: another batch is writing it (the file is locked)") from None
    return out


def map_batch(client, manifest, command="run", *, results=None, chunk=16, weights=None, retries=2):
    """Runs `command` ("run" or "eval") on every record of `manifest` over the
    workers of the distributed.Client `client`, one task a chunk of `chunk`
    consecutive items, and returns the result lines in manifest order.

    Each line is what fieldsearch batch writes: {"index": i, "record": path,
    "result": {...}} with the result as search() (run --json) or
    evaluate_record() (an eval --json record entry) gives it, arrays as lists,
    or {"index": i, "record": path, "error": message}. The manifest holds a
    record path a line (a JSON string, or {"record": path}); relative paths are
    from its folder, which the workers must see at the same path.

    results: a results file. Items with a complete line in it are not worked
    again (a torn last line is cut away and its item redone), and each
    chunk's lines are appended as the chunk finishes, so a batch broken off
    resumes where it stopped. weights: a Weights (default the field weights).
    retries: how often Dask runs a chunk again whose worker died.
    """
    if command not in COMMANDS:
        raise ValueError(f"command: expected run or eval, got {command!r}")
    if not isinstance(chunk, int) or chunk < 1:
        raise ValueError(f"chunk: expected a whole number of items, at least 1, got {chunk!r}")
    manifest = os.fspath(manifest)
    try:
        with open(manifest, encoding="utf-8") as f:
            texts = f.read().splitlines()
    except OSError as e:
        raise OSError(f"{manifest}: cannot read the manifest: {e.strerror}") from None
    if not texts:
        raise ValueError(f"{manifest}: the manifest is empty")
    out = _open_results(results) if results is not None else None
    try:
        done, complete = ({}, 0)
        if out is not None:
            out.seek(0)
            done, complete = _read_results(results, out.read())
        foreign = [index for index in done if index >= len(texts)]
        if foreign:
            raise ValueError(
                f"{results}: holds item {min(foreign)}, which is not among the {len(texts)} items of {manifest}"
            )
        if out is not None:
            out.truncate(complete)
        base = os.path.dirname(os.path.abspath(manifest))
        todo = [(index, text) for index, text in enumerate(texts) if index not in done]
        weights_json = weights.to_json() if weights is not None else None
        futures = [
            client.submit(work_chunk, command, todo[at : at + chunk], base, weights_json, retries=retries, pure=False)
            for at in range(0, len(todo), chunk)
        ]
        lines = dict(done)
        for future in as_completed(futures):
            for line in future.result():
                lines[line["index"]] = line
                if out is not None:
                    out.write((json.dumps(line, sort_keys=True, separators=(",", ":")) + "\n").encode())
            if out is not None:
                out.flush()
    finally:
        if out is not None:
            out.close()
    return [lines[index] for index in range(len(texts))]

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

import json
import os

from distributed import as_completed

from ._fieldpot import DEFAULT_MAX_MEMORY_GB, BatchResults, Weights, batch_item_line, read_manifest_lines

COMMANDS = ("run", "eval")


def work_chunk(command, items, base, weights_json=None, max_memory_gb=DEFAULT_MAX_MEMORY_GB):
    """Result lines of manifest items [(index, line text), ...]: what a task
    of map_batch does on a worker, each item as fieldsearch batch works it
    (batch_item_line). An item's failure is its error line."""
    weights = Weights.from_json(weights_json) if weights_json is not None else None
    return [json.loads(batch_item_line(command, index, text, base, weights, max_memory_gb)) for index, text in items]


def map_batch(client, manifest, command="run", *, results=None, chunk=16, weights=None, retries=2,
              retry_failed=False, max_memory_gb=DEFAULT_MAX_MEMORY_GB):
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
    resumes where it stopped; retry_failed: its error lines are dropped first
    and their items worked again (fieldsearch batch --retry-failed). weights: a
    Weights (default the field weights). max_memory_gb: a record that would
    need more memory fails in its line (fieldsearch batch --max-memory).
    retries: how often Dask runs a chunk again whose worker died.

    The manifest, each item's work and the results file are fieldsearch
    batch's own (batch/, through fieldpot._fieldpot); this module only cuts
    the work into chunks and submits them.
    """
    if command not in COMMANDS:
        raise ValueError(f"command: expected run or eval, got {command!r}")
    if not isinstance(chunk, int) or chunk < 1:
        raise ValueError(f"chunk: expected a whole number of items, at least 1, got {chunk!r}")
    manifest = os.fspath(manifest)
    texts = read_manifest_lines(manifest)
    out = BatchResults(results, manifest, len(texts), retry_failed) if results is not None else None
    try:
        lines = {index: json.loads(text) for index, text in out.lines().items()} if out is not None else {}
        base = os.path.dirname(os.path.abspath(manifest))
        todo = [(index, text) for index, text in enumerate(texts) if index not in lines]
        weights_json = weights.to_json() if weights is not None else None
        futures = [
            client.submit(work_chunk, command, todo[at : at + chunk], base, weights_json, max_memory_gb,
                          retries=retries, pure=False)
            for at in range(0, len(todo), chunk)
        ]
        for future in as_completed(futures):
            for line in future.result():
                lines[line["index"]] = line
                if out is not None:
                    out.append(json.dumps(line))
    finally:
        if out is not None:
            out.close()
    return [lines[index] for index in range(len(texts))]

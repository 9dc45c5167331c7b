"""Evaluation of a set of records, as `fieldsearch eval --json` reports it."""

import os

from ._fieldpot import DEFAULT_MAX_MEMORY_GB, Record, _evaluate


def evaluate(records, weights=None, *, loss=False, max_nodes=0, max_seconds=0.0, max_memory_gb=DEFAULT_MAX_MEMORY_GB,
             refine=True):
    """Searches records whose truth is known and scores the found fields.

    records: Records or paths of record files (or a mix). Every record is
    checked before any is searched, so that a set with one unusable record
    fails at once (ValueError naming it), not after hours. weights, loss,
    max_nodes and max_seconds: as for search(), for each record.
    max_memory_gb: a record file that would need more memory than this is
    refused before it is loaded (MemoryError), as load_record refuses it.
    refine: fit each answer's homography to the record's labels, as
    `fieldsearch eval` does by default (False: --no-refine).

    Returns what `fieldsearch eval --json` prints: {"records": [...],
    "count": n, "mean": {...}, "median": {...}}, each record's entry as
    evaluate_record returns it with "record": its path, or its place in
    `records` when it was given as a Record. iouPart and iouWhole are 0 .. 1,
    projectionError metres (inf where the found layout has no homography).
    """
    items = []
    for place, item in enumerate(records):
        if isinstance(item, Record):
            items.append((str(place), item))
        elif isinstance(item, (str, os.PathLike)):
            items.append((os.fspath(item), None))
        else:
            raise ValueError(f"records: entry {place} is neither a Record nor a path: {item!r}")
    # The library checks every record, then searches each (paths loaded
    # twice, as fieldsearch does: a set may not fit in memory at once).
    result = _evaluate(items, weights, loss=loss, max_nodes=max_nodes, max_seconds=max_seconds,
                       max_memory_gb=max_memory_gb, refine=refine)
    for (name, record), entry in zip(items, result["records"]):
        if record is not None:
            entry["record"] = int(name)
    return result

"""Evaluation of a set of records, as `fieldsearch eval --json` reports it."""

import os

from ._fieldpot import Record, evaluate_record, evaluation_problem, load_record, summarise_metrics


def evaluate(records, weights=None, *, loss=False, max_nodes=0, max_seconds=0.0):
    """Searches records whose truth is known and scores the found fields.

    records: Records or paths of record files (or a mix). Every record is
    checked before any is searched, so that a set with one unusable record
    fails at once (ValueError naming it), not after hours. weights, loss,
    max_nodes and max_seconds: as for search(), for each record.

    Returns what `fieldsearch eval --json` prints: {"records": [...],
    "count": n, "mean": {...}, "median": {...}}, each record's entry as
    evaluate_record returns it with "record": its path, or its place in
    `records` when it was given as a Record. iouPart and iouWhole are 0 .. 1,
    projectionError metres (inf where the found layout has no homography).
    """
    records = list(records)
    named = []
    for place, item in enumerate(records):
        if isinstance(item, Record):
            named.append((place, item))
        elif isinstance(item, (str, os.PathLike)):
            named.append((os.fspath(item), None))
        else:
            raise ValueError(f"records: entry {place} is neither a Record nor a path: {item!r}")
    # Paths are loaded twice, as fieldsearch does, rather than kept: a set of
    # records may not fit in memory at once.
    for name, record in named:
        problem = evaluation_problem(record if record is not None else load_record(name))
        if problem is not None:
            raise ValueError(f"{name}: cannot evaluate: {problem}")
    entries = []
    for name, record in named:
        entry = {"record": name}
        entry.update(
            evaluate_record(
                record if record is not None else load_record(name),
                weights,
                loss=loss,
                max_nodes=max_nodes,
                max_seconds=max_seconds,
            )
        )
        entries.append(entry)
    summary = summarise_metrics(entries)
    return {"records": entries, "count": len(entries), "mean": summary["mean"], "median": summary["median"]}

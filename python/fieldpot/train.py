"""Training the weights from records whose truth is known, as `fieldsearch
train` does."""

import os

from ._fieldpot import _TRAINING_DEFAULTS, Record, _train, load_record

_DEFAULTS = _TRAINING_DEFAULTS


def train(records, *, C=None, folds=None, C_grid=None, threads=_DEFAULTS["threads"], epsilon=_DEFAULTS["epsilon"],
          progress=None):
    """Learns the weights from records with a true layout, as fieldsearch train.

    records: Records or paths of record files (or a mix), in the order the
    folds take them. A structured SVM (docs/learning.md) learns the 24
    weights; its C is given (default 1e4: the features are small fractions,
    so useful weights need a large C) or, with folds=K, chosen from C_grid
    (default 1e3, 1e4, 1e5, 1e6) by K-fold cross-validation: the C whose
    weights give the highest mean IoU_part over the validation records (the
    first of equal ones); the weights are then trained on all records with
    it. C and folds exclude each other; C_grid needs folds. threads: searches
    run at once (the weights do not depend on it); epsilon: stop when the
    risk is known to within this. The same records and arguments give the
    weights of fieldsearch train to the last bit.

    Returns a dict: "weights" (a Weights, without the loss), "C" (given or
    chosen), the final training's "iterations", "objective", "risk",
    "oracleCalls" (exact loss-augmented searches), "oracleSeconds" and
    "seconds" (wall time); and, with folds, "folds": one dict per C and fold,
    C by C in the grid's order then fold by fold (fold from 1), with "C",
    "fold", "trainCount", "validation" (the places in `records` validated),
    "metrics" (per validation record: iouPart, iouWhole 0 .. 1,
    projectionError metres), "mean" and "median" of them and the fold's
    training figures as above; "candidates": per C, its "mean" and "median"
    over all validation records. Without folds both lists are empty.

    progress: called after each iteration of the solver with a dict of "C",
    "fold" (0 for the final training on all records), "iteration",
    "objective", "risk", "gap" and "oracleCalls". Training runs without the
    GIL; Ctrl-C stops it with KeyboardInterrupt.

    Every record is checked before any training, so that a set with one
    unusable record fails at once: ValueError "<name>: cannot train: ..." or
    "<name>: cannot validate: ..." (name: the path, or the place in
    `records`); ValueError with the library's message for no records, folds
    below 2 or above the record count, a C, grid entry or epsilon that is not
    finite and positive; OSError for a record file that cannot be read.
    """
    loaded, names = [], []
    for place, item in enumerate(records):
        if isinstance(item, Record):
            loaded.append(item)
            names.append(str(place))
        elif isinstance(item, (str, os.PathLike)):
            loaded.append(load_record(item))
            names.append(os.fspath(item))
        else:
            raise ValueError(f"records: entry {place} is neither a Record nor a path: {item!r}")
    if C_grid is not None:
        C_grid = [float(c) for c in C_grid]
    return _train(loaded, names, C=C, folds=folds, C_grid=C_grid, threads=threads, epsilon=epsilon,
                  progress=progress)

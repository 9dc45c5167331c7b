"""fieldpot: where a football field lies in a frame, from numpy.

A frame's segmentation (a label image) becomes a record; the search finds the
layout of the field in it, exactly, by best-first branch and bound over sets
of layouts, and gives the homography from the field's plane to the image::

    import fieldpot
    record = fieldpot.frame_record(labels, frame=rgb)   # labels: uint8 (h, w)
    found = fieldpot.search(record)                     # as `fieldsearch run --json`
    found["homography"]                                 # 3 x 3, metres to pixels
    picture = fieldpot.top_view(found["record"], found["layout"])  # uint8 (h, w, 3)

Ray positions are 1-based: with n rays per vanishing point a record's tables
are n x n cells, and the layout (t, b, l, r) covers cell rows t .. b - 1 and
columns l .. r - 1; top and bottom are rays of the first vanishing point
(along the field's length), left and right of the second. A tblr vector (a
set of layouts) holds the first and last position of each of the four
intervals; a layout is (t, t, b, b, l, l, r, r). The field's plane is in
metres: x along the 105 m length, y across the 68 m width, origin at a corner.

Errors of the library come as ValueError (bad input), OSError (files) or
MemoryError, with the library's message. DEFAULT_MAX_MEMORY_GB (4.0, as
fieldsearch's --max-memory) is the memory in GB that a record file may need
before load_record, evaluate and fieldpot.dask refuse it.
"""

from ._fieldpot import (
    CUBE_NAMES,
    DEFAULT_MAX_MEMORY_GB,
    TABLE_NAMES,
    Record,
    Weights,
    bound,
    draw_search,
    evaluate_record,
    camera_of_homography,
    estimate_vanishing_points,
    evaluation_problem,
    frame_record,
    labels_of_masks,
    load_record,
    make_record,
    potentials,
    scene_record,
    search,
    summarise_metrics,
    top_view,
    write_record,
)
from .evaluate import evaluate
from .train import train

__all__ = [
    "CUBE_NAMES",
    "DEFAULT_MAX_MEMORY_GB",
    "TABLE_NAMES",
    "Record",
    "Weights",
    "bound",
    "draw_search",
    "evaluate",
    "estimate_vanishing_points",
    "evaluate_record",
    "camera_of_homography",
    "evaluation_problem",
    "frame_record",
    "labels_of_masks",
    "load_record",
    "make_record",
    "potentials",
    "scene_record",
    "search",
    "summarise_metrics",
    "top_view",
    "train",
    "write_record",
]

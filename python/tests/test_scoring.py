"""Potentials, loss and bound of one set of layouts, against sums of the
tables computed here."""

import itertools

import numpy as np
import pytest

import fieldpot
from conftest import affine_arrays


def cells(record, name, rows, cols):
    """The cells of the rectangle between ray positions rows = (t, b) and
    cols = (l, r): cell rows t .. b - 1, columns l .. r - 1."""
    return int(record.table(name)[rows[0]: rows[1], cols[0]: cols[1]].sum())


LAYOUTS = [(8, 30, 5, 36), (2, 39, 2, 39), (10, 20, 12, 25), (19, 21, 3, 38)]


@pytest.mark.parametrize("t, b, l, r", LAYOUTS)
def test_a_layouts_grass_potential_and_loss_are_its_rectangles_shares(affine, t, b, l, r):
    p = fieldpot.potentials(affine, [t, t, b, b, l, l, r, r])
    TG, TN = affine.table("grass").sum(), affine.table("non_grass").sum()
    g, n = cells(affine, "grass", (t, b), (l, r)), cells(affine, "non_grass", (t, b), (l, r))
    np.testing.assert_allclose(p["grass"], [g / TG, (TN - n) / TN, (TG - g) / TG, n / TN], rtol=1e-15)
    TF, TNF = affine.table("field").sum(), affine.table("non_field").sum()
    f, nf = cells(affine, "field", (t, b), (l, r)), cells(affine, "non_field", (t, b), (l, r))
    assert p["loss"] == pytest.approx(2 - f / TF - (TNF - nf) / TNF, rel=1e-15)


def test_a_sets_grass_bounds_are_the_outer_and_inner_rectangles(affine):
    tblr = [6, 9, 28, 31, 4, 7, 34, 37]
    TG = affine.table("grass").sum()
    outer = cells(affine, "grass", (6, 31), (4, 37))
    inner = cells(affine, "grass", (9, 28), (7, 34))
    up = fieldpot.Weights.field()
    up.grass = [1, 1, 1, 1]
    down = fieldpot.Weights.field()
    down.grass = [-1, -1, -1, -1]
    assert fieldpot.potentials(affine, tblr, up)["grass"][0] == outer / TG
    assert fieldpot.potentials(affine, tblr, down)["grass"][0] == inner / TG
    assert fieldpot.potentials(affine, tblr, up)["grass"][2] == (TG - inner) / TG


def test_the_bound_is_the_weighted_sum_and_covers_every_layout_of_the_set(affine):
    w = fieldpot.Weights.field()
    w.loss = True
    tblr = [7, 9, 29, 31, 4, 6, 35, 37]
    p = fieldpot.potentials(affine, tblr, w)
    weighted = (w.grass @ p["grass"] + w.ver_lines @ p["ver_lines"] + w.hor_lines @ p["hor_lines"]
                + w.ellipsis @ p["ellipsis"] + p["loss"])
    bound = fieldpot.bound(affine, tblr, w)
    assert bound == pytest.approx(weighted, rel=1e-12)
    scores = [fieldpot.bound(affine, [t, t, b, b, l, l, r, r], w)
              for t, b, l, r in itertools.product(range(7, 10), range(29, 32), range(4, 7), range(35, 38))]
    assert max(scores) <= bound


def test_best_first_finds_what_scoring_every_layout_finds():
    arrays = affine_arrays(n=24, s=4, truth=(5, 18, 4, 21))
    arrays["initial_tblr"] = np.array([2, 12, 12, 23, 2, 12, 12, 23])
    n = 24
    tblr = arrays["initial_tblr"]
    for name, c in [("hor_ray_pos", [13.84, 24.84, 43.16, 54.16]),
                    ("ver_ray_pos", [5.5, 16.5, 52.5, 88.5, 99.5]),
                    ("hor_ray_pos_ellipsis", [24.85, 27.53, 40.47, 43.15]),
                    ("ver_ray_pos_ellipsis", [17.47, 20.15, 43.35, 46.03, 58.97, 61.65, 84.85, 87.53])]:
        a, L = (0, 68) if name[0] == "h" else (4, 105)
        p, q = np.ogrid[tblr[a]: tblr[a + 1] + 1, tblr[a + 2]: tblr[a + 3] + 1]
        arrays[name] = np.floor(p[..., None] + (q - p)[..., None] * np.array(c) / L + 0.5).astype(np.int64)
    assert n == arrays["grass"].shape[0]
    record = fieldpot.make_record(**arrays)
    w = fieldpot.Weights.field()
    w.hor_lines = np.linspace(0.5, 1.5, 10)
    best = fieldpot.search(record, w)
    every = fieldpot.search(record, w, exhaustive=True)
    assert best["exact"] and every["exact"]
    assert best["score"] == pytest.approx(every["score"], rel=1e-12)
    assert best["score"] == fieldpot.bound(record, best["layout"], w)
    np.testing.assert_array_equal(best["layout"], every["layout"])

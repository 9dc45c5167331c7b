"""Weights: the JSON schema of weights files, dicts, and fieldsearch --weights."""

import json

import numpy as np
import pytest

import fieldpot
from conftest import fieldsearch_json

FIELD = {
    "grass": [0.5, 0.5, -0.5, -0.5],
    "verLines": [1.0] * 7,
    "horLines": [1.0] * 10,
    "ellipsis": [1.0] * 3,
    "loss": False,
}


def odd_weights():
    """Weights that no default gives, each entry different, some not short in
    decimal."""
    return fieldpot.Weights.from_dict({
        "grass": [0.1, 2 / 3, -1e-300, -7.5],
        "verLines": np.linspace(0.3, 1.1, 7),
        "horLines": np.arange(10) / 7 + 0.01,
        "ellipsis": np.array([1, 2, 3], np.int32),
        "loss": True,
    })


def test_field_weights_are_fieldsearchs_as_a_dict():
    assert fieldpot.Weights.field().to_dict() == FIELD
    assert fieldpot.Weights().to_dict() == {**{k: [0.0] * len(v) for k, v in FIELD.items() if k != "loss"},
                                            "loss": False}


def test_dict_json_and_file_round_trips_keep_every_bit(tmp_path):
    w = odd_weights()
    assert fieldpot.Weights.from_dict(w.to_dict()) == w
    assert fieldpot.Weights.from_json(w.to_json()) == w
    assert json.loads(w.to_json()) == w.to_dict()
    w.write(tmp_path / "w.json")
    assert fieldpot.Weights.read(str(tmp_path / "w.json")) == w
    np.testing.assert_array_equal(w.ver_lines, np.linspace(0.3, 1.1, 7))
    assert w.loss is True


def test_a_file_written_here_steers_fieldsearch_as_it_steers_search(tmp_path, scene_file, scene):
    w = odd_weights()
    w.write(tmp_path / "w.json")
    theirs = fieldsearch_json("run", scene_file, "--weights", tmp_path / "w.json")
    ours = fieldpot.search(scene, w)
    assert list(ours["layout"]) == theirs["layout"]
    assert ours["score"] == theirs["score"]


def test_vectors_are_copies_and_assignment_checks_the_length():
    w = fieldpot.Weights.field()
    w.grass[0] = 5  # a copy: the weights stay
    assert w.grass[0] == 0.5
    w.grass = [2, 1, -1, -1]
    assert list(w.grass) == [2, 1, -1, -1]
    with pytest.raises(ValueError, match=r"^grass: expected 4 weights, got 3$"):
        w.grass = [1, 2, 3]
    with pytest.raises(ValueError, match=r"^ellipsis: entry 1 is not a finite number$"):
        w.ellipsis = [1, np.nan, 1]


@pytest.mark.parametrize("change, message", [
    ({"grass": [1, 1, 1]}, "weights: grass: expected 4 weights, got 3"),
    ({"colour": [1]}, 'weights: unknown key "colour"'),
    ({"loss": 1}, "weights: loss: expected true or false"),
    ({"ellipsis": [1, "a", 1]}, "weights: ellipsis: entry 2 is not a number"),
])
def test_bad_dicts_are_refused_with_the_files_words(change, message):
    with pytest.raises(ValueError) as error:
        fieldpot.Weights.from_dict({**FIELD, **change})
    assert str(error.value) == message


def test_a_missing_vector_and_a_missing_file():
    missing = dict(FIELD)
    del missing["horLines"]
    with pytest.raises(ValueError, match=r"^weights: horLines: missing$"):
        fieldpot.Weights.from_dict(missing)
    with pytest.raises(OSError, match=r"^/nonexistent/w.json: cannot open: No such file or directory$"):
        fieldpot.Weights.read("/nonexistent/w.json")
    with pytest.raises(OSError, match=r"^/nonexistent/w.json: cannot write"):
        fieldpot.Weights.field().write("/nonexistent/w.json")

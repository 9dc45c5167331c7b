"""docs/python.md's example runs and prints what the page says."""

import contextlib
import io
import os
import re

import numpy as np

DOC = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")


def test_the_walk_from_a_label_image_to_a_top_view():
    text = open(DOC).read()
    code = re.search(r"```python\n(.*?)```", text, re.S).group(1)
    printed = io.StringIO()
    scope = {}
    with contextlib.redirect_stdout(printed):
        exec(compile(code, "docs/python.md", "exec"), scope)
    shown = re.search(r"It prints `([^`]*)`", text).group(1)
    assert printed.getvalue() == shown + "\n"
    view = scope["view"]
    assert view.dtype == np.uint8 and view.shape == (625, 921, 3)


def test_every_function_class_and_method_has_its_docstring():
    import fieldpot

    assert "ray" in fieldpot.__doc__
    missing = []
    for name in fieldpot.__all__:
        thing = getattr(fieldpot, name)
        if isinstance(thing, (tuple, str, float)):  # constants: documented in the package docstring
            continue
        if len((thing.__doc__ or "").strip().splitlines()) < 2 and name != "Weights":
            missing.append(name)
        if isinstance(thing, type):
            for member, value in vars(thing).items():
                # Records have no constructor: load_record, make_record, ... make them.
                if not member.startswith("_") or (member == "__init__" and name != "Record"):
                    doc = getattr(value, "__doc__", None) or ""
                    # pybind11 puts the signature first; the text follows it.
                    if len(doc.strip().splitlines()) < 2 and not isinstance(value, property):
                        missing.append(f"{name}.{member}")
                    if isinstance(value, property) and not (value.__doc__ or "").strip():
                        missing.append(f"{name}.{member}")
    assert missing == []


def test_help_on_search_explains_arguments_units_and_ray_positions():
    import fieldpot

    doc = fieldpot.search.__doc__
    for words in ["max_nodes", "max_seconds", "loss", "metres", "pixels", "1-based", "cell rows t .. b - 1",
                  "GIL"]:
        assert words in doc, words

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

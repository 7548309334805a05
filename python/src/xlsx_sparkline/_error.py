"""The one exception of the package."""

from __future__ import annotations

import os
from typing import Any, Optional, Tuple, Union

WorkbookPath = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]


class Error(Exception):
    """A failure of the tool, or of running it.

    ``text`` is exactly the line the command line prints for the same failure (``str(error)``
    is that line too), or, when the tool could not run or ended otherwise than it ever does,
    a line that says so. ``workbook`` is the path of the workbook the call concerns as it was
    given, or None for a workbook given as bytes or a file object. An Error pickles, so that
    a worker process can send it back whole.
    """

    text: str
    workbook: Optional[WorkbookPath]

    def __init__(self, text: str, workbook: Optional[WorkbookPath] = None) -> None:
        super().__init__(text)
        self.text = text
        self.workbook = workbook

    def __str__(self) -> str:
        return self.text

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.text!r}, workbook={self.workbook!r})"

    def __reduce__(self) -> Tuple[Any, ...]:
        return type(self), (self.text, self.workbook)

"""Sparkline groups in .xlsx workbooks: add one, list them, and put back the groups that other
libraries dropped.

    add(workbook, sheet, targets, ranges)   one group of line sparklines, saved in place
    list_groups(workbook)                   the sheets and their groups, as --list --json has them
    copy_groups(template, workbook)         the template's groups the workbook lacks, copied back

A workbook is a path (str or path-like) or, in memory, bytes or a binary file object. Every
failure raises Error, whose text is the command line's line. Each call runs the xlsx-sparkline
executable the package carries, in a process of its own, so calls from many threads at once
are safe; `python -m xlsx_sparkline` is that command line.
"""

from ._api import add, copy_groups, list_groups
from ._error import Error

__all__ = ["Error", "add", "copy_groups", "list_groups"]
__version__ = "0.1.0"

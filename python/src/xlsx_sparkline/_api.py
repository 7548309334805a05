"""add, list_groups and copy_groups: the command line's three forms, on workbooks given as
paths or in memory."""

from __future__ import annotations

import contextlib
import os
import shutil
import tempfile
from typing import IO, Any, Dict, Iterator, Optional, Sequence, Tuple, Union, cast, overload

from . import _tool
from ._error import Error, WorkbookPath

InMemory = Union[bytes, bytearray, memoryview, IO[bytes]]
Workbook = Union[WorkbookPath, InMemory]
Cells = Union[str, Sequence[str]]

# The file name extensions the tool writes, each with its own content type.
SUFFIXES = (".xlsx", ".xlsm", ".xltx", ".xltm", ".xlam")


@overload
def add(workbook: WorkbookPath, sheet: str, targets: Cells, ranges: Cells, *,
        suffix: Optional[str] = None) -> None: ...
@overload
def add(workbook: InMemory, sheet: str, targets: Cells, ranges: Cells, *,
        suffix: Optional[str] = None) -> bytes: ...


def add(workbook: Workbook, sheet: str, targets: Cells, ranges: Cells, *,
        suffix: Optional[str] = None) -> Optional[bytes]:
    """Adds one group of line sparklines to the worksheet ``sheet``: the i-th target cell gets
    a sparkline of the i-th source range.

    ``targets`` and ``ranges`` are sequences of str, or one str cut at its commas as the
    command line cuts it; an item holding a comma raises ValueError. A workbook given as a
    path is saved in place and None returned; given as bytes or a binary file object (read
    from where it stands), the resulting workbook is returned as bytes. ``suffix`` is the
    file type of a workbook in memory (".xlsx", the default, or ".xlsm", ".xltx", ".xltm",
    ".xlam"); a file object's own name gives it where it has one. Raises Error.
    """
    arguments = [sheet, _joined("targets", targets), _joined("ranges", ranges)]
    path = _path(workbook)
    if path is not None:
        _tool.run([path, *arguments], cast(WorkbookPath, workbook))
        return None
    with _private_folder() as folder:
        path = _write(folder, "workbook", workbook, suffix)
        _tool.run([path, *arguments], None)
        return _read(path)


def list_groups(workbook: Workbook, *, suffix: Optional[str] = None) -> Dict[str, Any]:
    """The sheets of the workbook and the sparkline groups of each worksheet: the document of
    ``xlsx-sparkline --list --json`` as Python objects. The workbook is only read. For a
    workbook in memory, the document's "workbook" is None. Raises Error."""
    path = _path(workbook)
    if path is not None:
        return _listing(path, cast(WorkbookPath, workbook))
    with _private_folder() as folder:
        document = _listing(_write(folder, "workbook", workbook, suffix), None)
    document["workbook"] = None
    return document


def _listing(path: Union[str, bytes], workbook: Optional[WorkbookPath]) -> Dict[str, Any]:
    try:
        document: Dict[str, Any] = _tool.run_listing(["--list", "--json", path], workbook)
        return document
    except Error as error:
        if "\ufffd" not in error.text:
            raise
        # JSON spells a path's bytes that are not UTF-8 as U+FFFD; --list prints the line as
        # it is (and nothing else, should the workbook have been mended meanwhile).
        _tool.output(["--list", path], workbook)
        raise


@overload
def copy_groups(template: Workbook, workbook: WorkbookPath, *,
                suffix: Optional[str] = None) -> bool: ...
@overload
def copy_groups(template: Workbook, workbook: InMemory, *,
                suffix: Optional[str] = None) -> bytes: ...


def copy_groups(template: Workbook, workbook: Workbook, *,
                suffix: Optional[str] = None) -> Union[bool, bytes]:
    """Puts back the sparklines another program dropped: every group that a worksheet of
    ``template`` holds and the worksheet of the same name in ``workbook`` lacks is copied
    there with its look, in one save. The template is only read.

    For a workbook given as a path, returns whether it was written (False when nothing was
    missing). For a workbook in memory (``suffix`` as for add), returns the resulting bytes,
    the same bytes when nothing was missing. Raises Error, with the workbook's path.
    """
    template_path, path = _path(template), _path(workbook)
    if template_path is not None and path is not None:
        return _copy_into_file(template_path, path, cast(WorkbookPath, workbook))
    with _private_folder() as folder:
        if template_path is None:
            template_path = _write(folder, "template", template, None)
        if path is not None:
            return _copy_into_file(template_path, path, cast(WorkbookPath, workbook))
        path = _write(folder, "workbook", workbook, suffix)
        _tool.run(["--copy", template_path, path], None)
        return _read(path)


def _copy_into_file(template: Union[str, bytes], path: Union[str, bytes], workbook: WorkbookPath) -> bool:
    before = _identity(path)
    _tool.run(["--copy", template, path], workbook)
    return _identity(path) != before


def _path(workbook: Workbook) -> Optional[Union[str, bytes]]:
    """The path of a workbook given as one, or None for a workbook in memory."""
    if isinstance(workbook, (str, os.PathLike)):
        return os.fspath(workbook)
    if isinstance(workbook, (bytes, bytearray, memoryview)) or hasattr(workbook, "read"):
        return None
    raise TypeError(f"a workbook is a path (str or path-like), bytes or a binary file object, "
                    f"not {type(workbook).__name__}")


def _joined(name: str, cells: Cells) -> str:
    """The command line's argument for a list of cells or ranges."""
    if isinstance(cells, str):
        return cells
    if isinstance(cells, (bytes, bytearray, memoryview)):
        raise TypeError(f"{name} are str or a sequence of str, not {type(cells).__name__}")
    items = list(cells)
    if not items:
        raise ValueError(f"{name} is empty")
    for item in items:
        if not isinstance(item, str):
            raise TypeError(f"{name} holds {item!r}, which is not a str")
        if "," in item:
            raise ValueError(f"{name} holds {item!r}: the command line would cut it in two at its comma")
    return ",".join(items)


@contextlib.contextmanager
def _private_folder() -> Iterator[str]:
    """A folder only this process's user may enter, removed with all it holds on the way out,
    whatever happens."""
    folder = tempfile.mkdtemp(prefix="xlsx-sparkline-")
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _write(folder: str, stem: str, workbook: Workbook, suffix: Optional[str]) -> str:
    """Writes a workbook in memory to a file of the folder; returns its path."""
    path = os.path.join(folder, stem + _suffix(workbook, suffix))
    if isinstance(workbook, (bytes, bytearray, memoryview)):
        data: Any = workbook
    else:
        data = cast(IO[bytes], workbook).read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("the workbook's file object is not binary: open it with 'rb'")
    with open(path, "xb") as f:
        f.write(data)
    return path


def _suffix(workbook: Workbook, suffix: Optional[str]) -> str:
    if suffix is None:
        name = getattr(workbook, "name", None)
        if isinstance(name, (str, bytes)):
            own = os.path.splitext(os.fsdecode(name))[1].lower()
            if own in SUFFIXES:
                return own
        return SUFFIXES[0]
    if suffix.lower() not in SUFFIXES:
        raise ValueError(f"suffix {suffix!r} is not one of {', '.join(SUFFIXES)}")
    return suffix.lower()


def _read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def _identity(path: Union[str, bytes]) -> Optional[Tuple[int, ...]]:
    """What changes when a file is written: a rename gives the name another inode, a write in
    place another size or modification time."""
    try:
        s = os.stat(path)
    except OSError:
        return None
    return s.st_dev, s.st_ino, s.st_size, s.st_mtime_ns, s.st_ctime_ns

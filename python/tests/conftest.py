"""What the package's tests share: the checkout's files, the executable the installed package
carries (run directly as the command line), and workbooks made from the example.

The tests run against the package installed from its wheel (scripts/test-python.sh installs
it into a virtual environment of its own), never against the source folder.
"""

import os
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import pytest

import xlsx_sparkline
from xlsx_sparkline import _tool

REPO = Path(__file__).resolve().parents[2]
DATA = REPO / "tests" / "data"
CORPUS = DATA / "corpus"
EXAMPLES = REPO / "examples"
SALES = EXAMPLES / "sales.xlsx"
# The example's group: one sparkline of each region's six months, in column H.
TARGETS = ["H2", "H3", "H4", "H5"]
RANGES = [f"sales!B{row}:G{row}" for row in range(2, 6)]

if not Path(xlsx_sparkline.__file__).resolve().is_relative_to(Path(sys.prefix).resolve()):
    raise SystemExit(f"xlsx_sparkline is imported from {xlsx_sparkline.__file__}, not from the "
                     f"environment {sys.prefix}: install the wheel (scripts/test-python.sh)")

TOOL = _tool.executable()


def cli(*arguments):
    """The command line itself: the same executable, run directly."""
    return subprocess.run([TOOL, *map(os.fspath, arguments)], capture_output=True, timeout=120)


def cli_line(*arguments):
    """The one line the command line prints for a failure (status 1, nothing on standard error)."""
    run = cli(*arguments)
    assert (run.returncode, run.stderr) == (1, b""), run
    assert run.stdout.endswith(b"\n"), run
    return run.stdout[:-1].decode("utf-8", "surrogateescape")


def listing_of(document):
    """A --list --json document without the workbook's name."""
    document = dict(document)
    del document["workbook"]
    return document


def drop_groups(source, target):
    """Loads and saves a workbook with openpyxl, which drops its sparkline groups."""
    import openpyxl

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(source)
    book.save(target)


@pytest.fixture
def sales(tmp_path):
    """A fresh copy of the example workbook, without sparklines."""
    path = tmp_path / "sales.xlsx"
    shutil.copyfile(SALES, path)
    return path


@pytest.fixture(scope="session")
def template(tmp_path_factory):
    """The example workbook with its group, made by the command line."""
    path = tmp_path_factory.mktemp("template") / "template.xlsx"
    shutil.copyfile(SALES, path)
    run = cli(path, "sales", ",".join(TARGETS), ",".join(RANGES))
    assert (run.returncode, run.stdout, run.stderr) == (0, b"", b""), run
    return path


@pytest.fixture(scope="session")
def dropped(template, tmp_path_factory):
    """The template as openpyxl saves it: its group gone."""
    path = tmp_path_factory.mktemp("dropped") / "report.xlsx"
    drop_groups(template, path)
    assert listing_of(xlsx_sparkline.list_groups(path))["sheets"][0]["groups"] == []
    return path

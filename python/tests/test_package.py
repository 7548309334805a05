"""The package as installed: its version, its wheel, `python -m xlsx_sparkline`, and an
install into a fresh virtual environment with nothing else in it."""

import importlib.metadata
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import xlsx_sparkline
from xlsx_sparkline import _tool

from conftest import REPO, SALES, cli

# The wheel scripts/test-python.sh installed.
WHEEL = os.environ.get("XLSX_SPARKLINE_WHEEL")
ARCH = os.uname().machine


@pytest.fixture(scope="module")
def wheel():
    assert WHEEL, "XLSX_SPARKLINE_WHEEL names the wheel under test (scripts/test-python.sh sets it)"
    return Path(WHEEL)


def test_the_version_is_the_tools():
    project = re.search(r"project\(xlsx-sparkline VERSION (\S+)", (REPO / "CMakeLists.txt").read_text())
    assert project, "no version in CMakeLists.txt"
    version = project.group(1)
    assert xlsx_sparkline.__version__ == importlib.metadata.version("xlsx_sparkline") == version
    first = cli("--version").stdout.decode().splitlines()[0]
    assert first == f"xlsx-sparkline {version}" or first.startswith(f"xlsx-sparkline {version} ")


def test_the_wheel_is_tagged_for_any_linux_of_its_architecture(wheel):
    assert wheel.name == (f"xlsx_sparkline-{xlsx_sparkline.__version__}-py3-none-manylinux_2_17_{ARCH}."
                          f"manylinux2014_{ARCH}.musllinux_1_1_{ARCH}.whl")
    with zipfile.ZipFile(wheel) as archive:
        info = archive.read(f"xlsx_sparkline-{xlsx_sparkline.__version__}.dist-info/WHEEL").decode()
        executable = archive.getinfo("xlsx_sparkline/bin/xlsx-sparkline")
        names = archive.namelist()
    assert "Root-Is-Purelib: false" in info.splitlines()
    assert sorted(line for line in info.splitlines() if line.startswith("Tag: ")) == [
        f"Tag: py3-none-manylinux2014_{ARCH}", f"Tag: py3-none-manylinux_2_17_{ARCH}",
        f"Tag: py3-none-musllinux_1_1_{ARCH}"]
    assert (executable.external_attr >> 16) & 0o777 == 0o755
    assert "xlsx_sparkline/py.typed" in names
    assert os.access(_tool.executable(), os.X_OK)


# What a caller's type checker sees of the API: the overloads' results, the Error's fields.
USAGE = """
import io, pathlib
from typing import Any, Dict
import xlsx_sparkline as x
added: None = x.add("b.xlsx", "s", "A1", "B1")
in_memory: bytes = x.add(b"PK", "s", ["A1"], ("B1",))
from_file: bytes = x.add(io.BytesIO(b""), "s", "A1", "B1", suffix=".xlsm")
written: bool = x.copy_groups(b"template", pathlib.Path("b.xlsx"))
copied: bytes = x.copy_groups("t.xlsx", bytearray(b"b"))
document: Dict[str, Any] = x.list_groups(memoryview(b"x"))
error = x.Error("text", "b.xlsx")
text: str = error.text
"""


def test_the_package_is_typed(tmp_path):
    """mypy --strict passes on the installed package, which it finds through its py.typed, and
    on a caller of each form; a wrong use fails."""
    (tmp_path / "usage.py").write_text(USAGE)
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import xlsx_sparkline as x\nwritten: bool = x.copy_groups('t.xlsx', b'bytes')\n")
    check = ["/usr/bin/python3", "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
             "--python-executable", sys.executable]
    for target in (["-p", "xlsx_sparkline"], [str(tmp_path / "usage.py")]):
        run = subprocess.run(check + target, capture_output=True, text=True, cwd=tmp_path)
        assert run.returncode == 0, run.stdout + run.stderr
    run = subprocess.run(check + [str(wrong)], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 1 and "wrong.py:2: error: Incompatible types" in run.stdout, run.stdout


@pytest.mark.parametrize("arguments", [
    [], ["--help"], ["--version"], ["--list"], ["--list", "--json", "{book}"], ["--list", "{book}"],
    ["{book}", "Data", "H2", "sales!B2:G2"], ["{book}", "sales", "H2,H3", "sales!B2:G2"],
    ["{book}", "sales", "H2", "sales!B2:G2"], ["--copy", "{book}", "{book}"], ["nothing.xlsx", "a", "b", "c"],
])
def test_python_m_is_the_command_line(tmp_path, arguments):
    """The same output, nothing on standard error, the same status, the same file."""
    runs = []
    for who in ("python", "tool"):
        book = tmp_path / f"{who}.xlsx"
        shutil.copyfile(SALES, book)
        command = [a.replace("{book}", str(book)) for a in arguments]
        if who == "python":
            run = subprocess.run([sys.executable, "-m", "xlsx_sparkline", *command], capture_output=True, cwd=tmp_path)
        else:
            run = subprocess.run([_tool.executable(), *command], capture_output=True, cwd=tmp_path)
        runs.append((run.returncode, run.stdout.replace(str(book).encode(), b"BOOK"), run.stderr, book.read_bytes()))
    assert runs[0] == runs[1]


def test_python_m_with_an_unusable_executable_says_so(tmp_path):
    """A copy of the package whose executable is gone: one line, status 1."""
    package = tmp_path / "xlsx_sparkline"
    shutil.copytree(Path(xlsx_sparkline.__file__).parent, package, ignore=shutil.ignore_patterns("bin"))
    run = subprocess.run([sys.executable, "-m", "xlsx_sparkline", "--version"], capture_output=True, text=True,
                         cwd=tmp_path, env={**os.environ, "PYTHONPATH": str(tmp_path)})
    missing = package / "bin" / "xlsx-sparkline"
    assert (run.returncode, run.stdout, run.stderr) == (
        1, f"cannot run xlsx-sparkline at {missing}: it is missing; reinstall the package xlsx_sparkline\n", "")


def test_the_wheel_installs_into_a_fresh_environment_with_nothing_else(wheel, tmp_path):
    """python3 -m venv v && v/bin/pip install WHEEL: no other package, no index; then the
    three calls and the command line run there."""
    venv = tmp_path / "v"
    subprocess.run(["/usr/bin/python3", "-m", "venv", str(venv)], check=True, capture_output=True)
    install = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-index", "--disable-pip-version-check",
                              str(wheel)], capture_output=True, text=True)
    assert install.returncode == 0, install
    book = tmp_path / "book.xlsx"
    shutil.copyfile(SALES, book)
    script = (
        "import sys, xlsx_sparkline as x\n"
        "try:\n    import openpyxl\nexcept ImportError:\n    pass\nelse:\n    sys.exit('openpyxl is there')\n"
        "book = sys.argv[1]\n"
        "x.add(book, 'sales', 'H2,H3', 'sales!B2:G2,sales!B3:G3')\n"
        "data = x.add(open(book, 'rb').read(), 'sales', 'H4', 'sales!B4:G4')\n"
        "print(len(x.list_groups(data)['sheets'][0]['groups']))\n"
        "try:\n    x.add(book, 'Data', 'H2', 'x')\nexcept x.Error as e:\n    print(e)\n")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", script, str(book)], capture_output=True, text=True)
    assert (run.returncode, run.stdout, run.stderr) == (0, "2\nsheet Data does not exist\n", "")
    run = subprocess.run([str(venv / "bin" / "python"), "-m", "xlsx_sparkline", "--list", str(book)],
                         capture_output=True, text=True)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout.splitlines()[:2] == ["sales", "  group 1: 2 sparklines (line)"]

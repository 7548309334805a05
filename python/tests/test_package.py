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

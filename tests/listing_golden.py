#!/usr/bin/env python3
"""Compares the tool's --list and --list --json of every workbook in a folder with a golden
file: the status, standard output and standard error of each run, byte for byte. A listing
that changes fails with the first differing lines.

    listing_golden.py TOOL GOLDEN FOLDER [--shapes] [--write]

FOLDER's workbooks are found recursively (.xlsx, .xlsm, .xltx, .xls) and named by their path
inside it, so the golden file holds on any machine. --shapes first writes the shaped
workbooks of data/listings/make_shapes.py into a temporary folder and lists those instead.
--write (re)makes the golden file from the given tool.
"""
import difflib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUFFIXES = (".xlsx", ".xlsm", ".xltx", ".xls")


def workbooks(folder):
    found = []
    for top, _, files in os.walk(folder):
        for name in files:
            if name.lower().endswith(SUFFIXES):
                found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


def record(tool, folder):
    out = []
    for path in workbooks(folder):
        for form in (["--list"], ["--list", "--json"]):
            run = subprocess.run([tool, *form, path], cwd=folder, capture_output=True,
                                 env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
            out.append(f"=== {' '.join(form)} {path}: status {run.returncode}\n".encode())
            out.append(run.stdout)
            if run.stderr:
                out.append(b"--- stderr\n" + run.stderr)
    return b"".join(out)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    tool, golden, folder = os.path.abspath(args[0]), args[1], args[2]
    with tempfile.TemporaryDirectory() as work:
        if "--shapes" in flags:
            subprocess.run([sys.executable, os.path.join(folder, "make_shapes.py"), work], check=True)
            folder = work
        elif not os.path.isdir(folder):
            print(f"skipped: no folder {folder}")
            return 77
        listing = record(tool, folder)
    if "--write" in flags:
        with open(golden, "wb") as f:
            f.write(listing)
        return 0
    with open(golden, "rb") as f:
        expected = f.read()
    if listing == expected:
        return 0
    diff = difflib.unified_diff(expected.decode(errors="replace").splitlines(),
                                listing.decode(errors="replace").splitlines(),
                                "expected", "listed", lineterm="", n=2)
    print("\n".join(list(diff)[:80]))
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs two builds of the tool over the same workbooks and checks that every run of one gives
what the same run of the other gives: the status, standard output and error, and the bytes of
the workbook it leaves. The portable build is checked so against the system-library build, and
the arm64 one (under qemu) against the x86_64 one.

  portable_compare.py 'COMMAND A' 'COMMAND B' TEMPLATE PLAIN WORKBOOK_OR_FOLDER...

A command is the tool's command line before its arguments, cut at blanks (e.g. "qemu-aarch64
out/xlsx-sparkline"). Each workbook (a folder: every .xlsx, .xlsm, .xltx, .xltm and .xlam in
it, in its subfolders too) is listed, listed as JSON, given a group on its first sheet, given
the groups of TEMPLATE, and used as the template of a copy into PLAIN. Each run is made on a
fresh copy at the same path for both builds, so that the paths in their texts agree; the
workbooks run on every core at once. Prints three lines per difference and a count; exit
status 0 when there is none, 1 otherwise.
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

SUFFIXES = ('.xlsx', '.xlsm', '.xltx', '.xltm', '.xlam')


def workbooks(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if name.lower().endswith(SUFFIXES):
                        yield os.path.join(folder, name)
        else:
            yield path


def first_sheet(command, path):
    """The first worksheet's name from --list --json, or Sheet1 when it lists none."""
    run = subprocess.run(command + ['--list', '--json', path], capture_output=True)
    try:
        sheets = json.loads(run.stdout)['sheets']
        return next(s['name'] for s in sheets if s.get('kind') == 'worksheet')
    except (ValueError, KeyError, StopIteration, TypeError):
        return 'Sheet1'


def run_on_copy(command, arguments, sources, work):
    """Copies each (source, name) into work, runs the tool, and returns what it gave and left."""
    for source, name in sources:
        shutil.copyfile(source, os.path.join(work, name))
    run = subprocess.run(command + arguments, capture_output=True, timeout=600)
    left = {}
    for _, name in sources:
        with open(os.path.join(work, name), 'rb') as f:
            left[name] = f.read()
    return run.returncode, run.stdout, run.stderr, left


def compare_book(tool_a, tool_b, template, plain, book, work):
    """The runs on one workbook that differ, as lines to print, and the number of runs."""
    name = 'book' + os.path.splitext(book)[1]
    path = os.path.join(work, name)
    t = os.path.join(work, 'template.xlsx')
    p = os.path.join(work, 'plain.xlsx')
    shutil.copyfile(book, path)
    sheet = first_sheet(tool_a, path)
    quoted = "'" + sheet.replace("'", "''") + "'"
    cases = [
        ('--list', ['--list', path], [(book, name)]),
        ('--list --json', ['--list', '--json', path], [(book, name)]),
        ('add', [path, sheet, 'Z1,Z2', f'{quoted}!A1:E1,{quoted}!A2:E2'], [(book, name)]),
        ('--copy into it', ['--copy', t, path], [(book, name), (template, 'template.xlsx')]),
        ('--copy from it', ['--copy', path, p], [(book, name), (plain, 'plain.xlsx')]),
    ]
    lines = []
    for what, arguments, sources in cases:
        a = run_on_copy(tool_a, arguments, sources, work)
        b = run_on_copy(tool_b, arguments, sources, work)
        if a != b:
            fields = [f for f, x, y in zip(('status', 'output', 'errors', 'files'), a, b) if x != y]
            lines += [f'{book}: {what}: the {", ".join(fields)} differ',
                      f'  A: {a[0]} {a[1][:200]!r} {a[2][:200]!r}',
                      f'  B: {b[0]} {b[1][:200]!r} {b[2][:200]!r}']
    return lines, len(cases)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    tool_a, tool_b = sys.argv[1].split(), sys.argv[2].split()
    template, plain = sys.argv[3], sys.argv[4]
    books = list(workbooks(sys.argv[5:]))
    differences = 0
    runs = 0
    # The workbooks on every core at once, each in a folder of its own.
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        folders = [os.path.join(work, str(i)) for i in range(len(books))]
        for folder in folders:
            os.mkdir(folder)
        for lines, count in pool.map(compare_book, *zip(*[(tool_a, tool_b, template, plain, book, folder)
                                                         for book, folder in zip(books, folders)])):
            runs += count
            differences += len(lines) // 3
            for line in lines:
                print(line)
    print(f'{len(books)} workbooks, {runs} runs of each build: {differences} differ')
    sys.exit(1 if differences else 0)


if __name__ == '__main__':
    main()

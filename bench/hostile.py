#!/usr/bin/env python3
"""Measures the tool on the sheets shaped against its reader: the add run, --list and
--list --json, each against one expat pass over the sheet, in alternating rounds.

  hostile.py --tool NAME=PATH [--tool NAME=PATH ...] --expat E --work DIR --rounds N
             --table FILE SHAPE...

Each SHAPE is DIR/SHAPE.xlsx (bench/make_books.py makes them). Every round runs, for each shape
in turn: each tool's add run on a fresh copy, its --list and its --list --json, then
bench/expat_pass over the sheet. Peak RSS and CPU (user + system) come from /usr/bin/time; the
expat pass reports its parse's seconds (the inflate before it is not timed). The table gives
medians: peak RSS against the file's size + 64 MiB, and each run's CPU against the expat pass
of the same rounds. Several tools (say, a build of the code before a change) are measured side
by side in the same rounds.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import zipfile


def timed(command):
    """Runs command; returns (peak RSS in KiB, CPU seconds, wall seconds, stdout, status)."""
    result = subprocess.run(['/usr/bin/time', '-f', '%M %U %S %e'] + command, capture_output=True, text=True)
    rss, user, system, wall = result.stderr.strip().splitlines()[-1].split()
    return int(rss), float(user) + float(system), float(wall), result.stdout, result.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', action='append', required=True)
    parser.add_argument('--expat', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--table', required=True)
    parser.add_argument('shapes', nargs='+')
    args = parser.parse_args()
    tools = [t.split('=', 1) for t in args.tool]
    runs = {}  # (shape, tool, what) -> list of (rss, cpu)
    expat = {}  # shape -> list of seconds
    sizes = {}
    for shape in args.shapes:
        path = os.path.join(args.work, shape + '.xlsx')
        with zipfile.ZipFile(path) as z:
            sheet = max(z.infolist(), key=lambda i: i.file_size)
        sizes[shape] = (os.path.getsize(path), sheet.file_size, sheet.filename)
    for _ in range(args.rounds):
        for shape in args.shapes:
            path = os.path.join(args.work, shape + '.xlsx')
            for name, tool in tools:
                copy = os.path.join(args.work, 'run-' + shape + '.xlsx')
                shutil.copyfile(path, copy)
                for what, command in (('add', [tool, copy, 'Data', 'K1', 'Data!A1:J1']),
                                      ('list', [tool, '--list', path]),
                                      ('json', [tool, '--list', '--json', path])):
                    rss, cpu, _, _, status = timed(command)
                    if status != 0:
                        raise SystemExit(f'{name} {what} on {shape} ended with status {status}')
                    runs.setdefault((shape, name, what), []).append((rss, cpu))
                os.remove(copy)
            output = subprocess.run([args.expat, path, sizes[shape][2]], capture_output=True, text=True,
                                    check=True).stdout
            expat.setdefault(shape, []).append(float(output))
    lines = [
        '| sheet | tool | file MiB | sheet MiB | bound MiB | peak RSS MiB: add, --list, --json '
        '| CPU s: add, --list, --json | expat pass s | CPU / expat pass: add, --list, --json |',
        '|---|---|---:|---:|---:|---|---|---:|---|',
    ]
    for shape in args.shapes:
        file_bytes, sheet_bytes, _ = sizes[shape]
        pass_seconds = statistics.median(expat[shape])
        for name, _ in tools:
            rss = [statistics.median(r for r, _ in runs[(shape, name, w)]) / 1024 for w in ('add', 'list', 'json')]
            cpu = [statistics.median(c for _, c in runs[(shape, name, w)]) for w in ('add', 'list', 'json')]
            lines.append(
                f'| {shape} | {name} | {file_bytes / 2**20:.1f} | {sheet_bytes / 2**20:.0f} | '
                f'{file_bytes / 2**20 + 64:.0f} | {", ".join(f"{r:.0f}" for r in rss)} | '
                f'{", ".join(f"{c:.2f}" for c in cpu)} | {pass_seconds:.3f} | '
                f'{", ".join(f"{c / pass_seconds:.2f}" for c in cpu)} |')
    with open(args.table, 'w') as out:
        out.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))


if __name__ == '__main__':
    main()

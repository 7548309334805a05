#!/usr/bin/env python3
"""Measures --list and --list --json against the add run on the same workbooks, alternating
the three in each round, and prints (and writes) a table of medians and ratios.

  listing.py --tool T --work DIR --rounds N --results FILE SHAPE:PATH...

Each round runs, in an order that turns from round to round: the add run on a fresh copy
(the copy is made before the clock starts), --list and --list --json on the workbook itself.
Wall time and peak RSS as in measure.py (/usr/bin/time's report of wait4); CPU time is user
plus system time of the same report. The table replaces the section an earlier run left in
the results file.
"""
import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import DEFAULT_JOB, JOBS, entry_size, machine  # noqa: E402
from results import replace_section  # noqa: E402

HEADING = '## --list against the add run'


def run(command):
    """Wall seconds, CPU seconds and peak RSS in MiB of one run; exits on failure."""
    with tempfile.NamedTemporaryFile('r') as report:
        start = time.perf_counter()
        done = subprocess.run(['/usr/bin/time', '-f', '%M %U %S', '-o', report.name] + command,
                              stdout=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f'failed ({done.returncode}): {" ".join(command)}')
        peak_kib, user, system = report.read().split()[-3:]
    return wall, float(user) + float(system), int(peak_kib) / 1024


def main():
    parser = argparse.ArgumentParser()
    for option in ('tool', 'work', 'results'):
        parser.add_argument('--' + option, required=True)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('books', nargs='+')
    args = parser.parse_args()

    books = [book.split(':', 1) for book in args.books]
    runs = ['add', 'list', 'json']
    wall = {(shape, r): [] for shape, _ in books for r in runs}
    cpu = {(shape, r): [] for shape, _ in books for r in runs}
    memory = {(shape, r): 0.0 for shape, _ in books for r in runs}
    load_start = open('/proc/loadavg').read().split()[0]
    for round in range(args.rounds):
        for shape, path in books:
            sheet, cells, ranges, _ = JOBS.get(shape, DEFAULT_JOB)
            copy = os.path.join(args.work, 'copy.xlsx')
            for r in runs[round % len(runs):] + runs[:round % len(runs)]:
                if r == 'add':
                    shutil.copyfile(path, copy)
                    command = [args.tool, copy, sheet, cells, ranges]
                else:
                    command = [args.tool, '--list'] + (['--json'] if r == 'json' else []) + [path]
                w, c, rss = run(command)
                wall[shape, r].append(w)
                cpu[shape, r].append(c)
                memory[shape, r] = max(memory[shape, r], rss)
            if os.path.exists(copy):
                os.remove(copy)
        print(f'round {round + 1} of {args.rounds} done', file=sys.stderr)
    load_end = open('/proc/loadavg').read().split()[0]

    m = {key: statistics.median(values) for key, values in wall.items()}
    c = {key: statistics.median(values) for key, values in cpu.items()}
    lines = [
        f'{datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}; load {load_start} at start, '
        f'{load_end} at the end.',
        '',
        f'{machine()}; medians of {args.rounds} rounds, the add run (on a fresh copy), --list and --list --json '
        'alternating in each; peak RSS is the largest of the rounds; the bound is the file\'s size + 64 MiB.',
        '',
        '| workbook | file MiB | sheet MiB | bound MiB | add s | --list s | --json s | --list / add | '
        '--json / add | CPU s: add | --list | --json | RSS MiB: add | --list | --json |',
        '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
    ]
    for shape, path in books:
        file_mib = os.path.getsize(path) / 2**20
        sheet_mib = entry_size(path, JOBS.get(shape, DEFAULT_JOB)[3]) / 2**20
        lines.append(
            f'| {shape} | {file_mib:.1f} | {sheet_mib:.1f} | {file_mib + 64:.0f} | {m[shape, "add"]:.2f} | '
            f'{m[shape, "list"]:.2f} | {m[shape, "json"]:.2f} | {m[shape, "list"] / m[shape, "add"]:.2f} | '
            f'{m[shape, "json"] / m[shape, "add"]:.2f} | {c[shape, "add"]:.2f} | {c[shape, "list"]:.2f} | '
            f'{c[shape, "json"]:.2f} | {memory[shape, "add"]:.0f} | {memory[shape, "list"]:.0f} | '
            f'{memory[shape, "json"]:.0f} |')
    section = '\n'.join(lines) + '\n'
    print(section)
    replace_section(args.results, HEADING, section)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Measures the tool on 1, 2, 4, 8 and all cores side by side, against floor6 in the same
rounds, and prints (and writes) a table of medians of each as a ratio to floor6.

  threads.py --tool T --floor6 F --expat E --work DIR --rounds N --results FILE SHAPE:PATH...

Each round runs, for each workbook, in an order that turns from round to round: the tool on a
fresh copy under taskset -c 0..n-1 for each core count n (the cores the process may use are
the threads it may have), floor6 (single-threaded) and one expat parse of the sheet. Wall and
CPU (user + system) time come from wait4 of /usr/bin/time's child. The table replaces the
section "Threads" an earlier run left in FILE.
"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from measure import DEFAULT_JOB, JOBS, entry_size, machine


def timed(command):
    """Wall and CPU seconds of one run; exits on failure."""
    with tempfile.NamedTemporaryFile('r') as report:
        start = time.perf_counter()
        done = subprocess.run(['/usr/bin/time', '-f', '%U %S', '-o', report.name] + command,
                              stdout=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f'failed ({done.returncode}): {" ".join(command)}')
        user, system = report.read().split()[-2:]
    return wall, float(user) + float(system), done.stdout.decode()


def main():
    parser = argparse.ArgumentParser()
    for option in ('tool', 'floor6', 'expat', 'work', 'results'):
        parser.add_argument('--' + option, required=True)
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('books', nargs='+')
    args = parser.parse_args()

    every = len(os.sched_getaffinity(0))
    counts = sorted({n for n in (1, 2, 4, 8) if n < every} | {every})
    books = [book.split(':', 1) for book in args.books]
    programs = [f'tool-{n}' for n in counts] + ['floor6', 'expat']
    wall = {(shape, p): [] for shape, _ in books for p in programs}
    cpu = {(shape, p): [] for shape, _ in books for p in programs}
    copy = os.path.join(args.work, 'threads-copy.xlsx')
    for round in range(args.rounds):
        for shape, path in books:
            sheet, cells, ranges, entry = JOBS.get(shape, DEFAULT_JOB)
            order = programs[round % len(programs):] + programs[:round % len(programs)]
            for program in order:
                if program.startswith('tool-'):
                    n = int(program[5:])
                    shutil.copyfile(path, copy)
                    w, c, _ = timed(['taskset', '-c', f'0-{n - 1}', args.tool, copy, sheet, cells, ranges])
                elif program == 'floor6':
                    w, c, _ = timed([args.floor6, path, os.path.join(args.work, 'threads-floor6.xlsx'), entry])
                else:
                    _, c, output = timed([args.expat, path, entry])
                    w = float(output)
                wall[shape, program].append(w)
                cpu[shape, program].append(c)
        print(f'round {round + 1} of {args.rounds} done', file=sys.stderr)

    m = lambda table, shape, p: statistics.median(table[shape, p])
    load = open('/proc/loadavg').read().split()[0]
    lines = [
        '## Threads',
        '',
        f'{datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}; {machine()}; load {load} at the end; '
        f'medians of {args.rounds} rounds, the programs alternating in each (`bench/run.sh --threads`). '
        'The tool runs under `taskset -c 0..n-1` for n cores; floor6 and expat are single-threaded. '
        'Each figure is the tool\'s wall time as a ratio to floor6\'s (to floor6 + expat for a single '
        'sheet of rows), its CPU time in parentheses as a ratio to the tool\'s on one core.',
        '',
        '| workbook | floor6 s | expat s | ' + ' | '.join(f'{n} core{"s" if n > 1 else ""}' for n in counts) + ' |',
        '|---|---:|---:|' + '---:|' * len(counts),
    ]
    for shape, path in books:
        floor = m(wall, shape, 'floor6')
        if shape.startswith('rows-') or shape in ('medium', 'large', 'huge'):
            floor += m(wall, shape, 'expat')
        one_cpu = m(cpu, shape, f'tool-{counts[0]}')
        cells = [f'{m(wall, shape, f"tool-{n}") / floor:.3f} ({m(cpu, shape, f"tool-{n}") / one_cpu:.2f})'
                 for n in counts]
        lines.append(f'| {shape} | {m(wall, shape, "floor6"):.3f} | {m(wall, shape, "expat"):.3f} | '
                     + ' | '.join(cells) + ' |')
    lines += ['', 'Targets: each figure no worse than at fewer cores; many at 8 cores or more ≤ 0.25 × floor6.', '']
    table = '\n'.join(lines)
    print(table)
    text = open(args.results).read() if os.path.exists(args.results) else '# Benchmark results\n'
    text = re.sub(r'\n## Threads\n.*?(?=\n## |\Z)', '', text, flags=re.S)
    with open(args.results, 'w') as f:
        f.write(text.rstrip('\n') + '\n\n' + table)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Measures the tool on 1, 2, 4, 8 and all cores side by side, against floor6 in the same
rounds, and prints (and writes) a table of medians of each as a ratio to floor6.

  threads.py --tool T --floor6 F --expat E --replace R --work DIR --rounds N --results FILE
             [--baseline B [--baseline-label TEXT]] SHAPE:PATH...

Each round runs, for each workbook, in an order that turns from round to round: the tool on a
fresh copy under taskset -c 0..n-1 for each core count n (the cores the process may use are
the threads it may have), floor6 (single-threaded), one expat parse of the sheet, and
replace_floor R on a fresh copy (the reads, writes, fsyncs and rename of a durable save and
nothing else, the floor no thread can lower). Each fresh copy is fsynced before the clock
starts, as a workbook at rest is: else the run would pay for the disk writing the copy while
it writes its own file. Wall and CPU (user + system) time come from wait4 of /usr/bin/time's
child. The table replaces the section "Threads" an earlier run left in FILE.

--baseline B runs another build of the tool (say an earlier commit's) like the tool, on the
same core counts in the same rounds; its figures stand in a second row of each workbook, named
by TEXT (say the commit it was built from).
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


def fresh_copy(path, copy):
    """copy, made anew from path and flushed to the disk."""
    shutil.copyfile(path, copy)
    descriptor = os.open(copy, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def main():
    parser = argparse.ArgumentParser()
    for option in ('tool', 'floor6', 'expat', 'replace', 'work', 'results'):
        parser.add_argument('--' + option, required=True)
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('--baseline')
    parser.add_argument('--baseline-label', default='baseline')
    parser.add_argument('books', nargs='+')
    args = parser.parse_args()

    every = len(os.sched_getaffinity(0))
    counts = sorted({n for n in (1, 2, 4, 8) if n < every} | {every})
    books = [book.split(':', 1) for book in args.books]
    tools = {'tool': args.tool, **({'baseline': args.baseline} if args.baseline else {})}
    programs = [f'{name}-{n}' for name in tools for n in counts] + ['floor6', 'expat', 'replace']
    wall = {(shape, p): [] for shape, _ in books for p in programs}
    cpu = {(shape, p): [] for shape, _ in books for p in programs}
    copy = os.path.join(args.work, 'threads-copy.xlsx')
    for round in range(args.rounds):
        for shape, path in books:
            sheet, cells, ranges, entry = JOBS.get(shape, DEFAULT_JOB)
            order = programs[round % len(programs):] + programs[:round % len(programs)]
            for program in order:
                name, _, n = program.rpartition('-')
                if name in tools:
                    fresh_copy(path, copy)
                    w, c, _ = timed(['taskset', '-c', f'0-{int(n) - 1}', tools[name], copy, sheet, cells, ranges])
                elif program == 'replace':
                    fresh_copy(path, copy)
                    w, c, _ = timed([args.replace, os.path.dirname(copy) or '.', os.path.basename(copy)])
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
        'sheet of rows), its CPU time in parentheses as a ratio to the tool\'s on one core. The column '
        'replace is replace_floor: the input and output of a durable save alone (read the file, write '
        'it anew with early writeback, fsync, rename, fsync the folder, free the old file), in seconds '
        'and, in parentheses, as the same ratio: no run of the tool can be faster. Every copy run on is '
        'fsynced before the clock starts.'
        + (f' The rows marked "{args.baseline_label}" are that build, run the same way in the same rounds, '
           'its CPU time against its own on one core.' if args.baseline else ''),
        '',
        '| workbook | floor6 s | expat s | replace s | ' + ' | '.join(f'{n} core{"s" if n > 1 else ""}' for n in counts) + ' |',
        '|---|---:|---:|---:|' + '---:|' * len(counts),
    ]
    for shape, path in books:
        floor = m(wall, shape, 'floor6')
        if shape.startswith('rows-') or shape in ('medium', 'large', 'huge'):
            floor += m(wall, shape, 'expat')
        for name in tools:
            one_cpu = m(cpu, shape, f'{name}-{counts[0]}')
            cells = [f'{m(wall, shape, f"{name}-{n}") / floor:.3f} ({m(cpu, shape, f"{name}-{n}") / one_cpu:.2f})'
                     for n in counts]
            label = shape if name == 'tool' else f'{shape}, {args.baseline_label}'
            replace = m(wall, shape, 'replace')
            lines.append(f'| {label} | {m(wall, shape, "floor6"):.3f} | {m(wall, shape, "expat"):.3f} | '
                         f'{replace:.3f} ({replace / floor:.3f}) | ' + ' | '.join(cells) + ' |')
    lines += ['', 'Targets: each figure no worse than at fewer cores; many at 8 cores or more ≤ 0.25 × floor6.', '']
    table = '\n'.join(lines)
    print(table)
    text = open(args.results).read() if os.path.exists(args.results) else '# Benchmark results\n'
    text = re.sub(r'\n## Threads\n.*?(?=\n## |\Z)', '', text, flags=re.S)
    with open(args.results, 'w') as f:
        f.write(text.rstrip('\n') + '\n\n' + table)


if __name__ == '__main__':
    main()

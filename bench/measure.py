#!/usr/bin/env python3
"""Measures the tool against its floors on the benchmark's workbooks, alternating the
programs in each round, and prints a table of medians and ratios, which replaces its section of the results file.

  measure.py --tool T --floor6 F --expat E --work DIR --rounds N --results FILE
             [--baseline B] [--cpus LIST] SHAPE:PATH...

For each workbook and round, in an order that turns from round to round: the tool on a fresh
copy (the copy is made before the clock starts), floor6 (inflate and check every entry,
compress the sheet afresh at libdeflate level 6, copy the rest), one expat parse of the sheet
(its own timing of the parse), and unzip -t. Peak memory is each process's maximum resident
set size, as /usr/bin/time reports it from wait4.

--baseline B adds another build of the tool (say the main branch's), run like the tool in the
same rounds, and the ratio of the two. --cpus LIST runs every program under taskset -c LIST
(0 for one core, 0,1 for two); the floors stay single-threaded either way.
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from results import replace_section

HEADING = '## The add run against the mandatory work'

# What the tool is asked on each shape: sheet, target cells, source ranges; the sheet's entry.
JOBS = {
    'sales': ('sales', 'H2,H3', 'sales!B2:G2,sales!B3:G3', 'xl/worksheets/sheet1.xml'),
    'sheets-100': ('S1', 'L1,L2', 'S1!A1:J1,S1!A2:J2', 'xl/worksheets/sheet1.xml'),
    'many': ('S1', 'L1,L2', 'S1!A1:J1,S1!A2:J2', 'xl/worksheets/sheet1.xml'),
}
DEFAULT_JOB = ('Data', 'L1,L2', 'Data!A1:J1,Data!A2:J2', 'xl/worksheets/sheet1.xml')


CPUS = None


def run(command, capture=False):
    """Wall seconds, peak RSS in MiB and standard output of one run; exits on failure. The
    peak comes from /usr/bin/time (wait4's rusage of its child): the rusage of a child forked
    from this Python process would count the Python image it had before exec."""
    with tempfile.NamedTemporaryFile('r') as report:
        start = time.perf_counter()
        pin = ['taskset', '-c', CPUS] if CPUS else []
        done = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report.name] + pin + command,
                              stdout=subprocess.PIPE if capture else subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f'failed ({done.returncode}): {" ".join(command)}')
        peak_kib = int(report.read().split()[-1])
    return wall, peak_kib / 1024, done.stdout.decode() if capture else ''


def entry_size(path, name):
    import zipfile
    with zipfile.ZipFile(path) as z:
        return z.getinfo(name).file_size


def machine():
    model = ''
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                model = line.split(':', 1)[1].strip()
                break
    with open('/proc/meminfo') as f:
        memory = int(f.readline().split()[1]) // 1024
    usable = len(os.sched_getaffinity(0))
    return (f'{platform.system()} {platform.release()} {platform.machine()}, {model}, '
            f'{usable} of {os.cpu_count()} cores usable, {memory} MiB')


def main():
    parser = argparse.ArgumentParser()
    for option in ('tool', 'floor6', 'expat', 'work', 'results'):
        parser.add_argument('--' + option, required=True)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--baseline')
    parser.add_argument('--cpus')
    parser.add_argument('books', nargs='+')
    args = parser.parse_args()
    global CPUS
    CPUS = args.cpus

    books = [book.split(':', 1) for book in args.books]
    programs = ['tool', 'floor6', 'expat', 'unzip'] + (['baseline'] if args.baseline else [])
    times = {(shape, p): [] for shape, _ in books for p in programs}
    memory = {(shape, p): 0.0 for shape, _ in books for p in programs}
    load_start = os.getloadavg()[0]
    for round in range(args.rounds):
        for shape, path in books:
            sheet, cells, ranges, entry = JOBS.get(shape, DEFAULT_JOB)
            copy = os.path.join(args.work, 'copy.xlsx')
            order = programs[round % len(programs):] + programs[:round % len(programs)]
            for program in order:
                if program in ('tool', 'baseline'):
                    shutil.copyfile(path, copy)
                    tool = args.tool if program == 'tool' else args.baseline
                    wall, rss, _ = run([tool, copy, sheet, cells, ranges])
                elif program == 'floor6':
                    wall, rss, _ = run([args.floor6, path, os.path.join(args.work, 'floor6.xlsx'), entry])
                elif program == 'expat':
                    _, rss, output = run([args.expat, path, entry], capture=True)
                    wall = float(output)
                else:
                    wall, rss, _ = run(['unzip', '-tqq', path])
                times[shape, program].append(wall)
                memory[shape, program] = max(memory[shape, program], rss)
        print(f'round {round + 1} of {args.rounds} done', file=sys.stderr)

    median = {key: statistics.median(values) for key, values in times.items()}
    lines = [
        f'{datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}; {machine()}; medians of {args.rounds} '
        'rounds, the programs alternating in each; peak RSS is the largest of the rounds'
        + (f'; every program under taskset -c {CPUS}' if CPUS else '')
        + f'; load {load_start:.2f} at start, {os.getloadavg()[0]:.2f} at the end.',
        '',
        '| workbook | file MB | sheet MiB | tool s | floor6 s | expat s | unzip -t s | '
        'tool / (floor6 + expat) | tool / floor6 | tool / unzip -t | RSS MiB: tool | floor6 | expat | unzip -t |',
        '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
    ]
    if args.baseline:
        lines[-2] += ' baseline s | tool / baseline | RSS MiB: baseline |'
        lines[-1] += '---:|---:|---:|'
    for shape, path in books:
        m = lambda p: median[shape, p]
        sheet_size = entry_size(path, JOBS.get(shape, DEFAULT_JOB)[3]) / 2**20
        lines.append(
            f'| {shape} | {os.path.getsize(path) / 1e6:.2f} | {sheet_size:.2f} | {m("tool"):.3f} | '
            f'{m("floor6"):.3f} | {m("expat"):.3f} | {m("unzip"):.3f} | '
            f'{m("tool") / (m("floor6") + m("expat")):.2f} | {m("tool") / m("floor6"):.2f} | '
            f'{m("tool") / m("unzip"):.2f} | {memory[shape, "tool"]:.0f} | {memory[shape, "floor6"]:.0f} | '
            f'{memory[shape, "expat"]:.0f} | {memory[shape, "unzip"]:.0f} |'
            + (f' {m("baseline"):.3f} | {m("tool") / m("baseline"):.2f} | {memory[shape, "baseline"]:.0f} |'
               if args.baseline else ''))
    lines += [
        '',
        'Targets: rows-1000000 ≤ 0.40 × (floor6 + expat); rows-100000 ≤ 0.50 ×; sheets-100 ≤ 0.70 × '
        'floor6; sales ≤ 2 × floor6; the tool\'s peak RSS on a UTF-8 target sheet ≤ file + 64 MiB.',
        '',
    ]
    text = '\n'.join(lines)
    print(text)
    replace_section(args.results, HEADING, text)


if __name__ == '__main__':
    main()

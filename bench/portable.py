#!/usr/bin/env python3
"""The portable build beside the system-library build: the add run's wall time and peak memory
on each workbook, the two builds alternating in every round, each run on a fresh copy (made
before the clock starts). Prints a table of medians and writes it into bench/RESULTS.md as the
section "Portable build" (replacing the one an earlier run wrote).

  portable.py --system TOOL --portable TOOL [--rounds N] [--cpus LIST] [--instructions]
              [--results FILE] SHAPE:PATH...

SHAPE names the job, as in measure.py (sales, sheets-100, or a sheet "Data"). Rounds default
to 21 on workbooks under 1 MB, where a run takes milliseconds, and 11 on the others.
--instructions adds the instructions of one run of each build, counted by valgrind's
cachegrind (without its cache simulation): a figure that other programs sharing the cores
don't change, where wall times on a busy machine vary by a tenth from run to run.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

HEADING = '## Portable build'


def measure_book(tools, shape, path, rounds, work):
    sheet, targets, ranges, _ = measure.JOBS.get(shape, measure.DEFAULT_JOB)
    copy = os.path.join(work, 'run.xlsx')
    times = {name: [] for name in tools}
    peaks = {name: 0.0 for name in tools}
    for r in range(rounds):
        order = list(tools) if r % 2 == 0 else list(reversed(tools))
        for name in order:
            shutil.copyfile(path, copy)
            wall, peak, _ = measure.run([tools[name], copy, sheet, targets, ranges])
            times[name].append(wall)
            peaks[name] = max(peaks[name], peak)
    return {name: (statistics.median(times[name]), peaks[name]) for name in tools}


def instructions(tools, shape, path, work):
    """The instructions of one add run of each build, as valgrind counts them."""
    sheet, targets, ranges, _ = measure.JOBS.get(shape, measure.DEFAULT_JOB)
    copy = os.path.join(work, 'run.xlsx')
    counts = {}
    for name, tool in tools.items():
        shutil.copyfile(path, copy)
        done = subprocess.run(['valgrind', '--tool=cachegrind', '--cache-sim=no',
                               '--cachegrind-out-file=/dev/null', tool, copy, sheet, targets, ranges],
                              capture_output=True, text=True)
        found = re.search(r'I\s+refs:\s+([\d,]+)', done.stderr)
        if done.returncode != 0 or not found:
            sys.exit(f'valgrind failed on {tool}: {done.stderr[-500:]}')
        counts[name] = int(found.group(1).replace(',', ''))
    return counts


def write_section(results, text):
    old = open(results).read() if os.path.exists(results) else '# Benchmark results\n'
    start = old.find(HEADING + '\n')
    if start >= 0:
        end = old.find('\n## ', start + len(HEADING))
        old = old[:start].rstrip('\n') + ('\n' + old[end:] if end >= 0 else '')
    with open(results, 'w') as f:
        f.write(old.rstrip('\n') + '\n\n' + text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--system', required=True)
    parser.add_argument('--portable', required=True)
    parser.add_argument('--rounds', type=int)
    parser.add_argument('--cpus')
    parser.add_argument('--instructions', action='store_true')
    parser.add_argument('--results', default=os.path.join(os.path.dirname(__file__), 'RESULTS.md'))
    parser.add_argument('books', nargs='+')
    args = parser.parse_args()
    measure.CPUS = args.cpus
    tools = {'system': args.system, 'portable': args.portable}
    rows = []
    load_start = os.getloadavg()[0]
    with tempfile.TemporaryDirectory() as work:
        for book in args.books:
            shape, path = book.split(':', 1)
            rounds = args.rounds or (21 if os.path.getsize(path) < 1e6 else 11)
            got = measure_book(tools, shape, path, rounds, work)
            (ts, ps), (tp, pp) = got['system'], got['portable']
            row = (f'| {shape} | {os.path.getsize(path) / 1e6:.2f} | {rounds} | {ts * 1000:.1f} | '
                   f'{tp * 1000:.1f} | {tp / ts:.2f} | {ps:.0f} | {pp:.0f} |')
            if args.instructions:
                counts = instructions(tools, shape, path, work)
                row += (f' {counts["system"] / 1e6:.2f} | {counts["portable"] / 1e6:.2f} | '
                        f'{counts["portable"] / counts["system"]:.4f} |')
            rows.append(row)
            print(row, flush=True)
    sizes = ', '.join(f'{name} {os.path.getsize(tool) / 1e6:.1f} MB' for name, tool in tools.items())
    text = (f'{HEADING}\n\n'
            f'{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; {measure.machine()}; '
            f'the add run on a fresh copy, the two builds alternating in each round; medians of the '
            f'rounds, peak RSS the largest of them{"; under taskset -c " + args.cpus if args.cpus else ""}. '
            f'Executables: {sizes}; load {load_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end '
            f'(bench/portable.py).\n\n'
            '| workbook | file MB | rounds | system ms | portable ms | portable / system | '
            'RSS MiB: system | portable |'
            + (' instructions (M): system | portable | portable / system |' if args.instructions else '')
            + '\n|---|---:|---:|---:|---:|---:|---:|---:|' + ('---:|---:|---:|' if args.instructions else '')
            + '\n' + '\n'.join(rows) + '\n\n'
            'Target: portable / system ≤ 1.05 on every workbook.\n')
    write_section(args.results, text)


if __name__ == '__main__':
    main()

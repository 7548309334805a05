#!/usr/bin/env python3
"""Measures --copy against the add on the same workbooks, in alternating rounds of one run.

  bench/copy_bench.py [--rounds N] [--work DIR] [--results FILE]

Builds the Release tool (build/bench-release, as bench/run.sh does) and makes the workbooks
with bench/make_books.py into DIR (default build/bench): rows-2000 (about 100 KB) and
rows-1000000 (one sheet of 314 MiB in a 55 MB file). The template is rows-2000 with two
groups on its sheet Data, added by the tool. Each round, on a fresh copy of each workbook:
  add    the tool's main form adding a group of two sparklines to Data;
  copy   --copy TEMPLATE: the template's two groups put back into Data;
  again  --copy TEMPLATE once more on that result: nothing to copy, nothing written.
The wall time is the clock's around each run, the CPU time wait4's, the peak RSS the run's
as /usr/bin/time reports it. The
table gives medians, copy and again as ratios to the add of the same rounds, and each peak
against the file's size plus 64 MiB; it replaces the section an earlier run left in FILE
(default bench/RESULTS.md).
"""
import argparse
import datetime
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
HEADING = '## --copy against the add'
sys.path.insert(0, HERE)
from results import replace_section  # noqa: E402


def timed(command, report):
    """(wall s, CPU s, peak KiB) of one run, which must succeed. The wall is the clock's around
    it, the CPU wait4's for /usr/bin/time and the run; the peak RSS is the run's alone as
    /usr/bin/time reports it: the run is forked from time, a small process, while wait4's own
    figure would count this process's memory, which a child inherits until its exec."""
    started = time.perf_counter()
    child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', report] + command,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{command} failed: {output.decode()}')
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--work', default=os.path.join(ROOT, 'build', 'bench'))
    parser.add_argument('--results', default=os.path.join(HERE, 'RESULTS.md'))
    args = parser.parse_args()
    build = os.path.join(ROOT, 'build', 'bench-release')
    subprocess.run(['cmake', '-S', ROOT, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
                    '-DXS_TESTS=OFF', '-DXS_BENCH=ON'], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', build, '-j', '2', '--target', 'xlsx-sparkline'], check=True,
                   stdout=subprocess.DEVNULL)
    tool = os.path.join(build, 'src', 'xlsx-sparkline')
    os.makedirs(args.work, exist_ok=True)
    shapes = ['rows-2000', 'rows-1000000']
    subprocess.run([sys.executable, os.path.join(HERE, 'make_books.py'), args.work] + shapes, check=True)

    template = os.path.join(args.work, 'copy-template.xlsx')
    shutil.copyfile(os.path.join(args.work, 'rows-2000.xlsx'), template)
    for targets, ranges in (('K1,K2', 'Data!A1:J1,Data!A2:J2'), ('L1', 'Data!A1:A9')):
        subprocess.run([tool, template, 'Data', targets, ranges], check=True)

    run = os.path.join(args.work, 'copy-run.xlsx')
    once = os.path.join(args.work, 'copy-once.xlsx')
    report = os.path.join(args.work, 'copy-peak.txt')
    results = {shape: {'add': [], 'copy': [], 'again': []} for shape in shapes}
    load = os.getloadavg()[0]
    for _ in range(args.rounds):
        for shape in shapes:
            book = os.path.join(args.work, f'{shape}.xlsx')
            shutil.copyfile(book, run)
            results[shape]['add'].append(timed([tool, run, 'Data', 'K1,K2', 'Data!A1:J1,Data!A2:J2'], report))
            shutil.copyfile(book, run)
            results[shape]['copy'].append(timed([tool, '--copy', template, run], report))
            shutil.copyfile(run, once)
            results[shape]['again'].append(timed([tool, '--copy', template, run], report))
            if not filecmp.cmp(run, once, shallow=False):
                sys.exit('the second --copy changed the file')
    for scratch in (run, once, report):
        os.remove(scratch)

    lines = [
        f'{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; '
        f'load at start {load:.2f}; {len(os.sched_getaffinity(0))} cores usable.',
        '',
        f'bench/copy_bench.py, {args.rounds} alternating rounds, each on a fresh copy: the add of a '
        'group of two sparklines, --copy of a template\'s two groups into the same sheet, and '
        '--copy again on that result (nothing to copy, nothing written). Medians; ratios to '
        'the add of the same rounds.',
        '',
        '| workbook | file MiB | sheet MiB | add wall ms | copy wall ms | copy / add | again wall ms '
        '| again / add | copy CPU / add | add peak MiB | copy peak MiB | bound MiB (file + 64) |',
        '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
    ]
    for shape in shapes:
        book = os.path.join(args.work, f'{shape}.xlsx')
        file_mib = os.path.getsize(book) / 2**20
        sheet_mib = max(i.file_size for i in zipfile.ZipFile(book).infolist()) / 2**20
        med = {kind: [statistics.median(r[i] for r in runs) for i in range(3)]
               for kind, runs in results[shape].items()}
        add, copy, again = med['add'], med['copy'], med['again']
        lines.append(
            f'| {shape} | {file_mib:.1f} | {sheet_mib:.1f} | {add[0] * 1e3:.1f} | {copy[0] * 1e3:.1f} | '
            f'{copy[0] / add[0]:.2f} | {again[0] * 1e3:.1f} | {again[0] / add[0]:.2f} | '
            f'{copy[1] / add[1]:.2f} | {add[2] / 1024:.0f} | {copy[2] / 1024:.0f} | '
            f'{file_mib + 64:.0f} |')
    table = '\n'.join(lines) + '\n'
    print(table)
    replace_section(args.results, HEADING, table)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Measures --copy at scale against --list and against itself: the first run that puts a
template's groups back and the second, which finds every group held and writes nothing.

  copy_scale.py --tool PATH --work DIR [--rounds N] [--table FILE] [--results FILE] SHAPE...

Each SHAPE is a template DIR/SHAPE.xlsx from bench/make_books.py (groups-N: N groups of one
sparkline; sparklines-N: one group of N sparklines), its groups on the sheet Data of
DIR/rows-1000.xlsx, the workbook they are copied into. Every round runs, for each shape in
turn: --list TEMPLATE, --copy TEMPLATE into a fresh copy of rows-1000 (first), and --copy
TEMPLATE once more into that result (second; it must leave the file as it was). Wall and CPU
(user + system) and the peak RSS come from /usr/bin/time. The table gives medians, the
first run against --list, the second against the first and against --list, and each peak
against the bound of the template's file size + 2 x its extension list's text + 64 MiB.
With --results, the table replaces the section "--copy at scale" in that file.
"""
import argparse
import datetime
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import zipfile

HEADING = '## --copy at scale'


def timed(command):
    """(wall s, CPU s, peak KiB) of one run, which must succeed."""
    result = subprocess.run(['/usr/bin/time', '-f', '%e %U %S %M'] + command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f'{command} failed: {result.stdout}{result.stderr}')
    wall, user, system, peak = result.stderr.strip().splitlines()[-1].split()
    return float(wall), float(user) + float(system), int(peak)


def extlst_bytes(path):
    """The length of the text of the sheet's extension list, extLst tags included."""
    with zipfile.ZipFile(path) as z:
        text = z.read('xl/worksheets/sheet1.xml')
    return text.rindex(b'</extLst>') + len(b'</extLst>') - text.index(b'<extLst>')


def sparklines_of(shape):
    return int(shape.split('-', 1)[1])


def measure(tool, work, shape, rounds):
    template = os.path.join(work, shape + '.xlsx')
    plain = os.path.join(work, 'rows-1000.xlsx')
    target = os.path.join(work, 'copy-scale-target.xlsx')
    runs = {'list': [], 'first': [], 'second': []}
    for _ in range(rounds):
        runs['list'].append(timed([tool, '--list', template]))
        shutil.copyfile(plain, target)
        runs['first'].append(timed([tool, '--copy', template, target]))
        once = target + '.once'
        shutil.copyfile(target, once)
        runs['second'].append(timed([tool, '--copy', template, target]))
        if not filecmp.cmp(target, once, shallow=False):
            sys.exit(f'{shape}: the second --copy changed the file')
        os.remove(once)
    os.remove(target)
    return {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v), max(r[2] for r in v))
            for k, v in runs.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--table')
    parser.add_argument('--results')
    parser.add_argument('shapes', nargs='+')
    args = parser.parse_args()
    load = open('/proc/loadavg').read().split()[0]
    lines = [
        f'{HEADING} ({datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; '
        f'{os.cpu_count()} cores; load at start {load}; medians of {args.rounds} rounds)',
        '',
        'Template TEMPLATE (bench/make_books.py) copied into the sheet Data of rows-1000: the first run puts '
        'its groups back, the second finds every group held and leaves the file alone. Wall seconds '
        '(CPU seconds); peak RSS in MiB, the largest of the rounds, against file + 2 × extension list + 64 MiB.',
        '',
        '| template | sparklines | file MiB | extension list MiB | --list s | first s | second s '
        '| first / --list | second / first | second / --list | peak MiB: --list | first | second | bound |',
        '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
    ]
    for shape in args.shapes:
        template = os.path.join(args.work, shape + '.xlsx')
        file_mib = os.path.getsize(template) / 2**20
        ext_mib = extlst_bytes(template) / 2**20
        m = measure(args.tool, args.work, shape, args.rounds)
        (lw, lc, lp), (fw, fc, fp), (sw, sc, sp) = m['list'], m['first'], m['second']
        lines.append(
            f'| {shape} | {sparklines_of(shape):,} | {file_mib:.1f} | {ext_mib:.1f} | {lw:.2f} ({lc:.2f}) '
            f'| {fw:.2f} ({fc:.2f}) | {sw:.2f} ({sc:.2f}) | {fw / max(lw, 0.01):.2f} | {sw / max(fw, 0.01):.2f} '
            f'| {sw / max(lw, 0.01):.2f} | {lp / 1024:.0f} | {fp / 1024:.0f} | {sp / 1024:.0f} '
            f'| {file_mib + 2 * ext_mib + 64:.0f} |')
        print(lines[-1], flush=True)
    table = '\n'.join(lines) + '\n'
    if args.table:
        with open(args.table, 'w') as f:
            f.write(table)
    if args.results:
        text = open(args.results).read() if os.path.exists(args.results) else '# Benchmark results\n'
        text = re.sub(r'\n' + re.escape(HEADING) + r'.*?(?=\n## |\Z)', '', text, flags=re.S)
        with open(args.results, 'w') as f:
            f.write(text.rstrip('\n') + '\n\n' + table)


if __name__ == '__main__':
    main()

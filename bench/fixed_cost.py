#!/usr/bin/env python3
"""Measures the fixed cost of a run on small workbooks: the tool against floor6 and against a
C program that does nothing, CPU and wall per run, in alternating rounds; and loops of many
runs. The tables replace their section of the results file.

  fixed_cost.py --tool T --floor6 F --nothing N --fsyncs S --work DIR --rounds R --loop L
                --results FILE SHAPE:PATH...

Each run is one fork and exec from this process, timed by its own wait4: wall from the fork
to the reaping, CPU as the child's user + system time. The tool runs on a fresh copy made
before the clock starts. fsyncs writes the workbook's bytes to a new file and times the
fsync of the file and then of its folder, the two the tool makes. A loop is a shell running
copy-then-program L times; its per-run figures include the copy, the same for each program.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time

from measure import JOBS, DEFAULT_JOB
from results import replace_section

HEADING = '## Fixed cost of a run'


def timed(command):
    """Wall and CPU seconds of one run; exits on failure."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f'failed ({process.returncode}): {" ".join(command)}')
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    for option in ('tool', 'floor6', 'nothing', 'fsyncs', 'work', 'results'):
        parser.add_argument('--' + option, required=True)
    parser.add_argument('--rounds', type=int, default=15)
    parser.add_argument('--loop', type=int, default=1000)
    parser.add_argument('books', nargs='+')
    args = parser.parse_args()
    copy = os.path.join(args.work, 'fixed-copy.xlsx')
    out = os.path.join(args.work, 'fixed-floor6.xlsx')

    load_at_start = os.getloadavg()[0]
    lines = ['', '', '',
             '| workbook | KB | tool CPU ms | floor6 CPU ms | tool / floor6 CPU | tool wall ms | '
             'floor6 wall ms | tool / floor6 wall | fsync file ms | fsync folder ms |',
             '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|']
    version = {'tool': [], 'nothing': []}
    for shape, path in (book.split(':', 1) for book in args.books):
        sheet, cells, ranges, entry = JOBS.get(shape, DEFAULT_JOB)
        samples = {p: [] for p in ('tool', 'floor6', 'fsync')}
        programs = ['tool', 'floor6', 'version', 'nothing', 'fsync']
        for round in range(args.rounds):
            for program in programs[round % 5:] + programs[:round % 5]:
                if program == 'tool':
                    shutil.copyfile(path, copy)
                    samples['tool'].append(timed([args.tool, copy, sheet, cells, ranges]))
                elif program == 'floor6':
                    samples['floor6'].append(timed([args.floor6, path, out, entry]))
                elif program == 'version':
                    version['tool'].append(timed([args.tool, '--version']))
                elif program == 'nothing':
                    version['nothing'].append(timed([args.nothing]))
                else:
                    result = subprocess.run([args.fsyncs, path, copy], capture_output=True, check=True)
                    samples['fsync'].append(tuple(float(x) for x in result.stdout.split()))
        m = lambda p, i: statistics.median(s[i] for s in samples[p]) * 1000
        lines.append(f'| {shape} | {os.path.getsize(path) / 1e3:.0f} | {m("tool", 1):.2f} | {m("floor6", 1):.2f} | '
                     f'{m("tool", 1) / m("floor6", 1):.2f} | {m("tool", 0):.2f} | {m("floor6", 0):.2f} | '
                     f'{m("tool", 0) / m("floor6", 0):.2f} | {m("fsync", 0):.2f} | {m("fsync", 1):.2f} |')
    v = lambda p, i: statistics.median(s[i] for s in version[p]) * 1000
    lines += ['', f'--version: CPU {v("tool", 1):.2f} ms, wall {v("tool", 0):.2f} ms; a C program that does '
              f'nothing: CPU {v("nothing", 1):.2f} ms, wall {v("nothing", 0):.2f} ms; ratio CPU '
              f'{v("tool", 1) / v("nothing", 1):.2f}, wall {v("tool", 0) / v("nothing", 0):.2f}.', '']

    # The heading, once the rounds are done: the load average (1 minute) before and after them
    # tells whether another program shared the cores.
    lines[1] = (f'{time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}; {args.rounds} alternating rounds, '
                f'medians; {os.uname().release}, {len(os.sched_getaffinity(0))} cores usable; '
                f'load {load_at_start:.2f} at start, {os.getloadavg()[0]:.2f} at the end of the rounds.')
    if args.loop > 0:
        lines += [f'Loops of {args.loop} runs, each after a copy of the workbook (ms per run, wall and CPU):', '',
                  '| workbook | tool wall | floor6 wall | nothing wall | tool CPU | floor6 CPU | nothing CPU | '
                  'tool / floor6 wall | tool / nothing wall |', '|---|---:|---:|---:|---:|---:|---:|---:|---:|']
        for shape, path in (book.split(':', 1) for book in args.books):
            sheet, cells, ranges, entry = JOBS.get(shape, DEFAULT_JOB)
            body = {'tool': f'"$T" "$C" "$S" "$K" "$R"', 'floor6': f'"$F" "$B" "$O" "$E"', 'nothing': '"$N"'}
            loops = {}
            for program in ('tool', 'floor6', 'nothing'):
                script = f'for ((i = 0; i < {args.loop}; i++)); do cp "$B" "$C" && {body[program]} >/dev/null || exit 1; done'
                env = dict(os.environ, T=args.tool, F=args.floor6, N=args.nothing, B=path, C=copy, O=out,
                           S=sheet, K=cells, R=ranges, E=entry)
                loops[program] = [x / args.loop * 1000 for x in timed_env(['bash', '-c', script], env)]
            lines.append(f'| {shape} | {loops["tool"][0]:.2f} | {loops["floor6"][0]:.2f} | {loops["nothing"][0]:.2f} | '
                         f'{loops["tool"][1]:.2f} | {loops["floor6"][1]:.2f} | {loops["nothing"][1]:.2f} | '
                         f'{loops["tool"][0] / loops["floor6"][0]:.2f} | {loops["tool"][0] / loops["nothing"][0]:.2f} |')
        lines += ['', f'Load at the end of the loops: {os.getloadavg()[0]:.2f}.', '']
    text = '\n'.join(lines)
    print(text)
    replace_section(args.results, HEADING, text)


def timed_env(command, env):
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f'failed: {" ".join(command)}')
    # A shell's rusage from wait4 includes the children it waited for: copies and programs.
    return wall, usage.ru_utime + usage.ru_stime


if __name__ == '__main__':
    main()

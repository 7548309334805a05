#!/usr/bin/env python3
"""Measures the Python package against the command line it carries; prints markdown tables.

    VENV/bin/python bench/python_package.py [--rounds R] [--reports N] [--batches B] [--work DIR]

Run it with the Python of an environment the wheel is installed in (scripts/test-python.sh
makes build/python/venv); the command line is the executable that package carries.

1. One call on examples/sales.xlsx: add (the path form and the bytes form), list_groups and
   copy_groups, each against the same form of the command line, in R alternating rounds
   (medians of wall time). The command line is started with posix_spawn and reaped with
   waitpid from this process, the least a caller can spend on it; every add runs on a fresh
   copy made before its clock starts. The target: at most 1.2 x the command line's time, or
   2 ms more, whichever is larger.
2. N small reports (the example with its group, saved by openpyxl, so that the group is gone)
   restored on all cores: the package's copy_groups from a thread pool, from a process pool
   (concurrent.futures, its start included) and from a Dask LocalCluster of CORES worker
   processes (where python3-distributed is installed; its start not included), against
   `xargs -0 -P CORES -n 1 xlsx-sparkline --copy TEMPLATE`, in B alternating batches, each
   on fresh copies; medians of wall time.
"""

import argparse
import logging
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import xlsx_sparkline
from xlsx_sparkline import _tool

HERE = os.path.dirname(os.path.abspath(__file__))
SALES = os.path.join(HERE, "..", "examples", "sales.xlsx")
TARGETS = "H2,H3,H4,H5"
RANGES = ",".join(f"sales!B{row}:G{row}" for row in range(2, 6))
TOOL = _tool.executable()


def spawned(arguments):
    """Wall seconds of one run of the command line, its output thrown away."""
    with open(os.devnull, "wb") as null:
        actions = [(os.POSIX_SPAWN_DUP2, null.fileno(), 1)]
        start = time.perf_counter()
        pid = os.posix_spawn(TOOL, [TOOL, *arguments], os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {TOOL} {' '.join(arguments)}")
    return wall


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def one_call(work, rounds):
    copy = os.path.join(work, "call.xlsx")
    template = os.path.join(work, "call-template.xlsx")
    shutil.copyfile(SALES, template)
    xlsx_sparkline.add(template, "sales", TARGETS, RANGES)
    data = open(SALES, "rb").read()

    def fresh():
        shutil.copyfile(SALES, copy)

    # name: (the package's call, the command line's arguments, whether each needs a fresh copy)
    cases = {
        "add (path)": (lambda: xlsx_sparkline.add(copy, "sales", TARGETS, RANGES),
                       [copy, "sales", TARGETS, RANGES], True),
        "add (bytes)": (lambda: xlsx_sparkline.add(data, "sales", TARGETS, RANGES),
                        [copy, "sales", TARGETS, RANGES], True),
        "list_groups": (lambda: xlsx_sparkline.list_groups(template), ["--list", "--json", template], False),
        "copy_groups": (lambda: xlsx_sparkline.copy_groups(template, copy), ["--copy", template, copy], True),
    }
    samples = {name: {"python": [], "cli": []} for name in cases}
    for round in range(rounds):
        for name, (call, arguments, needs_copy) in cases.items():
            order = ("python", "cli") if round % 2 == 0 else ("cli", "python")
            for who in order:
                if needs_copy:
                    fresh()
                samples[name][who].append(timed(call) if who == "python" else spawned(arguments))
    lines = ["| call | command line ms | Python ms | Python / command line | Python - command line ms | target ms | within |",
             "|---|---:|---:|---:|---:|---:|---|"]
    for name, got in samples.items():
        cli, python = statistics.median(got["cli"]), statistics.median(got["python"])
        target = max(1.2 * cli, cli + 0.002)
        lines.append(f"| {name} | {cli * 1e3:.2f} | {python * 1e3:.2f} | {python / cli:.2f} | "
                     f"{(python - cli) * 1e3:+.2f} | {target * 1e3:.2f} | {'yes' if python <= target else 'NO'} |")
    return lines


def make_reports(folder, dropped, count):
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    reports = [os.path.join(folder, f"report{i:04d}.xlsx") for i in range(count)]
    for report in reports:
        shutil.copyfile(dropped, report)
    return reports


def many_reports(work, count, batches, cores):
    import openpyxl

    template = os.path.join(work, "template.xlsx")
    dropped = os.path.join(work, "dropped.xlsx")
    shutil.copyfile(SALES, template)
    xlsx_sparkline.add(template, "sales", TARGETS, RANGES)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        openpyxl.load_workbook(template).save(dropped)
    folder = os.path.join(work, "reports")

    def pool(reports):
        with ThreadPoolExecutor(max_workers=cores) as executor:
            done = list(executor.map(lambda r: xlsx_sparkline.copy_groups(template, r), reports))
        assert done == [True] * len(reports)

    def processes(reports):
        with ProcessPoolExecutor(max_workers=cores) as executor:
            done = list(executor.map(xlsx_sparkline.copy_groups, [template] * len(reports), reports,
                                     chunksize=16))
        assert done == [True] * len(reports)

    def xargs(reports):
        subprocess.run(["xargs", "-0", "-P", str(cores), "-n", "1", TOOL, "--copy", template],
                       input="\0".join(reports).encode(), check=True)

    ways = {f"thread pool of copy_groups, {cores} threads": pool,
            f"process pool of copy_groups, {cores} processes": processes,
            f"xargs -P {cores} of --copy": xargs}
    client = cluster = None
    try:
        import distributed

        cluster = distributed.LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                                           dashboard_address=None, host="127.0.0.1",
                                           silence_logs=logging.CRITICAL)
        client = distributed.Client(cluster)

        def dask(reports):
            futures = client.map(xlsx_sparkline.copy_groups, [template] * len(reports), reports, pure=False)
            assert client.gather(futures) == [True] * len(reports)

        ways[f"Dask LocalCluster, {cores} worker processes"] = dask
    except ImportError:
        pass
    samples = {name: [] for name in ways}
    try:
        for batch in range(batches):
            names = list(ways)
            for name in names[batch % len(names):] + names[:batch % len(names)]:
                reports = make_reports(folder, dropped, count)
                samples[name].append(timed(lambda: ways[name](reports)))
                expected = xlsx_sparkline.list_groups(template)["sheets"]
                assert all(xlsx_sparkline.list_groups(r)["sheets"] == expected for r in reports[::97])
    finally:
        if client is not None:
            client.close()
            cluster.close()
    baseline = statistics.median(samples[f"xargs -P {cores} of --copy"])
    lines = [f"| {count} reports restored | wall s | per report ms | against xargs |", "|---|---:|---:|---:|"]
    for name, got in samples.items():
        wall = statistics.median(got)
        lines.append(f"| {name} | {wall:.2f} | {wall / count * 1e3:.2f} | {wall / baseline:.2f} |")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--reports", type=int, default=1000)
    parser.add_argument("--batches", type=int, default=5)
    parser.add_argument("--work")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="xs-bench-python-")
    os.makedirs(work, exist_ok=True)
    cores = len(os.sched_getaffinity(0))
    load = os.getloadavg()[0]
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    try:
        first = one_call(work, args.rounds)
        second = many_reports(work, args.reports, args.batches, cores)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print(f"Python {sys.version.split()[0]}, {cores} cores, {started}; load {load:.2f} at start, "
          f"{os.getloadavg()[0]:.2f} at the end; {TOOL}")
    print()
    print(f"One call on examples/sales.xlsx ({args.rounds} alternating rounds, medians):")
    print()
    print("\n".join(first))
    print()
    print(f"{args.reports} small reports on all cores ({args.batches} alternating batches, medians):")
    print()
    print("\n".join(second))


if __name__ == "__main__":
    main()

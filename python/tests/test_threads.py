"""Calls from many threads at once."""

import fcntl
import os
import shutil
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import xlsx_sparkline

from conftest import listing_of


def test_eight_threads_adding_to_one_workbook_leave_eight_groups(sales):
    """The tool locks the workbook (flock) from its read to its rename, so each add reads what
    the one before it wrote."""
    start = threading.Barrier(8)
    errors = []

    def add(row):
        start.wait()
        try:
            xlsx_sparkline.add(sales, "sales", f"I{row}", f"sales!B{row}:G{row}")
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=add, args=(row,)) for row in range(2, 10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    groups = xlsx_sparkline.list_groups(sales)["sheets"][0]["groups"]
    assert sorted(g["sparklines"][0]["target"] for g in groups) == [f"I{row}" for row in range(2, 10)]
    assert all(len(g["sparklines"]) == 1 for g in groups)


def test_an_add_waits_for_the_lock_on_the_workbook(sales):
    """What keeps the eight threads' groups: while another holds the lock, the file is not
    written; once it is released, the add goes on."""
    before = sales.read_bytes()
    with open(sales, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        adding = threading.Thread(target=xlsx_sparkline.add, args=(sales, "sales", "H2", "sales!B2:G2"))
        adding.start()
        time.sleep(0.5)
        assert adding.is_alive()
        assert sales.read_bytes() == before
        fcntl.flock(held, fcntl.LOCK_UN)
    adding.join(60)
    assert not adding.is_alive()
    assert len(xlsx_sparkline.list_groups(sales)["sheets"][0]["groups"]) == 1


def test_a_thread_pool_restores_200_workbooks(tmp_path, template, dropped):
    reports = []
    for i in range(200):
        report = tmp_path / f"report{i:03d}.xlsx"
        shutil.copyfile(dropped, report)
        reports.append(report)
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        written = list(pool.map(lambda r: xlsx_sparkline.copy_groups(template, r), reports))
    assert written == [True] * 200
    expected = listing_of(xlsx_sparkline.list_groups(template))
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        listings = list(pool.map(xlsx_sparkline.list_groups, reports))
    assert [listing_of(d) for d in listings] == [expected] * 200
    assert [d["workbook"] for d in listings] == [str(r) for r in reports]

"""Restoring reports on a distributed engine: a Dask cluster of worker processes, each calling
the package, as a data team's pipeline would across machines."""

import os
import shutil

import distributed
import pytest

import xlsx_sparkline

from conftest import cli_line, listing_of


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None, host="127.0.0.1") as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_four_worker_processes_restore_200_reports(client, tmp_path, template, dropped):
    workers = client.run(os.getpid)
    assert len(set(workers.values())) == 4 and os.getpid() not in workers.values()
    reports = []
    for i in range(200):
        report = tmp_path / f"report{i:03d}.xlsx"
        shutil.copyfile(dropped, report)
        reports.append(str(report))
    futures = client.map(xlsx_sparkline.copy_groups, [str(template)] * 200, reports, pure=False)
    assert client.gather(futures) == [True] * 200
    expected = listing_of(xlsx_sparkline.list_groups(template))
    assert all(listing_of(xlsx_sparkline.list_groups(r)) == expected for r in reports)


def test_an_error_raised_in_a_worker_arrives_whole(client, tmp_path):
    broken = tmp_path / "broken.xlsx"
    broken.write_bytes(b"not a workbook")
    future = client.submit(xlsx_sparkline.copy_groups, str(broken), str(broken), pure=False)
    with pytest.raises(xlsx_sparkline.Error) as raised:
        future.result()
    line = cli_line("--copy", broken, broken)
    assert type(raised.value) is xlsx_sparkline.Error
    assert (raised.value.text, str(raised.value), raised.value.workbook) == (line, line, str(broken))

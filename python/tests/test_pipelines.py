"""The pipelines of examples/, run as written: openpyxl, and pandas appending through openpyxl,
each dropping the template's sparklines, and copy_groups putting them back. Checked by the
listing against the template, by openpyxl reading the figures filled in, and by LibreOffice
Calc drawing every sparkline the template has, each with its group's look."""

import subprocess
import sys
import warnings

import pytest

import xlsx_sparkline

from conftest import EXAMPLES, REPO, TARGETS, RANGES, listing_of

sys.path.insert(0, str(REPO / "tests" / "interop"))
import interop  # noqa: E402  (LibreOffice's conversion and its reading, as the interop tests use them)

PIPELINES = ["openpyxl_pipeline.py", "pandas_pipeline.py"]
JUNE = [180, 115, 181, 131]


@pytest.fixture(scope="module")
def pipelines(tmp_path_factory):
    """Each example run once in a folder of its own: {example: folder}."""
    folders = {}
    for example in PIPELINES:
        folder = tmp_path_factory.mktemp(example.split("_")[0])
        run = subprocess.run([sys.executable, str(EXAMPLES / example), str(folder)],
                             capture_output=True, text=True, timeout=300)
        assert run.returncode == 0, run
        printed = [f"sales {t} <- {r}" for t, r in zip(TARGETS, RANGES)]
        assert run.stdout.splitlines() == printed
        # openpyxl dropped the groups on its way through.
        assert "Sparkline Group extension is not supported and will be removed" in run.stderr
        folders[example] = folder
    return folders


@pytest.mark.parametrize("example", PIPELINES)
def test_the_report_lists_the_templates_groups(pipelines, example):
    folder = pipelines[example]
    template = xlsx_sparkline.list_groups(folder / "template.xlsx")
    assert [len(g["sparklines"]) for g in template["sheets"][0]["groups"]] == [4]
    assert listing_of(xlsx_sparkline.list_groups(folder / "report.xlsx")) == listing_of(template)


@pytest.mark.parametrize("example", PIPELINES)
def test_the_report_keeps_the_figures_filled_in(pipelines, example):
    import openpyxl

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        sheet = openpyxl.load_workbook(pipelines[example] / "report.xlsx")["sales"]
    assert [sheet.cell(row=row, column=7).value for row in range(2, 6)] == JUNE
    assert [sheet.cell(row=row, column=1).value for row in range(2, 6)] == ["North", "South", "East", "West"]


def test_libreoffice_draws_the_templates_sparklines_in_both_reports(pipelines, tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    files = []
    for i, example in enumerate(PIPELINES):
        for kind in ("template", "report"):
            link = inputs / f"{kind}{i}.xlsx"
            link.write_bytes((pipelines[example] / f"{kind}.xlsx").read_bytes())
            files.append(str(link))
    converted = interop.convert_to_fods(files, str(tmp_path / "out"), str(tmp_path / "profile"))
    assert converted.returncode == 0, converted

    def drawn(name):
        """The sheets, and the sparklines as (cell, range, their group's look): the look
        without colours, which LibreOffice takes from the workbook's theme, a part that the
        example workbook lacks and openpyxl adds."""
        sheets, sparklines = interop.read_fods(str(tmp_path / "out" / f"{name}.fods"))
        looks = [sorted((k, v) for k, v in s[2].items() if "}color-" not in k) for s in sparklines]
        return sheets, sorted((s[0], s[1], look) for s, look in zip(sparklines, looks)), sparklines

    calcext = "{%s}" % interop.ODF_CALCEXT
    for i, _ in enumerate(PIPELINES):
        sheets, template, _ = drawn(f"template{i}")
        assert [cell for cell, _, _ in template] == [(("sales", t),) for t in TARGETS]
        assert [data for _, data, _ in template] == [(("sales", r[6:8]), ("sales", r[9:])) for r in RANGES]
        report_sheets, report, raw = drawn(f"report{i}")
        assert (report_sheets, report) == (sheets, template)
        for _, _, group in raw:
            assert (group[calcext + "type"], group[calcext + "display-empty-cells-as"]) == ("line", "gap")
            assert group[calcext + "color-series"].startswith("#")

#!/usr/bin/python3
"""Makes the workbooks of this folder that come from other producers.

Run by hand from anywhere, with Debian's python3-xlsxwriter, python3-openpyxl,
libreoffice-calc-nogui and gnumeric installed:

    /usr/bin/python3 tests/data/corpus/make_fixtures.py SHARED_CORPUS

SHARED_CORPUS is the folder of the collection of workbooks saved by spreadsheet
applications; the files listed in COPIED are taken from it unchanged. The
outputs are checked in; README.md says in one line each how a file was made.
"""

import datetime
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_DATE = datetime.datetime(2024, 3, 1, 12, 0, 0)

# Files saved by spreadsheet applications, copied unchanged. The new name keeps the
# source folder (its licence is in README.md) before "__".
COPIED = {
    "apache+poi/test-data/spreadsheet/sample.strict.xlsx": "apache+poi__sample.strict.xlsx",
    "apache+poi/test-data/spreadsheet/49609.xlsx": "apache+poi__49609.xlsx",
    "apache+poi/test-data/spreadsheet/61652.xlsx": "apache+poi__61652.xlsx",
    "apache+poi/test-data/spreadsheet/simple-monthly-budget.xlsx":
        "apache+poi__simple-monthly-budget.xlsx",
    "apache+poi/test-data/spreadsheet/right-to-left.xlsx": "apache+poi__right-to-left.xlsx",
    "apache+poi/test-data/spreadsheet/SimpleMacro.xlsm": "apache+poi__SimpleMacro.xlsm",
    "apache+poi/test-data/spreadsheet/xlmmacro.xlsm": "apache+poi__xlmmacro.xlsm",
    "apache+poi/test-data/openxml4j/50154.xlsx": "apache+poi__50154.xlsx",
    "apache+poi/test-data/spreadsheet/test.xltx": "apache+poi__test.xltx",
    "apache+poi/test-data/spreadsheet/bug67784.xlsx": "apache+poi__bug67784.xlsx",
    "apache+poi/test-data/spreadsheet/style-alternate-content.xlsx":
        "apache+poi__style-alternate-content.xlsx",
    "apache+poi/test-data/spreadsheet/"
    "clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5636439151607808.xlsx":
        "apache+poi__fuzz-truncated-zip.xlsx",
    "apache+poi/test-data/spreadsheet/"
    "clusterfuzz-testcase-minimized-POIFuzzer-5040805309710336.xlsx":
        "apache+poi__fuzz-bad-crc.xlsx",
    "SheetJS+test_files/BlankSheetTypes.xlsm": "SheetJS+test_files__BlankSheetTypes.xlsm",
    "SheetJS+test_files/DataTypesFormats.xlsx": "SheetJS+test_files__DataTypesFormats.xlsx",
    "SheetJS+test_files/defined_names_unicode.xlsx":
        "SheetJS+test_files__defined_names_unicode.xlsx",
    "SheetJS+test_files/wps/fn.xlsx": "SheetJS+test_files__wps-fn.xlsx",
    "SheetJS+test_files/AutoFilter.xlsx": "SheetJS+test_files__AutoFilter.xlsx",
    "tfussell+xlnt/tests/data/10_comments_hyperlinks_formulae.xlsx":
        "tfussell+xlnt__10_comments_hyperlinks_formulae.xlsx",
    "tfussell+xlnt/tests/data/7_encrypted_standard.xlsx":
        "tfussell+xlnt__7_encrypted_standard.xlsx",
    "nolze+msoffcrypto-tool/tests/inputs/example_password.xlsx":
        "nolze+msoffcrypto-tool__example_password.xlsx",
}

ROWS = [
    [3, 5, 2, 8, 6],
    [9, 7, 4, 5, 1],
    [1, 2, 4, 8, 16],
    [5, -2, 3, -4, 6],
    [2, 2, 3, 2, 2],
]


def out(name):
    return os.path.join(HERE, name)


def tiny_png():
    """A 16 x 8 red-to-blue gradient PNG, written without an image library."""
    width, height = 16, 8
    raw = b"".join(
        b"\x00" + b"".join(bytes((255 - x * 16, 64, x * 16)) for x in range(width))
        for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def new_xlsxwriter(name):
    wb = xlsxwriter.Workbook(out(name))
    wb.set_properties({"created": FIXED_DATE, "author": "xlsx-sparkline tests"})
    return wb


def write_rows(ws, first_row=0):
    for r, row in enumerate(ROWS):
        ws.write_row(first_row + r, 0, row)


def xlsxwriter_sparklines():
    wb = new_xlsxwriter("xlsxwriter-sparklines.xlsx")
    ws = wb.add_worksheet("Sheet1")
    write_rows(ws)
    ws.add_sparkline("F1", {"range": "Sheet1!A1:E1"})
    ws.add_sparkline("F2", {"range": "Sheet1!A2:E2", "type": "column", "style": 12})
    ws.add_sparkline("F3", {"range": "Sheet1!A3:E3", "markers": True, "high_point": True})
    wb.close()


def xlsxwriter_sparkline_looks():
    """Groups of many looks on two sheets: every type, markers and points, colours, axes,
    empty and hidden cells, custom and shared bounds, groups of several sparklines. (No date
    axis: LibreOffice 7.4 fails to load a workbook with a sparkline group that has one.)"""
    wb = new_xlsxwriter("xlsxwriter-sparkline-looks.xlsx")
    ws = wb.add_worksheet("Looks")
    write_rows(ws)
    ws.add_sparkline("G1", {"range": "Looks!A1:E1", "markers": True, "first_point": True,
                            "last_point": True, "series_color": "#C00000",
                            "markers_color": "#00B050", "weight": 2.25})
    ws.add_sparkline("G2", {"range": "Looks!A2:E2", "type": "column", "style": 7,
                            "high_point": True, "low_point": True, "negative_points": True,
                            "max": 20, "min": 0})
    ws.add_sparkline("G4", {"range": "Looks!A4:E4", "type": "win_loss", "axis": True,
                            "negative_points": True, "reverse": True})
    ws.add_sparkline("H1", {"location": ["H1", "H2", "H3"],
                            "range": ["Looks!A1:E1", "Looks!A2:E2", "Looks!A3:E3"],
                            "empty_cells": "connect", "show_hidden": True, "max": "group",
                            "min": "group", "style": 20})
    ws.add_sparkline("G5", {"range": "Looks!A5:E5", "empty_cells": "zero", "style": 31})
    other = wb.add_worksheet("Win loss")
    write_rows(other)
    other.add_sparkline("F1", {"location": ["F1", "F2"],
                               "range": ["'Win loss'!A1:E1", "'Win loss'!A2:E2"],
                               "type": "column", "style": 15})
    other.add_sparkline("F4", {"range": "'Win loss'!A4:E4", "type": "win_loss"})
    wb.close()


def xlsxwriter_databars():
    wb = new_xlsxwriter("xlsxwriter-databars.xlsx")
    ws = wb.add_worksheet("Bars")
    write_rows(ws)
    ws.conditional_format("A1:E5", {"type": "data_bar", "data_bar_2010": True})
    ws.conditional_format("A6:A6", {"type": "cell", "criteria": ">", "value": 3,
                                     "format": wb.add_format({"bold": True})})
    ws.add_sparkline("G1", {"range": "Bars!A1:E1"})
    wb.close()


def xlsxwriter_table_validation():
    wb = new_xlsxwriter("xlsxwriter-table-validation.xlsx")
    ws = wb.add_worksheet("Table")
    ws.add_table("A1:E6", {"name": "Numbers", "data": ROWS,
                           "columns": [{"header": h} for h in ("Mon", "Tue", "Wed", "Thu", "Fri")]})
    ws.data_validation("G2:G6", {"validate": "list", "source": ["up", "down", "flat"]})
    ws.data_validation("H2:H6", {"validate": "integer", "criteria": "between",
                                 "minimum": 1, "maximum": 10})
    wb.close()


def xlsxwriter_links_comments():
    wb = new_xlsxwriter("xlsxwriter-links-comments.xlsx")
    ws = wb.add_worksheet("Links")
    write_rows(ws)
    ws.write_url("G1", "https://example.com/report", string="report")
    ws.write_url("G2", "internal:Other!A1", string="other sheet")
    ws.write_comment("A1", "first value")
    ws.write_comment("B2", "a note with <angle> & ampersand")
    other = wb.add_worksheet("Other")
    other.write("A1", "target of the link")
    wb.close()


def xlsxwriter_image_chart():
    wb = new_xlsxwriter("xlsxwriter-image-chart.xlsx")
    ws = wb.add_worksheet("Pictures")
    write_rows(ws)
    ws.insert_image("H1", "gradient.png", {"image_data": io.BytesIO(tiny_png())})
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=Pictures!$A$1:$E$1"})
    ws.insert_chart("H6", chart, {"x_scale": 0.5, "y_scale": 0.5})
    wb.close()


def xlsxwriter_sheets():
    wb = new_xlsxwriter("xlsxwriter-sheets.xlsx")
    summary = wb.add_worksheet("Summary")
    summary.write("A1", "see the other sheets")
    for name in ("Données", "Bob's", "Q1 2024"):
        write_rows(wb.add_worksheet(name))
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "='Bob''s'!$A$1:$E$1"})
    chartsheet = wb.add_chartsheet("Chart1")
    chartsheet.set_chart(chart)
    wb.close()


def xlsxwriter_macro():
    with zipfile.ZipFile(out("apache+poi__SimpleMacro.xlsm")) as z:
        vba = z.read("xl/vbaProject.bin")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "vbaProject.bin")
        with open(path, "wb") as f:
            f.write(vba)
        wb = new_xlsxwriter("xlsxwriter-macro.xlsm")
        ws = wb.add_worksheet("Sheet1")
        write_rows(ws)
        wb.add_vba_project(path)
        wb.close()


def openpyxl_files():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Werte"
    for row in ROWS:
        ws.append(row)
    ws.merge_cells("A7:E7")
    ws["A7"] = "merged über fünf Zellen"
    ws.freeze_panes = "A2"
    ws["F6"].number_format = "0.00%"
    wb.create_sheet("Leer")
    wb.save(out("openpyxl-basic.xlsx"))

    tpl = openpyxl.Workbook()
    tpl.active.title = "Vorlage"
    for row in ROWS:
        tpl.active.append(row)
    tpl.template = True
    tpl.save(out("openpyxl-template.xltx"))


def convert(tool_args, src, dst):
    """Runs a converter in a scratch directory and moves its one output to dst."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(tool_args(tmp), check=True, stdout=subprocess.DEVNULL)
        made = [f for f in os.listdir(tmp) if not f.startswith(".") and f != "profile"]
        assert len(made) == 1, made
        shutil.move(os.path.join(tmp, made[0]), out(dst))


def soffice(fmt, src, dst):
    convert(lambda tmp: ["soffice", f"-env:UserInstallation=file://{tmp}/profile",
                         "--headless", "--convert-to", fmt, "--outdir", tmp, out(src)],
            src, dst)


def libreoffice_files():
    soffice("xlsx", "source-values.csv", "libreoffice-from-csv.xlsx")
    soffice("xlsx", "source-sparklines.fods", "libreoffice-from-fods.xlsx")
    soffice("xlsx", "xlsxwriter-sparkline-looks.xlsx", "libreoffice-sparkline-looks.xlsx")
    soffice("xls", "source-values.csv", "libreoffice-biff8.xls")


def gnumeric_files():
    for src, dst in (("source-values.csv", "gnumeric-from-csv.xlsx"),
                     ("xlsxwriter-sheets.xlsx", "gnumeric-resaved-sheets.xlsx")):
        convert(lambda tmp: ["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", out(src),
                             os.path.join(tmp, dst)], src, dst)


def copy_shared(shared):
    for src, dst in COPIED.items():
        shutil.copyfile(os.path.join(shared, src), out(dst))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_fixtures.py SHARED_CORPUS")
    copy_shared(sys.argv[1])
    xlsxwriter_sparklines()
    xlsxwriter_sparkline_looks()
    xlsxwriter_databars()
    xlsxwriter_table_validation()
    xlsxwriter_links_comments()
    xlsxwriter_image_chart()
    xlsxwriter_sheets()
    xlsxwriter_macro()
    openpyxl_files()
    libreoffice_files()
    gnumeric_files()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Makes worksheets compressed by other producers, for the Deflate splice tests.

  make.py OUTDIR                the quick ones, made when the tests run: Python's zipfile at
                                levels 1, 6 and 9, Info-ZIP's zip -1 and -9, openpyxl, XlsxWriter
  make.py --libreoffice OUTDIR  libreoffice.xlsx, checked in beside this script (soffice is slow)

Each archive holds a worksheet of a few hundred kilobytes, long enough for several Deflate
blocks. The Python packages are Debian's, hence /usr/bin/python3.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

# LibreOffice compresses in parallel pieces (ending each with an empty stored block) only
# from about a megabyte of text on; Info-ZIP at level 1 writes blocks of about 130 KB.
LIBREOFFICE_ROWS = 2400
ROWS = 8000
COLUMNS = 8


def value(row, column):
    return (row * 7 + column * 13) % 1000


def column_name(column):
    return chr(ord("A") + column)


def sheet_xml():
    """A worksheet with an extension list at its end, as a spreadsheet application writes one."""
    parts = [
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<dimension ref="A1:%s%d"/><sheetData>' % (column_name(COLUMNS - 1), ROWS)
    ]
    for row in range(1, ROWS + 1):
        cells = "".join('<c r="%s%d"><v>%d</v></c>' % (column_name(c), row, value(row, c))
                        for c in range(COLUMNS))
        parts.append('<row r="%d">%s</row>' % (row, cells))
    parts.append('</sheetData><extLst><ext uri="{00000000-0000-0000-0000-000000000001}">'
                 '<x:note xmlns:x="urn:example">kept</x:note></ext></extLst></worksheet>')
    return "".join(parts)


def rows(count=ROWS):
    for row in range(1, count + 1):
        yield [value(row, c) for c in range(COLUMNS)]


def make_quick(out):
    sheet = sheet_xml()
    for level in (1, 6, 9):
        with zipfile.ZipFile(os.path.join(out, "zipfile-%d.zip" % level), "w",
                             zipfile.ZIP_DEFLATED, compresslevel=level) as z:
            z.writestr("sheet1.xml", sheet)
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "sheet1.xml"), "w") as f:
            f.write(sheet)
        for level in (1, 9):
            target = os.path.abspath(os.path.join(out, "infozip-%d.zip" % level))
            if os.path.exists(target):
                os.remove(target)
            subprocess.run(["zip", "-q", "-%d" % level, "-X", target, "sheet1.xml"], cwd=work,
                           check=True)

    import openpyxl
    book = openpyxl.Workbook()
    for r in rows():
        book.active.append(r)
    book.save(os.path.join(out, "openpyxl.xlsx"))

    import xlsxwriter
    book = xlsxwriter.Workbook(os.path.join(out, "xlsxwriter.xlsx"))
    sheet = book.add_worksheet()
    for i, r in enumerate(rows()):
        sheet.write_row(i, 0, r)
    book.close()


def make_libreoffice(out):
    with tempfile.TemporaryDirectory() as work:
        csv = os.path.join(work, "libreoffice.csv")
        with open(csv, "w") as f:
            for r in rows(LIBREOFFICE_ROWS):
                f.write(",".join(str(v) for v in r) + "\n")
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "xlsx", "--outdir", out, csv], check=True,
                       stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    if sys.argv[1] == "--libreoffice":
        make_libreoffice(sys.argv[2])
    else:
        make_quick(sys.argv[1])

#!/usr/bin/env python3
"""A report filled in with openpyxl, its sparklines kept.

    python3 examples/openpyxl_pipeline.py [OUTDIR]

Writes OUTDIR/template.xlsx, the example workbook with a sparkline of each region's months in
column H, and OUTDIR/report.xlsx: openpyxl loads the template, fills in June's figures and saves
it, which drops the sparklines ("Sparkline Group extension is not supported and will be
removed"); copy_groups puts them back. Prints the report's sparklines.
"""

import os
import shutil
import sys

import openpyxl

import xlsx_sparkline

here = os.path.dirname(os.path.abspath(__file__))
outdir = sys.argv[1] if len(sys.argv) > 1 else "."
template = os.path.join(outdir, "template.xlsx")
report = os.path.join(outdir, "report.xlsx")

# The template: one sparkline per region, of its figures from January to June.
shutil.copyfile(os.path.join(here, "sales.xlsx"), template)
xlsx_sparkline.add(template, "sales", ["H2", "H3", "H4", "H5"],
                   ["sales!B2:G2", "sales!B3:G3", "sales!B4:G4", "sales!B5:G5"])

# The report: June's figures (column G) filled in; openpyxl's save drops the sparklines.
book = openpyxl.load_workbook(template)
sheet = book["sales"]
for row, figure in zip(range(2, 6), [180, 115, 181, 131]):
    sheet.cell(row=row, column=7, value=figure)
book.save(report)

# The sparklines put back.
xlsx_sparkline.copy_groups(template, report)
for sheet in xlsx_sparkline.list_groups(report)["sheets"]:
    for group in sheet["groups"]:
        for sparkline in group["sparklines"]:
            print(sheet["name"], sparkline["target"], "<-", sparkline["range"])

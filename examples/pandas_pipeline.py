#!/usr/bin/env python3
"""A report written by pandas into a copy of a template, its sparklines kept.

    python3 examples/pandas_pipeline.py [OUTDIR]

Writes OUTDIR/template.xlsx, the example workbook with a sparkline of each region's months in
column H, and OUTDIR/report.xlsx: a copy of the template into which pandas writes this
half-year's figures, appending through openpyxl, which drops the sparklines; copy_groups puts
them back. Prints the report's sparklines.
"""

import os
import shutil
import sys

import pandas as pd

import xlsx_sparkline

here = os.path.dirname(os.path.abspath(__file__))
outdir = sys.argv[1] if len(sys.argv) > 1 else "."
template = os.path.join(outdir, "template.xlsx")
report = os.path.join(outdir, "report.xlsx")

# The template: one sparkline per region, of its figures from January to June.
shutil.copyfile(os.path.join(here, "sales.xlsx"), template)
xlsx_sparkline.add(template, "sales", ["H2", "H3", "H4", "H5"],
                   ["sales!B2:G2", "sales!B3:G3", "sales!B4:G4", "sales!B5:G5"])

# The report: the figures as a data frame, revised for June, written over the template's.
figures = pd.read_csv(os.path.join(here, "sales.csv"), index_col="Region").drop(columns="Trend")
figures["Jun"] = [180, 115, 181, 131]
shutil.copyfile(template, report)
with pd.ExcelWriter(report, mode="a", engine="openpyxl", if_sheet_exists="overlay") as writer:
    figures.to_excel(writer, sheet_name="sales", startrow=1, startcol=1, header=False, index=False)

# The sparklines put back.
xlsx_sparkline.copy_groups(template, report)
for sheet in xlsx_sparkline.list_groups(report)["sheets"]:
    for group in sheet["groups"]:
        for sparkline in group["sparklines"]:
            print(sheet["name"], sparkline["target"], "<-", sparkline["range"])

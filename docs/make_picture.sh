#!/bin/sh
# Makes docs/sparklines.png: LibreOffice Calc showing a workbook to which xlsx-sparkline added
# four line sparklines. Run by hand, not in CI: it needs a LibreOffice with a window (Debian's
# libreoffice-calc, not the -nogui build the tests use), xvfb and imagemagick.
#   sh docs/make_picture.sh path/to/xlsx-sparkline
set -eu
tool=$(realpath "$1")
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cd "$work"

/usr/bin/python3 - <<'PY'
import openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sales"
ws.append(["Region", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Trend"])
for row in (["North", 12, 15, 11, 18, 21, 19, 24, 27], ["South", 8, 6, 9, 7, 10, 6, 9, 5],
            ["East", 3, 5, 8, 13, 21, 34, 30, 38], ["West", 20, 18, 19, 15, 14, 16, 11, 9]):
    ws.append(row)
for c in ws[1]:
    c.font = Font(bold=True)
for col in "BCDEFGHI":
    ws.column_dimensions[col].width = 7
ws.column_dimensions["J"].width = 24
for r in range(2, 6):
    ws.row_dimensions[r].height = 30
wb.save("demo.xlsx")
PY
"$tool" demo.xlsx Sales J2,J3,J4,J5 Sales!B2:I2,Sales!B3:I3,Sales!B4:I4,Sales!B5:I5

Xvfb :77 -screen 0 1024x700x24 -nolisten tcp & xvfb=$!
sleep 2
DISPLAY=:77 SAL_USE_VCLPLUGIN=gen soffice -env:UserInstallation=file://$work/profile \
  --calc --norestore --nologo demo.xlsx & office=$!
sleep 20
DISPLAY=:77 import -window root full.png
kill $office $xvfb
/usr/bin/convert full.png -crop 915x236+0+77 +repage -strip PNG8:"$docs/sparklines.png"
rm -rf "$work"

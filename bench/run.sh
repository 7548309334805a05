#!/usr/bin/env bash
# Measures the tool on a generated workbook whose one worksheet has ROWS rows of ten cells
# (default 100,000), against `unzip -t` on the same file as the baseline measured in the same
# run: the whole run of the tool, then its phases and the Deflate levels of the saved sheet.
# Timings are the best of three runs.
#
#   bench/run.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-100000}
work=build/bench
mkdir -p "$work"

cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF \
  -DXS_BENCH=ON >/dev/null
cmake --build build/bench-release -j "$(nproc)" >/dev/null
tool=build/bench-release/src/xlsx-sparkline

book=$work/rows-$rows.xlsx
python3 - "$book" "$rows" <<'PY'
import sys, zipfile
path, rows = sys.argv[1], int(sys.argv[2])
main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
out = [f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{main}" xmlns:r="{rel}"><sheetData>']
for r in range(1, rows + 1):
    cells = ''.join(f'<c r="{c}{r}"><v>{(r * 7919 + i * 104729) % 100003}</v></c>'
                    for i, c in enumerate('ABCDEFGHIJ'))
    out.append(f'<row r="{r}">{cells}</row>')
out.append('</sheetData></worksheet>')
parts = {
    '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
    '_rels/.rels': f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{main}" xmlns:r="{rel}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    'xl/worksheets/sheet1.xml': ''.join(out),
}
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
PY
echo "workbook: $book, $(stat -c %s "$book") bytes, $rows rows"

best() {  # best wall time of three runs of a command, in seconds
  python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
print(f'{min(times):.3f}')
PY
}

baseline=$(best unzip -tqq "$book")
copy=$work/copy.xlsx
run=$(best bash -c "cp '$book' '$copy' && '$tool' '$copy' Data L1,L2 Data!A1:J1,Data!A2:J2")
copyOnly=$(best cp "$book" "$copy")
cp "$book" "$copy"
memory=$(python3 - "$tool" "$copy" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1], sys.argv[2], 'Data', 'L1', 'Data!A1:J1'], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)
python3 - "$baseline" "$run" "$copyOnly" <<'PY'
import sys
baseline, run, copy = map(float, sys.argv[1:])
print(f'unzip -t (baseline):            {baseline:.3f} s  1.00')
print(f'xlsx-sparkline, whole run:      {run - copy:.3f} s  {(run - copy) / baseline:.2f} x unzip -t')
PY
echo "peak memory of one run: ${memory} KiB"
build/bench-release/bench/phases "$book" Data

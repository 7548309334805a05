#!/usr/bin/env bash
# Compares the ZIP reader and writer with independent tools on one large archive of
# XML-like text (about 100 MB uncompressed, made by Python's zipfile at zlib's default level):
#   - reading and extracting every entry (CRC checked) against `unzip -t`;
#   - writing every part with Deflate at the save's level (6) against Python's zipfile
#     writing the same parts from memory (zlib, level 6);
#   - writing by copying the compressed data, as the save does for untouched parts.
# Timings are the best of three runs. Optional; not part of the build or the tests.
#
#   bench/zip_bench.sh [work directory]      (default: build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/bench}
mkdir -p "$work"

cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF \
  -DXS_BENCH=ON >/dev/null
cmake --build build/bench-release -j 2 --target zip_bench >/dev/null
cp build/bench-release/bench/zip_bench "$work/zip_bench"

archive=$work/large.zip
python3 - "$archive" <<'PY'
import random, sys, zipfile
random.seed(1)
words = ['alpha', 'beta', 'gamma', 'delta', 'total', 'north', 'south', 'quarter', 'revenue']
def sheet(rows):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet><sheetData>']
    for r in range(1, rows + 1):
        out.append(f'<row r="{r}">')
        for c in 'ABCDEFGH':
            if c == 'A':
                out.append(f'<c r="{c}{r}" t="inlineStr"><is><t>{random.choice(words)} {r}</t></is></c>')
            else:
                out.append(f'<c r="{c}{r}"><v>{random.randint(0, 10**6) / 100}</v></c>')
        out.append('</row>')
    out.append('</sheetData></worksheet>')
    return ''.join(out).encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', b'<Types/>')
    for i in range(1, 9):
        z.writestr(f'xl/worksheets/sheet{i}.xml', sheet(36000))
PY
ls -l "$archive"

best_of_three() {
  local best=
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  printf '%.3f' "$best"
}

ours=$("$work/zip_bench" "$archive" "$work/out.zip")
echo "$ours"
unzip_t=$(best_of_three unzip -tqq "$archive")
python_write=$(python3 - "$archive" <<'PY'
import sys, time, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    parts = [(n, z.read(n)) for n in z.namelist()]
best = 1e9
for _ in range(3):
    start = time.perf_counter()
    with zipfile.ZipFile(sys.argv[1] + '.py.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as out:
        for name, data in parts:
            out.writestr(name, data)
    best = min(best, time.perf_counter() - start)
print(f'{best:.3f}')
PY
)
unzip -tqq "$work/out.zip"
unzip -tqq "$work/out.zip.copy"
read_s=$(awk '/^read\+extract / {print $2}' <<<"$ours")
reused_s=$(awk '/^read\+extract-reused/ {print $2}' <<<"$ours")
write_s=$(awk '/^write-deflate/ {print $2}' <<<"$ours")
copy_s=$(awk '/^write-copy/ {print $2}' <<<"$ours")
ratio() { echo "$1 / $2" | bc -l | cut -c1-5; }
echo "unzip -t: ${unzip_t}s   zipfile write: ${python_write}s ($(stat -c %s "$archive.py.zip") bytes)"
echo "read+extract / unzip -t:                $(ratio "$read_s" "$unzip_t")"
echo "read+extract, reused buffer / unzip -t: $(ratio "$reused_s" "$unzip_t")"
echo "write (deflate) / zipfile write:        $(ratio "$write_s" "$python_write")"
echo "write (copy) / write (deflate):         $(ratio "$copy_s" "$write_s")"

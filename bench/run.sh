#!/usr/bin/env bash
# Measures the tool against the mandatory work of a save on generated workbooks and on
# examples/sales.xlsx; prints a table of medians and ratios and writes it to bench/RESULTS.md.
#
#   bench/run.sh [--rounds N] [--huge] [--quick]
#
# Workbooks (made once by bench/make_books.py into build/bench, then reused): one sheet of
# 100,000 and of 1,000,000 rows of ten numbers, a hundred sheets, a 192 MiB shared-strings
# part; --huge adds a sheet of 1,048,576 rows of 140 numbers (about 4.8 GB of text, several
# minutes to make and to measure); --quick keeps only sales and the 100,000 rows. Each round
# runs, alternating: the tool on a fresh copy, floor6, an expat pass over the sheet, unzip -t
# (bench/measure.py says how each is timed). Rounds default to 5.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
shapes=(rows-100000 rows-1000000 sheets-100 strings-192)
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift ;;
    --huge) shapes+=(huge) ;;
    --quick) shapes=(rows-100000) ;;
    *) echo "usage: bench/run.sh [--rounds N] [--huge] [--quick]" >&2; exit 2 ;;
  esac
  shift
done
work=build/bench
mkdir -p "$work"

cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF \
  -DXS_BENCH=ON >/dev/null
cmake --build build/bench-release -j 2 --target xlsx-sparkline floor6 expat_pass >/dev/null
bin=build/bench-release

python3 bench/make_books.py "$work" "${shapes[@]}"
books=(sales:examples/sales.xlsx)
for shape in "${shapes[@]}"; do books+=("$shape:$work/$shape.xlsx"); done
python3 bench/measure.py --tool "$bin/src/xlsx-sparkline" --floor6 "$bin/bench/floor6" \
  --expat "$bin/bench/expat_pass" --work "$work" --rounds "$rounds" --results bench/RESULTS.md \
  "${books[@]}"

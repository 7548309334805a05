#!/usr/bin/env bash
# Measures the tool against the mandatory work of a save on generated workbooks and on
# examples/sales.xlsx; prints a table of medians and ratios and puts it in bench/RESULTS.md, where
# each measurement has one section that its next run replaces.
#
#   bench/run.sh [--rounds N] [--huge] [--quick] [--fixed] [--hostile] [--list] [--threads] [--copy-scale]
#                [--shapes "SHAPE..."] [--work DIR] [--baseline TOOL] [--cpus LIST]
#                [--baseline-label TEXT] [--results FILE] [--no-fixed]
#
# --threads measures only the tool on 1, 2, 4, 8 and all cores side by side against floor6 in
# the same rounds (bench/threads.py), and against the input and output of a durable save alone
# (bench/replace_floor.c), on many, rows-100000 and rows-1000000 (or --shapes);
# rounds default to 7 there. Its table replaces the section "Threads" in bench/RESULTS.md.
#
# --hostile measures only the sheets shaped against the streaming reader (bench/make_books.py
# lists them: millions of Deflate blocks, 256 MiB and 4.5 GiB of blanks before the extension
# list, a 256 MiB comment among the rows, a 128 MiB comment mixing DEL, a 128 MiB inline string
# of " x"): one run each on a fresh copy, its peak RSS and wall time as /usr/bin/time reports
# them, against the file's size plus 64 MiB, and the time per inflated byte against that of
# rows-1000000 in the same run. Then bench/hostile.py: the add run, --list and --list --json,
# their peak RSS and CPU against one expat pass over the sheet, medians of --rounds alternating
# rounds (3 unless given; the 4.5 GiB sheet left out, which the expat pass would hold whole).
# The tables replace the section an earlier --hostile run left in bench/RESULTS.md.
#
# --hostile also measures --copy on two shapes of sparkline groups (100,000 groups of one
# sparkline; one group of 1,000,000), against --list and against a second --copy that finds
# every group held (bench/copy_scale.py). --copy-scale measures only that, at 10,000, 100,000
# and 1,000,000 sparklines in both shapes, and replaces the section "--copy at scale".
# --list measures only --list and --list --json against the add run on the large workbook (and
# huge with --huge), alternating in each round (bench/listing.py); rounds default to 3 there.
#
# Workbooks (made once by bench/make_books.py into build/bench, then reused): one sheet of
# 100,000 and of 1,000,000 rows of ten numbers, a hundred sheets, a 192 MiB shared-strings
# part; --huge adds a sheet of 1,048,576 rows of 140 numbers (about 4.8 GB of text, several
# minutes to make and to measure); --quick keeps only sales and the 100,000 rows. Each round
# runs, alternating: the tool on a fresh copy, floor6, an expat pass over the sheet, unzip -t
# (bench/measure.py says how each is timed). Rounds default to 5.
#
# Then the fixed cost of a run (bench/fixed_cost.py): on the example and on a sheet of 2,000
# rows (about 100 KB), the tool against floor6 and against a C program that does nothing,
# CPU and wall, 15 alternating rounds, the two fsyncs timed alone, and loops of 1,000 runs.
# --fixed measures only that.
#
# --shapes replaces the list of workbooks (make_books.py's shape names: many, rows-100000, ...);
# --work keeps them (and the copies run on) in DIR instead of build/bench; --baseline TOOL runs
# another build of the tool (say the main branch's) in the same rounds; --cpus LIST runs every
# program under taskset -c LIST; --results writes the table to FILE instead of bench/RESULTS.md;
# --no-fixed leaves out the fixed cost. With --threads, --baseline runs on every core count too, and
# --baseline-label TEXT names its rows in the table.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=
shapes=(rows-100000 rows-1000000 sheets-100 strings-192)
fixed_only=0
hostile_only=0
copy_scale_only=0
no_fixed=0
work=build/bench
results=bench/RESULTS.md
extra=()
list_only=0
list_shapes=(large)
threads_only=0
shapes_given=0
baseline=
baseline_label=baseline
while (($#)); do
  case $1 in
    --shapes) read -r -a shapes <<<"$2"; shapes_given=1; shift ;;
    --work) work=$2; shift ;;
    --baseline) extra+=(--baseline "$2"); baseline=$2; shift ;;
    --baseline-label) baseline_label=$2; shift ;;
    --cpus) extra+=(--cpus "$2"); shift ;;
    --results) results=$2; shift ;;
    --no-fixed) no_fixed=1 ;;
    --rounds) rounds=$2; shift ;;
    --huge) shapes+=(huge); list_shapes+=(huge) ;;
    --quick) shapes=(rows-100000) ;;
    --fixed) fixed_only=1 ;;
    --hostile) hostile_only=1 ;;
    --list) list_only=1 ;;
    --threads) threads_only=1 ;;
    --copy-scale) copy_scale_only=1 ;;
    *) echo "usage: bench/run.sh [--rounds N] [--huge] [--quick] [--fixed] [--hostile] [--list] [--threads] [--copy-scale] [--shapes LIST]" \
         "[--work DIR] [--baseline TOOL] [--baseline-label TEXT] [--cpus LIST] [--results FILE] [--no-fixed]" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$work"

cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF \
  -DXS_BENCH=ON >/dev/null
cmake --build build/bench-release -j 2 --target xlsx-sparkline floor6 expat_pass nothing fsyncs \
  replace_floor >/dev/null
bin=build/bench-release

if ((list_only)); then
  python3 bench/make_books.py "$work" "${list_shapes[@]}"
  books=()
  for shape in "${list_shapes[@]}"; do books+=("$shape:$work/$shape.xlsx"); done
  python3 bench/listing.py --tool "$bin/src/xlsx-sparkline" --work "$work" --rounds "${rounds:-3}" \
    --results "$results" "${books[@]}"
  exit 0
fi

if ((threads_only)); then
  ((shapes_given)) || shapes=(many rows-100000 rows-1000000)
  python3 bench/make_books.py "$work" "${shapes[@]}"
  books=()
  for shape in "${shapes[@]}"; do books+=("$shape:$work/$shape.xlsx"); done
  compare=()
  [ -z "$baseline" ] || compare=(--baseline "$baseline" --baseline-label "$baseline_label")
  python3 bench/threads.py --tool "$bin/src/xlsx-sparkline" --floor6 "$bin/bench/floor6" \
    --expat "$bin/bench/expat_pass" --replace "$bin/bench/replace_floor" --work "$work" --rounds "${rounds:-7}" --results "$results" \
    "${compare[@]}" "${books[@]}"
  exit 0
fi

if ((copy_scale_only)); then
  copy_shapes=(groups-10000 sparklines-10000 groups-100000 sparklines-100000 groups-1000000 sparklines-1000000)
  python3 bench/make_books.py "$work" rows-1000 "${copy_shapes[@]}"
  python3 bench/copy_scale.py --tool "$bin/src/xlsx-sparkline" --work "$work" --rounds "${rounds:-3}" \
    --results "$results" "${copy_shapes[@]}"
  exit 0
fi

if ((hostile_only)); then
  hostile=(hostile-blocks hostile-tail-256m hostile-tail-4608m hostile-comment-256m hostile-comment-del-128m
    hostile-inline-128m)
  python3 bench/make_books.py "$work" rows-1000000 "${hostile[@]}"
  table=$work/hostile.md
  {
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); load at start $(cut -d' ' -f1 /proc/loadavg); $(nproc) cores usable."
    echo
    echo "One run each on a fresh copy, peak RSS and wall time from /usr/bin/time; rows-1000000 is the"
    echo "baseline of the same run for the time per inflated byte."
    echo
    echo "| sheet | file MiB | sheet MiB | peak RSS MiB | bound MiB (file + 64) | wall s | inflated MB/s | s per GB / baseline's |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  } >"$table"
  base_rate=
  for shape in rows-1000000 "${hostile[@]}"; do
    cp "$work/$shape.xlsx" "$work/run-$shape.xlsx"
    file_bytes=$(stat -L -c %s "$work/$shape.xlsx")
    sheet_bytes=$(python3 -c 'import sys, zipfile
print(max(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$work/$shape.xlsx")
    report=$( { /usr/bin/time -f '%M %e' "$bin/src/xlsx-sparkline" "$work/run-$shape.xlsx" Data K1 \
      'Data!A1:J1' >/dev/null; } 2>&1 | tail -1)
    read -r peak_kib wall <<<"$report"
    rm -f "$work/run-$shape.xlsx"
    rate=$(python3 -c "print(f'{$sheet_bytes / 1e6 / max($wall, 0.01):.0f}')")
    base_rate=${base_rate:-$rate}
    ratio=$(python3 -c "print(f'{$base_rate / $rate:.2f}')")
    printf '| %s | %d | %d | %d | %d | %s | %s | %s |\n' "$shape" $((file_bytes >> 20)) $((sheet_bytes >> 20)) \
      $((peak_kib / 1024)) $(((file_bytes >> 20) + 64)) "$wall" "$rate" "$ratio" >>"$table"
  done
  {
    echo
    echo "The add run, --list and --list --json against one expat pass over the sheet (medians of"
    echo "${rounds:-3} alternating rounds; CPU is user + system time):"
    echo
  } >>"$table"
  measured=()
  for shape in "${hostile[@]}"; do [ "$shape" = hostile-tail-4608m ] || measured+=("$shape"); done
  python3 bench/hostile.py --tool "tool=$bin/src/xlsx-sparkline" --expat "$bin/bench/expat_pass" \
    --work "$work" --rounds "${rounds:-3}" --table "$work/hostile-cpu.md" rows-1000000 "${measured[@]}"
  cat "$work/hostile-cpu.md" >>"$table"
  # Sparkline groups: many of one sparkline, and one of many.
  python3 bench/make_books.py "$work" rows-1000 groups-100000 sparklines-1000000
  python3 bench/copy_scale.py --tool "$bin/src/xlsx-sparkline" --work "$work" --rounds "${rounds:-3}" \
    --table "$work/hostile-copy.md" groups-100000 sparklines-1000000
  { echo; sed '1,2d' "$work/hostile-copy.md"; } >>"$table"
  cat "$table"
  # The section replaces the one an earlier run left in the results.
  python3 bench/results.py "$results" "## Sheets shaped against the stream" "$table"
  exit 0
fi

if ((fixed_only == 0)); then
  python3 bench/make_books.py "$work" "${shapes[@]}"
  books=(sales:examples/sales.xlsx)
  for shape in "${shapes[@]}"; do books+=("$shape:$work/$shape.xlsx"); done
  python3 bench/measure.py --tool "$bin/src/xlsx-sparkline" --floor6 "$bin/bench/floor6" \
    --expat "$bin/bench/expat_pass" --work "$work" --rounds "${rounds:-5}" --results "$results" \
    "${extra[@]}" "${books[@]}"
fi
((no_fixed)) && exit 0
python3 bench/make_books.py "$work" rows-2000
python3 bench/fixed_cost.py --tool "$bin/src/xlsx-sparkline" --floor6 "$bin/bench/floor6" \
  --nothing "$bin/bench/nothing" --fsyncs "$bin/bench/fsyncs" --work "$work" --rounds 15 \
  --loop 1000 --results "$results" sales:examples/sales.xlsx "rows-2000:$work/rows-2000.xlsx"

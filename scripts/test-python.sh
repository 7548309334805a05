#!/usr/bin/env bash
# Tests the Python package as a user gets it: its wheel installed into a virtual environment.
#
#   scripts/test-python.sh [BINARY]
#
# Installs what it needs from Debian's archive (scripts/install-deps.sh python). The wheel is
# the one for this machine's architecture in /out/dist (where a Debian root of
# scripts/test-in-root.sh finds the wheel another root built); else it is built by
# scripts/build-wheel.sh around BINARY, the portable binary in /out/portable (the wheel then
# goes to /out/dist), or a tool built here. The tests (python/tests, pytest) run in a fresh
# virtual environment made with --system-site-packages, where they find Debian's openpyxl,
# pandas and Dask; one of them installs the wheel once more into a plain fresh environment,
# with nothing else. Works as root or as a user who may sudo. Ends with one summary line;
# exit status 0 when pytest passed, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh python || exit 1
version=$(scripts/version.sh) || exit 1
arch=$(uname -m)
start=$SECONDS

wheel=$(ls /out/dist/xlsx_sparkline-"$version"-py3-none-*_"$arch".whl 2>/dev/null | head -n 1)
if [ -n "$wheel" ]; then
  echo "== the wheel found: $wheel"
else
  binary=${1:-}
  outdir=build/python/dist
  if [ -z "$binary" ] && [ -x "/out/portable/$arch/xlsx-sparkline" ]; then
    binary=/out/portable/$arch/xlsx-sparkline
    outdir=/out/dist
  fi
  if [ -z "$binary" ]; then
    echo "== building the tool"
    scripts/install-deps.sh build || exit 1
    { cmake -S . -B build/python-tool -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" >/dev/null &&
      cmake --build build/python-tool -j "$(nproc)" --target xlsx-sparkline >/dev/null; } ||
      { echo "python: the tool's build failed"; exit 1; }
    binary=build/python-tool/src/xlsx-sparkline
  fi
  echo "== building the wheel around $binary"
  wheel=$(scripts/build-wheel.sh "$binary" "$arch" "$outdir") || { echo "$wheel"; echo "python: the wheel's build failed"; exit 1; }
  echo "$wheel"
fi

venv=build/python/venv
rm -rf "$venv"
echo "== a virtual environment with Debian's packages: $venv"
/usr/bin/python3 -m venv --system-site-packages "$venv" &&
  "$venv/bin/pip" install --no-index --no-deps --disable-pip-version-check --quiet "$wheel" ||
  { echo "python: the wheel did not install into $venv"; exit 1; }

echo "== pytest"
log=build/python/pytest.log
XLSX_SPARKLINE_WHEEL=$(realpath "$wheel") PYTHONDONTWRITEBYTECODE=1 \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q -rs python/tests | tee "$log"
result=${PIPESTATUS[0]}
echo "== summary"
echo "python: $(grep -E '^[0-9]+ (passed|failed)|^=+ .*(passed|failed)' "$log" | tail -n 1 | tr -d '=' | sed 's/^ *//;s/ *$//') ($((SECONDS - start)) s, $(basename "$wheel"))"
((result == 0)) || exit 1

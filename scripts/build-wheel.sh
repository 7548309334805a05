#!/usr/bin/env bash
# Builds the Python package's wheel around one executable of the tool:
#
#   scripts/build-wheel.sh BINARY ARCH OUTDIR
#
# ARCH is x86_64 or aarch64, the architecture BINARY is built for (checked against its ELF
# header). Leaves OUTDIR/xlsx_sparkline-VERSION-py3-none-<platform tags>.whl and prints its
# path. Builds offline with Debian's python3-setuptools and python3-wheel (pip wheel
# --no-build-isolation), from a copy of python/ with BINARY inside, so the checkout stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: scripts/build-wheel.sh BINARY ARCH OUTDIR"
binary=${1:?$usage}
arch=${2:?$usage}
outdir=${3:?$usage}
case $arch in x86_64 | aarch64) ;; *) echo "unknown architecture: $arch (x86_64 or aarch64)"; exit 2 ;; esac
[ -f "$binary" ] && [ -x "$binary" ] || { echo "$binary is not an executable file"; exit 1; }
python=/usr/bin/python3
"$python" -c 'import setuptools, wheel' 2>/dev/null ||
  { echo "building the wheel needs python3-pip, python3-setuptools and python3-wheel"; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/xlsx-sparkline-wheel.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp -r python/pyproject.toml python/setup.py python/README.md python/src LICENSE "$stage/"
rm -rf "$stage/src/xlsx_sparkline/bin" "$stage/src/xlsx_sparkline/__pycache__"
mkdir "$stage/src/xlsx_sparkline/bin"
install -m 755 "$binary" "$stage/src/xlsx_sparkline/bin/xlsx-sparkline"

mkdir -p "$outdir"
# The files' times in the wheel: the last commit's, so that a build of the same commit gives
# the same wheel.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
log=$stage/pip.log
if ! XLSX_SPARKLINE_WHEEL_ARCH=$arch "$python" -m pip wheel --no-build-isolation --no-deps --no-index \
       --disable-pip-version-check -w "$stage/dist" "$stage" >"$log" 2>&1; then
  # setup.py's own refusal where there is one, else all pip said.
  grep -E '^ +(no executable at|.* is not a 64-bit|.* is built for) ' "$log" | sed 's/^ *//' || cat "$log"
  echo "building the wheel failed"
  exit 1
fi
wheel=$(ls "$stage"/dist/xlsx_sparkline-*.whl)
mv -f "$wheel" "$outdir/"
echo "$outdir/$(basename "$wheel")"

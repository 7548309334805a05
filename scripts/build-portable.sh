#!/usr/bin/env bash
# Builds the portable tool: one static executable with every library inside (docs/portable.md).
#
#   scripts/build-portable.sh ARCH OUTDIR
#
# ARCH is x86_64 or aarch64; the executable is left stripped as OUTDIR/xlsx-sparkline. The
# other architecture's is cross-compiled with Debian's cross compiler and that architecture's
# -dev packages, which XS_ADD_ARCHITECTURE=arm64 scripts/install-deps.sh portable installs,
# adding arm64 to dpkg's architectures: run both in a Debian 13 root (scripts/test-in-root.sh
# trixie portable), not on a machine whose architectures should stay as they are. The build
# folder is build/portable-ARCH. Exit status 0 when built, 1 when not, 2 for wrong arguments.
set -euo pipefail
usage="usage: scripts/build-portable.sh x86_64|aarch64 OUTDIR"
arch=${1:-}
out=${2:-}
case $arch in x86_64 | aarch64) ;; *) echo "$usage"; exit 2 ;; esac
[ -n "$out" ] || { echo "$usage"; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."

cross=()
if [ "$arch" != "$(uname -m)" ]; then
  cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$arch-linux-gnu.cmake")
  command -v "$arch-linux-gnu-g++" >/dev/null ||
    { echo "no $arch-linux-gnu-g++: run scripts/install-deps.sh portable (in a Debian 13 root)"; exit 1; }
fi
dir=build/portable-$arch
stage=$dir/stage
log=$dir/build.log
mkdir -p "$dir"
rm -rf "$stage"
# Built as the Debian package is (Release), so that the two compare alike; cmake --install
# --strip strips it with the strip of its architecture.
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_PORTABLE=ON "${cross[@]}" &&
       cmake --build "$dir" -j "$(nproc)" &&
       cmake --install "$dir" --strip --prefix "$PWD/$stage" --component Unspecified; } >"$log" 2>&1; then
  grep -E -B 2 -A 6 '(error|warning|Error)' "$log" | head -n 60
  echo "portable $arch: the build failed (log: $log)"
  exit 1
fi
# A static glibc warns of each function that would load a shared library at run time (the
# name service, dlopen): none may be linked in, since the executable runs where none is.
if grep -E 'warning: .*(statically linked|shared libraries from the glibc)' "$log"; then
  echo "portable $arch: the link uses functions that load shared libraries (log: $log)"
  exit 1
fi
install -m 0755 "$stage/bin/xlsx-sparkline" "$out/xlsx-sparkline"
echo "portable $arch: $out/xlsx-sparkline, $(stat -c %s "$out/xlsx-sparkline") bytes"

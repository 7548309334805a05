#!/usr/bin/env bash
# Builds the npm package as a user's `npm pack` would, carrying the tool for both
# architectures:
#
#   scripts/build-npm.sh X86_64_BINARY AARCH64_BINARY OUTDIR
#
# leaves OUTDIR/xlsx-sparkline-VERSION.tgz, with X86_64_BINARY as bin/linux-x64/xlsx-sparkline
# and AARCH64_BINARY as bin/linux-arm64/xlsx-sparkline. VERSION is CMakeLists.txt's, which
# node/package.json must carry too. Needs npm.
set -euo pipefail
cd "$(dirname "$0")/.."

usage='usage: scripts/build-npm.sh X86_64_BINARY AARCH64_BINARY OUTDIR'
x86_64=${1:?$usage}
aarch64=${2:?$usage}
outdir=${3:?$usage}
for binary in "$x86_64" "$aarch64"; do
  [ -f "$binary" ] && [ -x "$binary" ] || { echo "not an executable file: $binary"; exit 1; }
done
command -v npm >/dev/null || { echo "npm is missing (Debian: apt-get install npm)"; exit 1; }

version=$(scripts/version.sh)
package_version=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' node/package.json)
[ "$package_version" = "$version" ] ||
  { echo "node/package.json has version ${package_version:-none}, CMakeLists.txt $version"; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/xlsx-sparkline-npm.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp node/package.json node/index.js node/index.mjs node/index.d.ts node/binary.js node/cli.js \
  LICENSE "$stage/"
cp docs/node.md "$stage/README.md"
mkdir -p "$stage/bin/linux-x64" "$stage/bin/linux-arm64"
install -m 755 "$x86_64" "$stage/bin/linux-x64/xlsx-sparkline"
install -m 755 "$aarch64" "$stage/bin/linux-arm64/xlsx-sparkline"
chmod 755 "$stage/cli.js"

mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
rm -f "$outdir/xlsx-sparkline-$version.tgz"
# npm pack writes the tarball's name on standard output and its listing on standard error.
(cd "$stage" && npm pack --silent --pack-destination "$outdir" >/dev/null)
[ -f "$outdir/xlsx-sparkline-$version.tgz" ] || { echo "npm pack left no $outdir/xlsx-sparkline-$version.tgz"; exit 1; }
echo "$outdir/xlsx-sparkline-$version.tgz"

#!/usr/bin/env bash
# Builds every artifact of a release from a clean checkout of HEAD (git archive into a
# temporary folder: nothing uncommitted or ignored gets in), and their SHA256SUMS. Run from a
# folder that is no git checkout (such as the one scripts/test-in-root.sh's release step
# writes with git archive), it builds from a copy of that folder as it is.
#
#   scripts/release.sh OUTDIR
#
#   xlsx-sparkline_VERSION~debN_ARCH.deb     the Debian package of the release it runs on
#                                            (scripts/check-package.sh builds and checks it)
#   xlsx-sparkline-VERSION-linux-x86_64.tar.gz, xlsx-sparkline-VERSION-linux-aarch64.tar.gz
#                                            the portable executable (scripts/build-portable.sh)
#                                            with README.md, LICENSE and the manual page
#   xlsx_sparkline-VERSION-py3-none-*.whl    one wheel per architecture (scripts/build-wheel.sh)
#   xlsx-sparkline-VERSION.tgz               the npm package with both (scripts/build-npm.sh)
#   SHA256SUMS                               sha256sum's lines for each of the above
#
# Run it as root in a Debian 13 root (scripts/test-in-root.sh trixie release) with
# XS_ADD_ARCHITECTURE=arm64, so that scripts/install-deps.sh release may add arm64 to dpkg's
# architectures, and installs the build's packages, pip, setuptools, wheel and npm. The .tar.gz
# archives' entries carry the commit's time (which git archive gives every file) and no owner,
# so that the same commit gives the same archives. Exit status 0 when every artifact was built,
# 1 otherwise.
set -euo pipefail
out=${1:?usage: scripts/release.sh OUTDIR}
mkdir -p "$out" && out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."
version=$(scripts/version.sh)

work=$(mktemp -d "${TMPDIR:-/tmp}/xlsx-sparkline-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/xlsx-sparkline-$version
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git archive --format=tar HEAD | tar -xf - -C "$src"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$src"
fi
cd "$src"
epoch=$(stat -c %Y CMakeLists.txt)
scripts/install-deps.sh release

echo "== release $version: the Debian package"
scripts/check-package.sh
cp build/package/xlsx-sparkline_*.deb "$out/"

for arch in x86_64 aarch64; do
  echo "== release $version: the portable executable for $arch"
  scripts/build-portable.sh "$arch" "$work/portable/$arch"
  name=xlsx-sparkline-$version-linux-$arch
  mkdir -p "$work/$name"
  cp "$work/portable/$arch/xlsx-sparkline" README.md LICENSE docs/xlsx-sparkline.1 "$work/$name/"
  tar -C "$work" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -cf - "$name" |
    gzip -9n >"$out/$name.tar.gz"
done

for arch in x86_64 aarch64; do
  echo "== release $version: the wheel for $arch"
  scripts/build-wheel.sh "$work/portable/$arch/xlsx-sparkline" "$arch" "$out"
done
echo "== release $version: the npm package"
scripts/build-npm.sh "$work/portable/x86_64/xlsx-sparkline" "$work/portable/aarch64/xlsx-sparkline" "$out"

cd "$out"
rm -f SHA256SUMS
sha256sum -- *.deb *.tar.gz *.whl *.tgz >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
echo "== release $version: $(wc -l <SHA256SUMS) artifacts in $out"
cat SHA256SUMS

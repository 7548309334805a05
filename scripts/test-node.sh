#!/usr/bin/env bash
# Tests the Node package as a user gets it: the npm tarball installed with `npm install` into
# a fresh project, beside ExcelJS, SheetJS and TypeScript from the npm registry, and node's
# own test runner over node/test/:
#
#   scripts/test-node.sh [TARBALL]
#
# The tarball is TARBALL; else one built by scripts/build-npm.sh from /out/portable's two
# binaries where a root's earlier step left them, and left in /out/dist as a release's; else
# /out/dist/xlsx-sparkline-VERSION.tgz where there is one; else one built from the tool built
# here, standing in for both architectures. Installs Debian's nodejs and npm, and what
# building needs, only where they are missing, so that it runs as any user where they are
# there. Works in build/node/ (the tool in build/node-tool/); exit status 0 when every test
# passed.
set -uo pipefail
cd "$(dirname "$0")/.."

version=$(scripts/version.sh) || exit 1
work=$PWD/build/node
tarball=${1:-}
[ -z "$tarball" ] || tarball=$(realpath "$tarball") || exit 1
start=$SECONDS

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  scripts/install-deps.sh node || exit 1
fi
echo "== node $(node --version), npm $(npm --version)"

rm -rf "$work"
mkdir -p "$work"
# The tarball as the arguments and /out say, built here where it has to be.
pick_tarball() {
  local x86_64=/out/portable/x86_64/xlsx-sparkline aarch64=/out/portable/aarch64/xlsx-sparkline
  if [ -n "$tarball" ]; then
    return 0
  elif [ -x "$x86_64" ] && [ -x "$aarch64" ]; then
    tarball=$(scripts/build-npm.sh "$x86_64" "$aarch64" /out/dist) || { echo "$tarball"; return 1; }
  elif [ -f "/out/dist/xlsx-sparkline-$version.tgz" ]; then
    tarball=/out/dist/xlsx-sparkline-$version.tgz
  else
    echo "== no portable binaries in /out/portable: building the tool here for both architectures"
    for tool in cmake ninja pkg-config g++; do
      command -v $tool >/dev/null || { scripts/install-deps.sh build || return 1; break; }
    done
    cmake -S . -B build/node-tool -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF >/dev/null &&
      cmake --build build/node-tool -j "$(nproc)" --target xlsx-sparkline >/dev/null ||
      { echo "building the tool failed"; return 1; }
    x86_64=$PWD/build/node-tool/src/xlsx-sparkline
    tarball=$(scripts/build-npm.sh "$x86_64" "$x86_64" "$work/dist") || { echo "$tarball"; return 1; }
  fi
}
pick_tarball || exit 1
echo "== installing $tarball into a fresh project"

# The project: the tests, the example README shows and the example workbook, as a user's
# project would hold them.
project=$work/project
mkdir -p "$project/examples" "$project/fixtures"
cp -r node/test "$project/test"
cp examples/exceljs_pipeline.mjs "$project/examples/"
cp examples/sales.xlsx "$project/fixtures/"
printf '{ "name": "xlsx-sparkline-test", "private": true, "type": "module" }\n' >"$project/package.json"
# npm keeps its cache in the home folder; a user without a writable one gets one here.
[ -w "${HOME:-/nonexistent}" ] || export npm_config_cache=$work/npm-cache
if ! (cd "$project" && npm install --no-audit --no-fund --update-notifier=false --loglevel=error \
        "$tarball" exceljs@4.4.0 xlsx@0.18.5 typescript@5.9.3 @types/node@20.19.0); then
  echo "npm install failed"
  exit 1
fi
echo "== node --test ($((SECONDS - start)) s so far)"
(cd "$project" && XS_VERSION=$version node --test test/*.test.mjs)
status=$?
echo "== node package: $([ $status -eq 0 ] && echo passed || echo FAILED) ($((SECONDS - start)) s)"
exit $status

#!/usr/bin/env bash
# Prints the project's version, the one CMakeLists.txt's project() gives, for the scripts that
# build and test the packages and the release; exit status 1 where it has none.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -nE 's/^project\(xlsx-sparkline VERSION ([0-9.]+)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()" >&2; exit 1; }
echo "$version"

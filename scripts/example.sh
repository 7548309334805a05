#!/usr/bin/env bash
# Installs what is missing, builds the tool, and adds a group of sparklines to a copy of the
# example workbook: one sparkline per region in column H, drawn from its six months B..G.
# Then lists the copy's sparklines, and says where the tool and the result are.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

tool=$(pwd)/build/release/src/xlsx-sparkline
mkdir -p build/example
cp examples/sales.xlsx build/example/sales.xlsx
"$tool" build/example/sales.xlsx sales \
  H2,H3,H4,H5 'sales!B2:G2,sales!B3:G3,sales!B4:G4,sales!B5:G5'
"$tool" --list build/example/sales.xlsx
echo "sparklines added: $(pwd)/build/example/sales.xlsx (the original is examples/sales.xlsx)"
# The install that fits who ran this: root installs for everyone, anyone else into the home
# folder, where the PATH of a new login and man find it.
if [ "$(id -u)" -eq 0 ]; then
  install="cmake --install build/release --prefix /usr/local"
else
  install="cmake --install build/release --prefix ~/.local"
fi
echo "the tool: $tool (install it with: $install)"

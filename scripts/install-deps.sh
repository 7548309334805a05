#!/usr/bin/env bash
# Installs what building and testing need, from Debian's package archive. Does nothing when
# everything is already there. "build" installs only what building the tool needs; without
# an argument the test clients come too.
set -euo pipefail
what=${1:-test}

packages=(
  build-essential cmake ninja-build pkg-config
  libexpat1-dev libdeflate-dev zlib1g-dev libicu-dev libssl-dev
  libgtest-dev libgmock-dev
  python3 unzip zip util-linux
)
# The checks by real clients, and /usr/bin/time for the benchmark.
[ "$what" = build ] || packages+=(libreoffice-calc-nogui python3-openpyxl python3-xlsxwriter time)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

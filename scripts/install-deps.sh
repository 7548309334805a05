#!/usr/bin/env bash
# Installs what building and testing need from Debian's package archive, and brings every
# package it names up to the archive's current version, installed or not: the tests must run
# against the libraries a fresh machine gets (a security update can change how a library
# behaves). "build" installs only what building the tool needs, "package" that and lintian,
# "node" that and Debian's nodejs and npm (scripts/test-node.sh); "compile" adds to "build"
# what compiling the tests needs; "portable" adds to that the arm64 cross compiler, the arm64
# -dev packages (with XS_ADD_ARCHITECTURE=arm64 it adds arm64 to dpkg's architectures: meant
# for a Debian 13 root, not a machine whose architectures should stay as they are) and qemu's
# user-mode emulator, for scripts/build-portable.sh and its tests; "release" that and what
# scripts/release.sh needs for the wheels and the npm tarball; "python" what building and
# testing the Python package needs (scripts/test-python.sh), without the tool's build; without
# an argument everything running the tests needs comes too. apt's and dpkg's output goes to a
# log that is shown only when the installation fails. A user who is not root asks apt through
# sudo; without sudo, the script only checks that nothing is missing.
set -euo pipefail
what=${1:-test}
case $what in build | package | node | compile | portable | release | test | python) ;; *)
  echo "usage: scripts/install-deps.sh [build|package|node|compile|portable|release|test|python]"; exit 2 ;;
esac

# file: cpack's Debian package generator needs it to find the tool's library dependencies.
packages=(
  build-essential cmake ninja-build pkg-config
  libexpat1-dev libdeflate-dev zlib1g-dev libicu-dev libssl-dev
  file
)
# The Python package: its wheel built with Debian's setuptools and wheel, installed into
# virtual environments, and its tests, which run the pipelines of openpyxl, pandas and Dask,
# let LibreOffice Calc draw the sparklines and check the package's types with mypy.
if [ "$what" = python ]; then
  packages=(python3 python3-venv python3-pip python3-setuptools python3-wheel python3-pytest
    python3-openpyxl python3-pandas python3-distributed libreoffice-calc-nogui mypy)
fi
# lintian checks the Debian package (scripts/check-package.sh).
if [ "$what" = package ]; then packages+=(lintian); fi
if [ "$what" = node ]; then packages+=(nodejs npm); fi
[ "$what" = build ] || [ "$what" = package ] || [ "$what" = python ] || [ "$what" = node ] || packages+=(libgtest-dev libgmock-dev python3)
# Compiling the tests needs python3 too (it writes the fuzz replays' seeds). Running them:
# the tests' own tools (zip builds fixtures, unzip reads archives, util-linux's prlimit and
# setpriv run the tool under limits and as another user), the checks by real clients, of the
# manual page and of --list --json (jq), /usr/bin/time for the benchmark, and strace: a
# safety test interrupts the tool at a chosen system call.
if [ "$what" = test ]; then
  packages+=(unzip zip util-linux
    libreoffice-calc-nogui python3-openpyxl python3-xlsxwriter man-db jq time strace)
fi
# The portable build: the static libcrypto names libzstd among its own libraries; qemu-user,
# not qemu-user-binfmt, since the emulator is named on the command line and nothing is
# registered with the kernel.
if [ "$what" = portable ] || [ "$what" = release ]; then
  packages+=(libzstd-dev g++-aarch64-linux-gnu qemu-user
    libexpat1-dev:arm64 libdeflate-dev:arm64 zlib1g-dev:arm64 libicu-dev:arm64 libssl-dev:arm64
    libzstd-dev:arm64)
fi

# The release's wheels are built with Debian's pip, setuptools and wheel, its npm tarball by
# Debian's npm.
if [ "$what" = release ]; then packages+=(python3-pip python3-setuptools python3-wheel npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Without root and without sudo, apt can't be asked: what is installed has to do.
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  ((${#missing[@]} == 0)) || { echo "not root and no sudo: install ${missing[*]} as root"; exit 1; }
  echo "every package needed is installed (not root and no sudo, so not brought up to Debian's archive)"
  exit 0
fi
if ((${#missing[@]})); then
  echo "installing from Debian's archive: ${missing[*]}"
else
  echo "bringing the packages up to Debian's archive"
fi
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
# arm64 is added to dpkg's architectures only where that is asked for (scripts/test-in-root.sh
# asks in its roots): elsewhere, the machine's architectures stay as they are.
if { [ "$what" = portable ] || [ "$what" = release ]; } && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [ "${XS_ADD_ARCHITECTURE:-}" != arm64 ]; then
    echo "arm64 is not among dpkg's architectures: run this in a Debian 13 root (scripts/test-in-root.sh"
    echo "trixie portable), or add it with XS_ADD_ARCHITECTURE=arm64 scripts/install-deps.sh portable"
    exit 1
  fi
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
log=$(mktemp "${TMPDIR:-/tmp}/xlsx-sparkline-install.XXXXXX.log")
# Another apt (an unattended upgrade, a second checkout's tests) may hold its locks a while.
wait_lock=(-o DPkg::Lock::Timeout=600)
if ! { "${sudo_cmd[@]}" apt-get "${wait_lock[@]}" update -qq &&
       "${sudo_cmd[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${packages[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "installing failed (log: $log)"
  exit 1
fi
rm -f "$log"
echo "done"

#!/usr/bin/env bash
# Builds the tool's Debian package on this machine's release and checks it, as a distributor
# of the package would:
#   - its version and file name carry the release it was built on;
#   - Depends names the package that holds each library the tool links, and each one it opens
#     when needed (ICU, libcrypto), by the soname this release has;
#   - lintian reports nothing;
#   - with --install: it installs with apt, the installed tool adds a group to a copy of the
#     example workbook and lists it, and it is removed again.
# Exit status 0 when every check passed, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
install=false
[ "${1:-}" = --install ] && install=true

scripts/install-deps.sh package || exit 1
dir=build/package
rm -rf "$dir"
{ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXS_TESTS=OFF >/dev/null &&
  cmake --build "$dir" -j "$(nproc)" >/dev/null &&
  (cd "$dir" && cpack -G DEB >/dev/null); } || { echo "package: the build failed"; exit 1; }

status=0
fail() { echo "package: $*"; status=1; }
deb=$(ls "$dir"/xlsx-sparkline_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "package: cpack wrote no .deb"; exit 1; }
echo "package: $(basename "$deb")"

. /etc/os-release
release_tag=${VERSION_ID:+deb$VERSION_ID}
release_tag=${release_tag:-$VERSION_CODENAME}
case $(basename "$deb") in *"~$release_tag"_*) ;; *) fail "the file name does not carry ~$release_tag" ;; esac

depends=$(dpkg-deb -f "$deb" Depends)
echo "package: Depends: $depends"
tool=$dir/src/xlsx-sparkline
# The sonames the tool links, and those it opens when needed (written into it at configure time).
sonames=$(objdump -p "$tool" | awk '$1 == "NEEDED" { print $2 }')
sonames+=" $(grep -E '^XS_(ICU_UC|LIBCRYPTO)_SONAME:' "$dir/CMakeCache.txt" | cut -d= -f2)"
for soname in $sonames; do
  path=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
  [ -n "$path" ] || { fail "$soname is not in the loader's cache"; continue; }
  # Looked up by the real file's name: dpkg may know the folder by its name before /usr
  # was merged into /.
  owner=$(dpkg-query -S "*/$(basename "$(readlink -f "$path")")" 2>/dev/null | head -n 1 | cut -d: -f1)
  [ -n "$owner" ] || { fail "no package holds $path"; continue; }
  # A package name stands alone, or is followed by a version in parentheses or a comma.
  grep -Eq "(^|, )$owner( |,|$)" <<<"$depends" || fail "Depends lacks $owner, which holds $soname"
done

# lintian warns when it runs as root (as in a Debian root made for the tests) unless told.
as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
report=$(lintian "${as_root[@]}" "$deb" 2>&1)
if [ -n "$report" ]; then
  printf '%s\n' "$report"
  fail "lintian reported the above"
else
  echo "package: lintian reports nothing"
fi

if $install; then
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null 2>&1; then
    work=$(mktemp -d)
    cp examples/sales.xlsx "$work/sales.xlsx"
    if /usr/bin/xlsx-sparkline "$work/sales.xlsx" sales H2,H3 'sales!B2:G2,sales!B3:G3' &&
       /usr/bin/xlsx-sparkline --list "$work/sales.xlsx" | grep -q 'group 1: 2 sparklines'; then
      echo "package: the installed tool adds and lists a group"
    else
      fail "the installed tool failed on the example"
    fi
    rm -rf "$work"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq xlsx-sparkline >/dev/null 2>&1 ||
      fail "apt-get remove failed"
  else
    fail "apt-get install ./$deb failed"
  fi
fi
exit $status

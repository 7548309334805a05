#!/usr/bin/env bash
# Builds the portable executables for x86_64 and aarch64 and tests them, in a Debian 13 root
# (scripts/test-in-root.sh trixie portable runs it there, as root):
#
#   scripts/test-portable.sh [--given] OUTDIR
#
# leaves OUTDIR/x86_64/xlsx-sparkline and OUTDIR/aarch64/xlsx-sparkline (with --given, tests
# the ones already there, such as a release's, instead of building them), and checks that
#   - neither has a program interpreter or a library to load (ldd: "not a dynamic executable")
#     and --version names the build;
#   - the suite's command-line cases (cli_test.cpp's, the --copy ones, the encodings': a part
#     in windows-1252 needs ICU, an agile-encrypted workbook libcrypto) pass against each, run
#     in an empty root: a folder holding the executable and the test files alone, no /lib, /usr
#     or /etc (the aarch64 one beside qemu's static user-mode emulator);
#   - the x86_64 one's outputs on the corpus (tests/data, and ../shared/corpus where it is
#     there) and on two bench books are byte-identical to the system-library build's, and the
#     aarch64 one's on the corpus to the x86_64 one's.
# Exit status 0 when every check passed, 1 otherwise.
set -uo pipefail
given=false
if [ "${1:-}" = --given ]; then
  given=true
  shift
fi
out=${1:?usage: scripts/test-portable.sh [--given] OUTDIR}
mkdir -p "$out" && out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "scripts/test-portable.sh needs root (chroot)"; exit 1; }
scripts/install-deps.sh portable || exit 1

status=0
fail() { echo "portable: $*"; status=1; }
step() { echo "== portable: $* ($SECONDS s)"; }

# The plain build of scripts/test.sh where it is there (test-in-root.sh runs its steps in one
# copy of the checkout), so that CI builds the suite once; a build of its own otherwise.
step "the system-library build and the suite's harness"
reference=build/test-plain
if [ ! -f "$reference/CMakeCache.txt" ]; then
  reference=build/portable-reference
  cmake -S . -B "$reference" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || reference=
fi
if [ -z "$reference" ] ||
   ! cmake --build "$reference" -j "$(nproc)" --target xlsx-sparkline unit_tests >/dev/null; then
  echo "portable: the system-library build failed"; exit 1
fi
for arch in x86_64 aarch64; do
  if $given; then
    [ -x "$out/$arch/xlsx-sparkline" ] || { echo "portable: no executable $out/$arch/xlsx-sparkline"; exit 1; }
    continue
  fi
  step "the $arch executable"
  scripts/build-portable.sh "$arch" "$out/$arch" || exit 1
done

qemu=$(command -v qemu-aarch64) || { echo "portable: no qemu-aarch64"; exit 1; }
declare -A run=([x86_64]="$out/x86_64/xlsx-sparkline" [aarch64]="$qemu $out/aarch64/xlsx-sparkline")
for arch in x86_64 aarch64; do
  tool=$out/$arch/xlsx-sparkline
  objdump=objdump
  [ "$arch" = "$(uname -m)" ] || objdump=$arch-linux-gnu-objdump
  sh tests/loaded_libraries_check.sh "$objdump" "$tool" --static || fail "$arch: a dynamic executable"
  [ "$(ldd "$tool" 2>&1 | tr -d '\t')" = "not a dynamic executable" ] || fail "$arch: ldd: $(ldd "$tool" 2>&1)"
  ${run[$arch]} --version | grep -qx "Build: portable linux-$arch, .* linked in" ||
    fail "$arch: --version does not name the build: $(${run[$arch]} --version | sed -n 2p)"
done

# The empty root: the executables, qemu, the test data at the path the harness was built with,
# and its temporary folder. A link to / at the root's own path makes every path under the
# root name the same file inside it as outside, so that the harness's paths hold in both.
empty=/xs-empty-root
rm -rf "$empty"
mkdir -p "$empty/tool" "$empty/tmp" "$empty$PWD/tests"
ln -s / "$empty$empty"
cp "$out/x86_64/xlsx-sparkline" "$empty/tool/xlsx-sparkline-x86_64"
cp "$out/aarch64/xlsx-sparkline" "$empty/tool/xlsx-sparkline-aarch64"
cp "$qemu" "$empty/tool/qemu-aarch64"
cp -r tests/data "$empty$PWD/tests/data"
declare -A in_empty=([x86_64]="chroot $empty /tool/xlsx-sparkline-x86_64"
                     [aarch64]="chroot $empty /tool/qemu-aarch64 /tool/xlsx-sparkline-aarch64")
# The cases that run the tool through the harness's toolCommand() (those that name the built
# tool itself, to run it as another user or under a lock's timeout, are left out). Running out
# of memory, which unwinds the stack through an exception, only on x86_64: qemu itself can't
# start under the limit of the address space that the case sets.
cases='CommandLine.*:CopyCommand.*:EncodingsRoundTrip.*'
declare -A more=([x86_64]=':Safety.RunningOutOfMemoryEndsWithOneLineAndLeavesNothingBehind' [aarch64]=)
left_out=':-CommandLine.ListNeedsNoWriteAccess:CommandLine.ListSharesTheLockThatTheMainModeWaitsFor'
left_out+=':CopyCommand.TheTemplateIsOnlyReadUnderASharedLock:CopyCommand.ALargeWorkbookWithinTheMemoryBound'
for arch in x86_64 aarch64; do
  step "the command-line cases against the $arch executable in an empty root"
  ${in_empty[$arch]} --version | grep -qx "Build: portable linux-$arch, .* linked in" ||
    fail "$arch: does not run in the empty root: $(${in_empty[$arch]} --version 2>&1 | head -n 2)"
  mkdir -p "build/portable-$arch"
  log=build/portable-$arch/cases.log
  if XS_TOOL_COMMAND="${in_empty[$arch]}" TMPDIR=$empty/tmp \
       "$reference/tests/unit_tests" --gtest_filter="$cases${more[$arch]}$left_out" >"$log" 2>&1; then
    echo "portable: $arch: $(grep -E '^\[  PASSED  \]' "$log")"
  else
    grep -E '^\[  FAILED  \]|Failure|Expected|Which is|actual' "$log" | head -n 40
    fail "$arch: command-line cases failed in the empty root (log: $log)"
  fi
done
rm -rf "$empty"

corpus=(tests/data/corpus tests/data/encrypted examples/sales.xlsx)
if [ -d ../shared/corpus ]; then corpus+=(../shared/corpus); else echo "portable: no ../shared/corpus here"; fi
template=tests/data/corpus/xlsxwriter-sparklines.xlsx
plain=examples/sales.xlsx
step "the x86_64 executable against the system-library build"
books=build/portable-books
mkdir -p "$books"
python3 bench/make_books.py "$books" rows-100000 sheets-100 >/dev/null || fail "the bench books were not made"
python3 tests/portable_compare.py "$reference/src/xlsx-sparkline" "${run[x86_64]}" "$template" "$plain" \
  "${corpus[@]}" "$books/rows-100000.xlsx" "$books/sheets-100.xlsx" || fail "x86_64: outputs differ"
step "the aarch64 executable against the x86_64 one"
python3 tests/portable_compare.py "${run[x86_64]}" "${run[aarch64]}" "$template" "$plain" "${corpus[@]}" ||
  fail "aarch64: outputs differ"
step "done"
exit $status

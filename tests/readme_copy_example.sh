#!/usr/bin/env bash
# Runs README's example of --copy as written (the tool's name standing for the built tool, in
# a scratch folder holding examples/sales.xlsx) and checks that it prints the listing the
# README shows after it, and that the template's groups are what came back.
#
#   tests/readme_copy_example.sh TOOL README EXAMPLE_WORKBOOK
set -euo pipefail
tool=$1 readme=$2 example=$3
fail() { echo "$*"; exit 1; }

# The first two code blocks after the heading: the commands, then their output.
blocks=$(awk '/^### --copy:/ { on = 1; next } on && /^### / { exit }
  on && /^```/ { n++; next } on && n % 2 == 1 { print n ": " $0 }' "$readme")
commands=$(sed -n 's/^1: //p' <<<"$blocks")
expected=$(sed -n 's/^3: //p' <<<"$blocks")
[ -n "$commands" ] && [ -n "$expected" ] || fail "README: no --copy example"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples" "$work/bin"
cp "$example" "$work/examples/sales.xlsx"
ln -s "$(realpath "$tool")" "$work/bin/xlsx-sparkline"
ln -s /usr/bin/python3 "$work/bin/python3"  # Debian's, which has openpyxl
out=$(cd "$work" && PATH="$work/bin:$PATH" bash -e -c "$commands" 2>"$work/stderr") ||
  fail "the example failed: $out $(cat "$work/stderr")"
[ "$out" = "$expected" ] || fail "the example printed:
$out
README shows:
$expected"
grep -q "Sparkline Group extension is not supported" "$work/stderr" ||
  fail "openpyxl did not say that it drops the groups: $(cat "$work/stderr")"
[ "$("$tool" --list "$work/template.xlsx")" = "$out" ] || fail "the report lists otherwise than the template"
echo "README's --copy example prints what README shows"

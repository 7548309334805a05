#!/usr/bin/env bash
# Runs check_layers.sh over small trees of one file each: the includes along the layers pass,
# every kind of include against them fails and is named.
set -uo pipefail
checker="$(dirname "$0")/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
# file in the tree | its include | expected exit status
cases=(
  "zip/a.cpp|base/byte_order.h|0"
  "zip/a.cpp|zip/zip_format.h|0"
  "crypto/a.cpp|xml/xml.h|0"
  "workbook/a.h|crypto/decryption.h|0"
  "workbook/a.cpp|zip/zip_reader.h|0"
  "sparkline/a.cpp|workbook/workbook.h|0"
  "main.cpp|sparkline/add_group.h|0"
  "main.cpp|base/failure.h|0"
  "base/a.h|zip/zip_reader.h|1"
  "zip/a.cpp|xml/xml.h|1"
  "xml/a.cpp|zip/zip_reader.h|1"
  "text/a.cpp|xml/xml.h|1"
  "files/a.cpp|text/quote.h|1"
  "crypto/a.cpp|workbook/open.h|1"
  "workbook/a.cpp|sparkline/add_group.h|1"
  "sparkline/a.cpp|main.h|1"
  "xml/a.cpp|support/bytes.h|1"
  "other/a.cpp|base/failure.h|1"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  tree="$work/$passed-$failed"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <string>\n\n  #  include "%s"\n' "$include" >"$tree/$file"
  output=$("$checker" "$tree")
  status=$?
  if [[ $status == "$expected" ]] && { [[ $expected == 0 ]] || [[ $output == *"$file"* ]]; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $file including \"$include\": exit $status, expected $expected; output: $output"
  fi
  rm -rf "$tree"
done
# An empty tree is a fault of the call, never a pass.
mkdir -p "$work/empty"
if "$checker" "$work/empty" >/dev/null; then
  failed=$((failed + 1))
  echo "FAILED: an empty tree passed"
else
  passed=$((passed + 1))
fi
echo "$passed passed, $failed failed"
((failed == 0))

#!/bin/sh
# Checks the manual page: groff reports no warning when man formats it, and lexgrog finds its
# NAME line (what whatis and apropos index). Exits 77 (skipped) where man-db is missing.
page=$1
if ! command -v man >/dev/null 2>&1 || ! command -v lexgrog >/dev/null 2>&1; then
  echo "skipped: man-db (man, lexgrog) is not installed; scripts/install-deps.sh installs it"
  exit 77
fi
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings: $warnings"
  exit 1
fi
lexgrog "$page" || exit 1
# Every option the tool knows has its entry under OPTIONS.
for entry in '.BI \-\-list' '.BI "\-\-list \-\-json"' '.BR \-h ", " \-\-help' '.B \-\-version'; do
  grep -qxF -e "$entry" -e "$entry \" WORKBOOK\"" "$page" || { echo "no entry: $entry"; exit 1; }
done
grep -qxF '.BI \-\-copy " TEMPLATE WORKBOOK"' "$page" || { echo "no entry: --copy"; exit 1; }
# Every problem code of --list --json is explained.
for code in target_empty target_outer_blank target_has_dollar_signs target_not_one_cell \
  range_empty range_outer_blank range_begins_with_equals range_deleted_cells range_no_sheet \
  sheet_name_needs_quotes range_in_another_workbook range_not_on_one_sheet range_not_a_reference \
  range_not_one_row_or_column range_sheet_missing; do
  grep -q "^$code" "$page" || { echo "problem code not explained: $code"; exit 1; }
done

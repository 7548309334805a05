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
for entry in '.BI \-\-list' '.BR \-h ", " \-\-help' '.B \-\-version'; do
  grep -qxF -e "$entry" -e "$entry \" WORKBOOK\"" "$page" || { echo "no entry: $entry"; exit 1; }
done

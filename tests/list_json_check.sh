#!/usr/bin/env bash
# Checks --list --json with JSON parsers (Python's json module and jq), not by matching text:
# every workbook of the corpus gives one document, a listing or a failure, that both parse,
# and it holds the same facts as the text listing; a path that is not UTF-8 still gives valid
# JSON; and README's jq line finds the marked sparklines of many workbooks.
#
#   tests/list_json_check.sh TOOL CORPUS_DIR EXAMPLE_WORKBOOK README
set -euo pipefail
tool=$(realpath "$1") corpus=$2 example=$3 readme=$4
python=/usr/bin/python3
for needed in "$python" jq; do
  command -v "$needed" >/dev/null || { echo "$needed is missing: scripts/install-deps.sh installs it"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The text listing rebuilt from a JSON document, as --list prints it.
rebuild='
import json, sys
def shown(t):
    plain = t and t.isprintable() and not any(c in t for c in " \"\\\u00a0")
    if plain:
        return t
    escapes = {"\"": "\\\"", "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}
    return "\"" + "".join(escapes.get(c, c) for c in t) + "\""
doc = json.loads(sys.stdin.buffer.read())
for sheet in doc["sheets"]:
    print(shown(sheet["name"]) + ("" if sheet["kind"] == "worksheet" else " (" + sheet["kind"] + ")"))
    for n, group in enumerate(sheet["groups"], 1):
        k = len(group["sparklines"])
        word = "sparkline" if k == 1 else "sparklines"
        print("  group %d: %d %s (%s)" % (n, k, word, group["type"]))
        for s in group["sparklines"]:
            line = "    " + shown(s["target"]) + " <- " + shown(s["range"])
            if s["problems"]:
                line += "  # " + "; ".join(p["text"] for p in s["problems"])
            print(line)
'

documents=0
for book in "$corpus"/*.xls*; do
  name=${book##*/}
  status=0
  "$tool" --list --json "$book" >"$work/out.json" 2>"$work/err" || status=$?
  [ -s "$work/err" ] && fail "$name: standard error written"
  [ "$(wc -l <"$work/out.json")" -eq 1 ] || fail "$name: not one line"
  "$python" -m json.tool "$work/out.json" >/dev/null || { fail "$name: json.tool rejects it"; continue; }
  jq -e --arg w "$book" '.workbook == $w' "$work/out.json" >/dev/null || fail "$name: workbook is not the path"
  text_status=0
  "$tool" --list "$book" >"$work/out.txt" || text_status=$?
  [ "$status" -eq "$text_status" ] || fail "$name: status $status, the text listing's $text_status"
  if [ "$status" -eq 0 ]; then
    jq -e '(.sheets | type) == "array" and (has("failure") | not)' "$work/out.json" >/dev/null ||
      fail "$name: status 0 without sheets"
    "$python" -c "$rebuild" <"$work/out.json" >"$work/rebuilt.txt" || fail "$name: not a listing"
    cmp -s "$work/rebuilt.txt" "$work/out.txt" || fail "$name: JSON and text listing differ: $(diff "$work/rebuilt.txt" "$work/out.txt" | head -5)"
  else
    [ "$status" -eq 1 ] || fail "$name: status $status"
    jq -e --rawfile t "$work/out.txt" '(.failure + "\n") == $t and (has("sheets") | not)' "$work/out.json" >/dev/null ||
      fail "$name: the failure differs from the text listing's"
  fi
  documents=$((documents + 1))
done
[ "$documents" -ge 30 ] || fail "only $documents workbooks listed"

# A path that is not UTF-8, with a line break: still one line of valid UTF-8 JSON.
odd=$(printf '%s/book\377\n.xlsx' "$work")
cp "$example" "$odd"
"$tool" --list --json "$odd" >"$work/odd.json" || fail "odd path: status $?"
"$python" -c '
import json, sys
doc = json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))
assert doc["workbook"].endswith("/book\ufffd\n.xlsx"), doc["workbook"]
assert [s["name"] for s in doc["sheets"]] == ["sales"], doc["sheets"]
' "$work/odd.json" || fail "odd path: not the expected document"

# README's jq line over a marked copy of the example, a clean one and a file that fails.
mkdir "$work/reports"
cp "$example" "$work/reports/a.xlsx"
cp "$example" "$work/reports/b.xlsx"
echo "not a workbook" >"$work/reports/c.xlsx"
"$tool" "$work/reports/a.xlsx" sales 'H2,$K$3' 'sales!B2:G2,=sales!B3:G3'
"$tool" "$work/reports/b.xlsx" sales H2 'sales!B2:G2'
program=$(sed -n "s/^  jq -r '\(.*\)'\$/\1/p" "$readme")
[ -n "$program" ] || fail "README: no jq line"
(set +o pipefail; cd "$work" && for f in reports/*.xlsx; do "$tool" --list --json "$f"; done | jq -r "$program") >"$work/marked.txt" ||
  fail "README's jq line failed"
expected='reports/a.xlsx: sales!$K$3 <- =sales!B3:G3  # target is not one cell (write it without $: K3); range begins with = (write it without =: sales!B3:G3)
reports/c.xlsx: zip: not a valid zip file'
[ "$(cat "$work/marked.txt")" = "$expected" ] || fail "README's jq line printed: $(cat "$work/marked.txt")"

[ "$failures" -eq 0 ] || exit 1
echo "$documents workbooks listed as JSON, each parsed by json.tool and jq"

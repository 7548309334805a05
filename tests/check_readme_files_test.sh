#!/usr/bin/env bash
# Runs check_readme_files.py over small Markdown files beside a file example.py: a block equal
# to the file passes; a changed, missing or extra line, a marker with no block, a missing file
# and a path outside the repository fail, each named with the marker's line.
set -uo pipefail
checker="$(realpath "$(dirname "$0")")/check_readme_files.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/repo" "$work/repo/examples"
printf 'import sys\n\nprint(sys.argv)\n' >"$work/repo/examples/example.py"
printf 'secret\n' >"$work/outside.txt"

passed=0
failed=0
# name | Markdown text (printf format) | expected exit status | expected text in the output
cases=(
  "equal|Text.\n\n<!-- file: examples/example.py -->\n\`\`\`python\nimport sys\n\nprint(sys.argv)\n\`\`\`\n|0|1 code blocks compared"
  "blank lines before the fence|<!-- file: examples/example.py -->\n\n\n~~~\nimport sys\n\nprint(sys.argv)\n~~~\n|0|1 code blocks compared"
  "a longer closing fence|<!-- file: examples/example.py -->\n\`\`\`\nimport sys\n\nprint(sys.argv)\n\`\`\`\`\n|0|0 problems"
  "unmarked blocks are not compared|\`\`\`\nanything\n\`\`\`\n|0|0 code blocks compared"
  "a changed line|<!-- file: examples/example.py -->\n\`\`\`python\nimport sys\n\nprint(sys.argv[1:])\n\`\`\`\n|1|README.md:1: the block differs from examples/example.py at its line 3"
  "a line missing|<!-- file: examples/example.py -->\n\`\`\`\nimport sys\n\n\`\`\`\n|1|differs from examples/example.py"
  "a line more|<!-- file: examples/example.py -->\n\`\`\`\nimport sys\n\nprint(sys.argv)\nprint()\n\`\`\`\n|1|differs from examples/example.py at its line 4"
  "trailing blank in the block|<!-- file: examples/example.py -->\n\`\`\`\nimport sys \n\nprint(sys.argv)\n\`\`\`\n|1|at its line 1"
  "no block after the marker|Text.\n<!-- file: examples/example.py -->\nText.\n|1|README.md:2: no code block follows the marker"
  "a block never closed|<!-- file: examples/example.py -->\n\`\`\`\nimport sys\n|1|no code block follows"
  "a missing file|<!-- file: examples/gone.py -->\n\`\`\`\nx\n\`\`\`\n|1|examples/gone.py is not a file of the repository"
  "a path outside|<!-- file: ../outside.txt -->\n\`\`\`\nsecret\n\`\`\`\n|1|../outside.txt is not a path inside the repository"
  "an absolute path|<!-- file: $work/outside.txt -->\n\`\`\`\nsecret\n\`\`\`\n|1|is not a path inside the repository"
  "a range of lines|<!-- file: examples/example.py lines 3-3 -->\n\`\`\`\nprint(sys.argv)\n\`\`\`\n|0|1 code blocks compared with their files, 0 problems"
  "a range that differs|<!-- file: examples/example.py lines 1-2 -->\n\`\`\`\nimport os\n\n\`\`\`\n|1|differs from examples/example.py at its line 1"
  "a range past the end|<!-- file: examples/example.py lines 2-4 -->\n\`\`\`\n\nprint(sys.argv)\n\`\`\`\n|1|examples/example.py has no lines 2-4"
  "one bad block of two|<!-- file: examples/example.py -->\n\`\`\`\nimport sys\n\nprint(sys.argv)\n\`\`\`\n\n<!-- file: examples/example.py -->\n\`\`\`\nimport os\n\`\`\`\n|1|README.md:8: the block differs"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name text expected named <<<"$entry"
  # shellcheck disable=SC2059  # the case's text is the format
  printf "$text" >"$work/repo/README.md"
  out=$(cd "$work/repo" && python3 "$checker" README.md .)
  status=$?
  if [ "$status" != "$expected" ] || ! grep -qF -- "$named" <<<"$out"; then
    echo "FAIL $name: status $status, expected $expected; output: $out"
    ((failed++))
  else
    ((passed++))
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))

#!/usr/bin/env bash
# Checks that every quoted include in a source tree goes along the layers:
#   base <- zip, xml, text, files <- crypto <- workbook <- sparkline <- main.cpp
# A folder may include itself and any folder of a lower rank; folders of one rank never
# include each other. Prints each include against the layers and exits 1 when there is one.
#
#   tests/check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

declare -A rank=([base]=0 [zip]=1 [xml]=1 [text]=1 [files]=1 [crypto]=2 [workbook]=3
  [sparkline]=4)
top=5  # src/main.cpp

violations=0
files=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  relative=${file#"$src"/}
  if [[ $relative == */* ]]; then
    from=${relative%%/*}
    if [[ -z ${rank[$from]+set} ]]; then
      echo "$relative: folder $from is not a layer"
      violations=$((violations + 1))
      continue
    fi
    from_rank=${rank[$from]}
  else
    from=main
    from_rank=$top
  fi
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    if [[ $included != */* ]]; then
      echo "$relative:$line_number: include \"$included\" names no layer folder"
      violations=$((violations + 1))
      continue
    fi
    to=${included%%/*}
    if [[ -z ${rank[$to]+set} ]]; then
      echo "$relative:$line_number: include \"$included\": $to is not a layer"
      violations=$((violations + 1))
    elif [[ $to != "$from" ]] && ((rank[$to] >= from_rank)); then
      echo "$relative:$line_number: $from may not include \"$included\""
      violations=$((violations + 1))
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((files == 0)); then
  echo "no sources under $src"
  exit 1
fi
if ((violations > 0)); then
  echo "$violations includes against the layers in $files files"
  exit 1
fi
echo "layers kept: $files files"

#!/usr/bin/env bash
# Builds the ZIP reader's fuzz target with libFuzzer, AddressSanitizer and UBSan and runs it.
# Optional: not part of the default build or the tests.
#
#   fuzz/run.sh [seconds] [work directory]      (defaults: 60, build/fuzz)
#
# The library is compiled with clang 16 and its libc++, the first pairing on Debian 12 whose
# standard library has std::expected (libFuzzer itself needs libstdc++ too); the script
# installs them when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
work=${2:-build/fuzz}
mkdir -p "$work/corpus" "$work/seeds"

packages=(clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

clang++-16 -std=c++2b -stdlib=libc++ -O1 -g -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -Isrc fuzz/zip_reader_fuzz.cpp src/workbook/zip_reader.cpp \
  -ldeflate -l:libstdc++.so.6 -o "$work/zip_reader_fuzz"

# Seeds: small archives from another writer, stored and deflated, plain and zip64, with a
# comment, and an empty one.
python3 - "$work/seeds" <<'PY'
import sys, zipfile
d = sys.argv[1]
text = b'<row r="1"><c r="A1"><v>1</v></c></row>' * 20
with zipfile.ZipFile(f'{d}/plain.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', b'<Types/>')
    z.writestr('xl/worksheets/sheet1.xml', text)
    z.writestr(zipfile.ZipInfo('stored.bin'), bytes(range(64)), zipfile.ZIP_STORED)
    z.comment = b'a comment'
with zipfile.ZipFile(f'{d}/zip64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('a.xml', 'b.xml'):
        with z.open(name, 'w', force_zip64=True) as f:
            f.write(text)
with zipfile.ZipFile(f'{d}/empty.zip', 'w') as z:
    pass
PY

"$work/zip_reader_fuzz" "$work/corpus" "$work/seeds" -max_total_time="$seconds" \
  -max_len=16384 -malloc_limit_mb=64 -rss_limit_mb=2048 -print_final_stats=1

#!/usr/bin/env bash
# Builds fuzz targets with libFuzzer, AddressSanitizer and UBSan and runs them one after the
# other. Optional: not part of the default build or the tests.
#
#   fuzz/run.sh [seconds] [work directory] [target]     (defaults: 60, build/fuzz, all)
#
# Targets: zip_reader, decryption, extension_list, encodings, worksheet_roundtrip, deflate_splice,
# xml_content_scan, xml_run_trim (a "_fuzz" suffix is accepted), or all. Each runs for the given seconds in one
# process, one target after the other. A target keeps its binary at WORK/NAME_fuzz and its
# corpus and seeds under WORK/NAME/ (the seeds, and the dictionary beside them, are written by
# fuzz/seeds/NAME.py, whose seeds the target's replay test in ctest runs too); a crash, a leak
# or a timeout leaves its input in WORK/NAME/ and ends the script with libFuzzer's status. The
# worksheet round trip writes its workbook under TMPDIR (a memory file system such as /dev/shm
# makes it faster).
#
# The library is compiled with clang 16 and its libc++, the first pairing on Debian 12 whose
# standard library has std::expected (libFuzzer itself needs libstdc++ too); the script
# installs them when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
work=${2:-build/fuzz}
target=${3:-all}
target=${target%_fuzz}
all_targets=(zip_reader decryption extension_list encodings worksheet_roundtrip deflate_splice
  xml_content_scan xml_run_trim)
if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $target "* ]]; then
  targets=("$target")
else
  echo "unknown target $target; one of: ${all_targets[*]} all" >&2
  exit 2
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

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

# Stack traces with function names and lines, where a symbolizer is installed.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}

# Options of each target. Every run also gets -malloc_limit_mb=64, which finds an allocation
# that the input's size can not justify, and -timeout=10, which finds an input that takes
# seconds (the slowest decryption input, standard encryption's 50,000 hash rounds, takes
# milliseconds). Decryption inputs are longer: a compound file that needs a DIFAT sector
# takes 56 KiB at least.
options_zip_reader=(-max_len=16384)
options_decryption=(-max_len=98304 -dict="$work/decryption/decryption.dict")
options_extension_list=(-max_len=4096 -dict="$work/extension_list/xml.dict")
options_encodings=(-max_len=4096 -dict="$work/encodings/encodings.dict")
options_worksheet_roundtrip=(-max_len=16384 -dict="$work/worksheet_roundtrip/worksheet.dict")
options_deflate_splice=(-max_len=2048)
options_xml_content_scan=(-max_len=4096 -dict="$work/xml_content_scan/content.dict")
options_xml_run_trim=(-max_len=4096 -dict="$work/xml_run_trim/trim.dict")

# The targets and the layers they link are built by CMake (fuzz/CMakeLists.txt), with
# asserts on, in WORK/cmake; the binaries are then copied to WORK/NAME_fuzz.
build() {
  cmake -S . -B "$work/cmake" -G Ninja -DXS_FUZZ=ON -DXS_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="-stdlib=libc++" \
    -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" -DXS_FUZZ_RUNTIME_LIBS="-l:libstdc++.so.6" \
    >/dev/null
  cmake --build "$work/cmake" -j 2 --target "${targets[@]/%/_fuzz}"
  for name in "${targets[@]}"; do
    cp "$work/cmake/fuzz/${name}_fuzz" "$work/${name}_fuzz"
  done
}

build
for name in "${targets[@]}"; do
  echo "== $name"
  # The seeds are written afresh each time by the target's generator, which the replay tests
  # run too; the corpus that libFuzzer grows is kept.
  rm -rf "$work/$name/seeds"
  mkdir -p "$work/$name/corpus" "$work/$name/seeds"
  python3 "fuzz/seeds/$name.py" "$work/$name/seeds"
  options="options_${name}[@]"
  # Crash, leak and timeout inputs are written into the target's directory.
  (cd "$work/$name" &&
    "$work/${name}_fuzz" corpus seeds -max_total_time="$seconds" -malloc_limit_mb=64 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${!options}")
done

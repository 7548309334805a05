#!/usr/bin/env bash
# Installs what is missing, builds the tool and its tests twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole suite each time, then the
# tests of work shared among threads in a small build with ThreadSanitizer; warnings are
# errors in each; then the Python package's and the Node package's tests, each installed as a
# user installs it (scripts/test-python.sh, scripts/test-node.sh) around the plain build's tool.
# Ends with one summary line per step (docs/testing.md has the times). Arguments name the steps
# (plain, sanitize, tsan, python, node); without any, all five.
set -uo pipefail
cd "$(dirname "$0")/.."

variants=("$@")
((${#variants[@]})) || variants=(plain sanitize tsan python node)
for variant in "${variants[@]}"; do
  case $variant in plain | sanitize | tsan | python | node) ;; *)
    echo "unknown step: $variant (plain, sanitize, tsan, python or node)"; exit 2 ;;
  esac
done
wants() { [[ " ${variants[*]} " == *" $1 "* ]]; }

scripts/install-deps.sh || exit 1

# The release, the compiler and the libraries the build uses, as the tests find them (libssl3
# is libssl3t64 from Debian 13 on).
echo "== $(. /etc/os-release 2>/dev/null; echo "${PRETTY_NAME:-an unknown system}"), $(g++ --version | head -n 1)"
echo "== libraries"
dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' libexpat1 libdeflate0 zlib1g \
  'libicu[0-9]*' 'libssl3*' 2>/dev/null | awk '$1 == "ii" && $2 !~ /-dev$/ { print $2, $3 }' || true

jobs=$(nproc)
summary=()
status=0
# Every skipped test of the build in folder $1, with the reason it gave.
list_skipped() {
  local skipped
  while IFS= read -r skipped; do
    summary+=("  skipped: $skipped")
  done < <(python3 scripts/skipped_tests.py "$1/Testing/Temporary/LastTest.log" "$1/ctest.log" \
             2>/dev/null)
}
for variant in plain sanitize; do
  wants $variant || continue
  dir=build/test-$variant
  # Debug information as line tables only: enough for the sanitizers' reports and for a
  # backtrace, at a fraction of the compile time. The plain build keeps -O2; the sanitizers
  # are meant for -O1, which compiles in two thirds of the time. There g++ 12 reports false
  # "may be used uninitialized" in std::optional; the plain build still checks that warning.
  sanitize=OFF
  flags="-O2 -g1 -DNDEBUG"
  if [ "$variant" = sanitize ]; then
    sanitize=ON
    flags="-O1 -g1 -DNDEBUG -Wno-maybe-uninitialized"
  fi
  start=$SECONDS
  echo "== $variant build"
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXS_SANITIZE=$sanitize -DXS_WERROR=ON \
           -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null &&
         cmake --build "$dir" -j "$jobs"; }; then
    summary+=("$variant: the build failed ($((SECONDS - start)) s)")
    status=1
    continue
  fi
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$dir/ctest.log"
  result=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+% tests passed' "$dir/ctest.log" | tail -1)
  summary+=("$variant: ${line:-no ctest summary} ($((SECONDS - start)) s)")
  list_skipped "$dir"
  ((result == 0)) || status=1
done

# The tests of work shared among threads (label threads) once more, in a third, small build
# with ThreadSanitizer: the tool and those tests only.
if wants tsan; then
  dir=build/test-tsan
  start=$SECONDS
  echo "== tsan build"
  if cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXS_TSAN=ON -DXS_WERROR=ON \
       -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG -Wno-maybe-uninitialized" >/dev/null &&
     cmake --build "$dir" -j "$jobs"; then
    echo "== tsan tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L threads | tee "$dir/ctest.log"
    result=${PIPESTATUS[0]}
    line=$(grep -E '^[0-9]+% tests passed' "$dir/ctest.log" | tail -1)
    summary+=("tsan: ${line:-no ctest summary} ($((SECONDS - start)) s)")
    list_skipped "$dir"
    ((result == 0)) || status=1
  else
    summary+=("tsan: the build failed ($((SECONDS - start)) s)")
    status=1
  fi
fi

# The packages for Python and Node, around the plain build's tool where there is one (each
# script builds a tool of its own otherwise).
tool=build/test-plain/src/xlsx-sparkline
[ -x "$tool" ] || tool=
if wants python; then
  start=$SECONDS
  echo "== python tests"
  if scripts/test-python.sh $tool; then result=passed; else result=failed; status=1; fi
  summary+=("python: the package's tests $result ($((SECONDS - start)) s)")
fi
if wants node; then
  start=$SECONDS
  echo "== node tests"
  tarball=
  if [ -n "$tool" ] && { command -v npm >/dev/null || scripts/install-deps.sh node; }; then
    tarball=$(scripts/build-npm.sh "$tool" "$tool" build/node-dist | tail -n 1) || tarball=
  fi
  if scripts/test-node.sh $tarball; then result=passed; else result=failed; status=1; fi
  summary+=("node: the package's tests $result ($((SECONDS - start)) s)")
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status

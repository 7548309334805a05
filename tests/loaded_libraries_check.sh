#!/bin/sh
# The libraries the tool names for the loader to map at every start (its NEEDED entries): none
# that only some runs use (ICU, libcrypto: opened when a workbook needs them) and none it
# doesn't call (libm, which the compiler driver adds to every C++ link). Each one costs every
# run its mapping, relocation and page faults. With --static (the portable build): none at
# all, and no program interpreter or dynamic section either, so that it runs where no loader
# and no library is.
#   loaded_libraries_check.sh OBJDUMP TOOL [--static]
objdump=$1
tool=$2
headers=$("$objdump" -p "$tool") || { echo "$objdump cannot read $tool"; exit 1; }
needed=$(printf '%s\n' "$headers" | awk '$1 == "NEEDED" { print $2 }')
if [ "${3:-}" = --static ]; then
  status=0
  for header in INTERP DYNAMIC; do
    if printf '%s\n' "$headers" | grep -q "^ *$header "; then
      echo "$tool has a $header program header"
      status=1
    fi
  done
  if [ -n "$needed" ]; then
    echo "$tool names libraries to load:" $needed
    status=1
  fi
  [ $status -eq 0 ] && echo "$tool: no interpreter, no dynamic section, no library to load"
  exit $status
fi
if [ -z "$needed" ]; then
  echo "no NEEDED entries read from $tool"
  exit 1
fi
status=0
for library in $needed; do
  case $library in
    libicu*|libcrypto*|libssl*|libm.so*)
      echo "loaded at every start, but not needed by every run: $library"
      status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "loaded at start:" $needed
exit $status

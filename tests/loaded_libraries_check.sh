#!/bin/sh
# The libraries the tool names for the loader to map at every start (its NEEDED entries): none
# that only some runs use (ICU, libcrypto: opened when a workbook needs them) and none it
# doesn't call (libm, which the compiler driver adds to every C++ link). Each one costs every
# run its mapping, relocation and page faults.
#   loaded_libraries_check.sh OBJDUMP TOOL
objdump=$1
tool=$2
needed=$("$objdump" -p "$tool" | awk '$1 == "NEEDED" { print $2 }')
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

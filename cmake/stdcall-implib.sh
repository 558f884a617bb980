#!/usr/bin/env bash
# Import library for an x86 DLL whose .def exports stdcall functions undecorated: the linker's
# own import library carries the undecorated names, but C and C++ callers ask for Name@N. This
# one maps each Name@N (read from the DLL's symbols) to the undecorated export.
#   stdcall-implib.sh TRIPLET DLL DEF IMPORT_LIBRARY
set -euo pipefail
triplet=$1 dll=$2 def=$3 implib=$4
decorated=$(mktemp)
trap 'rm -f "$decorated"' EXIT
symbols=$("$triplet-nm" --defined-only "$dll")
printf 'LIBRARY %s\nEXPORTS\n' "$(basename "$dll")" >"$decorated"
for name in $(sed -n '/^EXPORTS/,$p' "$def" | sed '1d; s/;.*//' | awk 'NF {print $1}'); do
  symbol=$(awk -v n="_$name@" '$2 == "T" && index($3, n) == 1 {print substr($3, 2); exit}' \
    <<<"$symbols")
  if [ -z "$symbol" ]; then
    echo "stdcall-implib: no stdcall symbol for $name in $dll" >&2
    exit 1
  fi
  echo "  $symbol" >>"$decorated"
done
"$triplet-dlltool" --kill-at -d "$decorated" -l "$implib.tmp"
mv "$implib.tmp" "$implib"

#!/usr/bin/env bash
# Static checks of the Windows binaries, run on the build machine with the triplet's objdump.
#   check-pe.sh OBJDUMP exports DLL NAME...   the DLL exports exactly these names, undecorated
#   check-pe.sh OBJDUMP imports FILE...       every imported DLL is one Windows ships
set -euo pipefail
objdump=$1
check=$2
shift 2

case "$check" in
  exports)
    dll=$1
    shift
    expected=$(printf '%s\n' "$@" | sort)
    # The name table lists "[ordinal] name" rows after "[Ordinal/Name Pointer] Table".
    actual=$("$objdump" -p "$dll" |
      awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF; next} on {on = 0}' |
      sort)
    if [ "$actual" != "$expected" ]; then
      echo "exports of $dll differ from the list" >&2
      diff <(echo "$expected") <(echo "$actual") >&2 || true
      exit 1
    fi
    echo "$(echo "$actual" | wc -l) exports as listed"
    ;;
  imports)
    # System DLLs only: no compiler runtime (libstdc++, libgcc, winpthread) and no zlib1.dll.
    allowed='^(kernel32|user32|advapi32|ws2_32|crypt32|bcrypt|ncrypt|shell32|msvcrt|ntdll|gdi32|ole32|oleaut32|comctl32|shlwapi|winhttp|urlmon|api-ms-win-[a-z0-9-]+)\.dll$'
    status=0
    for file in "$@"; do
      while read -r dll; do
        if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
          echo "$file imports $dll, which is not a system DLL" >&2
          status=1
        fi
      done < <("$objdump" -p "$file" | awk '/DLL Name:/ {print $3}')
    done
    exit $status
    ;;
  *)
    echo "usage: $0 OBJDUMP exports DLL NAME... | imports FILE..." >&2
    exit 2
    ;;
esac

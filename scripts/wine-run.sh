#!/usr/bin/env bash
# Runs a Windows program under Wine; CTest's emulator for the win64 and win32 builds.
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# The Wine prefix, the wineserver and, when no display is set, a virtual display belong to the
# build folder that holds the program (scripts/wine-session.sh); the first program starts them.
set -euo pipefail

program=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$(dirname "$program")" && pwd)
while [ ! -f "$build/CMakeCache.txt" ] && [ "$build" != / ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || build=$(cd "$(dirname "$program")" && pwd)

"$here/wine-session.sh" start "$build"
export WINEPREFIX=$build/wine-prefix
export WINEDEBUG=${WINEDEBUG:--all}
# Test programs in subfolders find the build's DLLs (PdfSealMerge.dll) through the path.
export WINEPATH=$build${WINEPATH:+;$WINEPATH}
# No installer dialogs for Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -z "${DISPLAY:-}" ] && [ -f "$build/wine-session/display" ]; then
  DISPLAY=$(cat "$build/wine-session/display")
  export DISPLAY
fi
# Debian's wine64 package keeps its programs out of PATH unless the wine package is installed.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
exec "$wine" "$program" "$@"

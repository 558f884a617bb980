#!/usr/bin/env bash
# Starts or stops what the Windows programs of one build folder share: the Wine prefix, one
# wineserver, and one virtual display (Xvfb) when none is set. CTest starts the session before
# the Windows tests and stops it after them; scripts/wine-run.sh starts it when a program runs
# outside a CTest run. Wine's desktop process stays tied to the display it first saw, so the
# display must outlive every program of the session: one xvfb-run per program would not do.
#   scripts/wine-session.sh start|stop BUILD_FOLDER
set -euo pipefail
action=$1
build=$(cd "$2" && pwd)
export WINEPREFIX=$build/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
state=$build/wine-session

running() {
  [ -f "$state/started" ] || return 1
  if [ -f "$state/xvfb.pid" ]; then
    kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || return 1
  fi
  return 0
}

stop() {
  "$wineserver" -k 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$state"
}

start() {
  running && return 0
  stop
  mkdir -p "$state"
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    # The first free display number from 90 on.
    for n in $(seq 90 250); do
      if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
      # Nothing started here may hold the lock or the caller's output open.
      setsid Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 </dev/null 9>&- &
      echo $! >"$state/xvfb.pid"
      for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      echo ":$n" >"$state/display"
      export DISPLAY=:$n
      break
    done
  fi
  mkdir -p "$WINEPREFIX"
  # Persistent until stop, so the programs share one server.
  "$wineserver" -p >/dev/null 2>&1 </dev/null 9>&-
  # Wine's own services and desktop start with the first program and outlive it, keeping that
  # program's output open; a caller reading the output to its end (CTest listing the tests)
  # would wait for ever. Start them here, away from any caller's output.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 </dev/null 9>&- || true
  else
    "$wine" wineboot >/dev/null 2>&1 </dev/null 9>&- || true
  fi
  # The desktop's process comes from the first program that needs the desktop, holding that
  # program's error stream open for as long as any program uses the desktop: a caller waiting
  # for the stream's end (CTest) would wait until its time limit. A holder started here, with
  # no streams, is that first program for the whole session.
  if [ -f "$build/desktop_holder.exe" ]; then
    setsid "$wine" "$build/desktop_holder.exe" >/dev/null 2>&1 </dev/null 9>&- &
    for _ in $(seq 100); do
      desktop_running && break
      sleep 0.1
    done
  fi
  touch "$state/started"
}

# Whether this prefix's desktop process runs.
desktop_running() {
  local pid
  for pid in $(pgrep -f 'explorer\.exe /desktop' || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      return 0
    fi
  done
  return 1
}

mkdir -p "$build"
exec 9>"$build/wine-session.lock"
flock 9
case "$action" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: $0 start|stop BUILD_FOLDER" >&2
    exit 2
    ;;
esac

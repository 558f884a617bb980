#!/usr/bin/env bash
# Around the transfer tests: the loopback servers with their throw-away test authority, trusted
# by the build's Wine prefix only while they run.
#   server-fixture.sh start|stop SOURCE_DIR TEST_PROGRAM SERVER_FOLDER
set -euo pipefail
action=$1
src=$2
program=$3
folder=$4
server=$src/tests/support/loopback_server.py
case "$action" in
  start)
    python3 "$server" start "$folder"
    "$src/scripts/wine-run.sh" "$program" --trust-test-authority
    ;;
  stop)
    status=0
    if [ -f "$folder/ca.der" ]; then
      "$src/scripts/wine-run.sh" "$program" --distrust-test-authority || status=$?
    fi
    python3 "$server" stop "$folder"
    exit "$status"
    ;;
  *)
    echo "usage: $0 start|stop SOURCE_DIR TEST_PROGRAM SERVER_FOLDER" >&2
    exit 2
    ;;
esac

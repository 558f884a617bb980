#!/usr/bin/env bash
# Around the seal server tests: the seal-server double on a free loopback port, serving the
# folder the tests fill.
#   server-fixture.sh start|stop SOURCE_DIR SERVER_FOLDER
set -euo pipefail
action=$1
src=$2
folder=$3
server=$src/outside/seal_server/seal_server.py
case "$action" in
  start)
    rm -rf "$folder"
    mkdir -p "$folder"
    python3 "$server" start "$folder" --tls
    ;;
  stop)
    python3 "$server" stop "$folder"
    ;;
  *)
    echo "usage: $0 start|stop SOURCE_DIR SERVER_FOLDER" >&2
    exit 2
    ;;
esac

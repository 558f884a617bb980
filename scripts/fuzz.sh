#!/usr/bin/env bash
# Runs every fuzz target briefly from its seed corpus; fails when one finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/fuzz}
total=${2:-60}
targets=("$dir"/fuzz/fuzz_*)
[ -e "${targets[0]}" ] || { echo "no fuzz targets built"; exit 0; }
per=$(( total / ${#targets[@]} ))
(( per >= 5 )) || per=5
mkdir -p fuzz/findings
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "== $name for ${per}s"
  "$t" -max_total_time="$per" -max_len=65536 -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix=fuzz/findings/"$name"- "$work" 2>&1 | tail -2
  rm -rf "$work"
done

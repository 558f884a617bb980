#!/usr/bin/env bash
# Peak memory of `pdfseal info` and `pdfseal stamp` on a file of many small objects held in
# object streams, next to qpdf reading the same file in the same run. The object model's cost per
# loaded object shows here: opening reaches every object through the form and the page tree.
#
#   bench/object-memory.sh [--build DIR] [--pages N] [--annots K] [--limit-mb MB] [--keep DIR]
#
#   --build DIR     build tree holding pdfseal and bench/run_stat (build/release)
#   --pages N       pages of the generated file (13100: about 65,600 objects)
#   --annots K      form fields per page (4)
#   --limit-mb MB   the target for our peaks; exit 1 when one is above it (48)
#   --keep DIR      write the files into DIR and keep them
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release pages=13100 annots=4 limit_mb=48 keep=""
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --annots) annots=$2; shift 2 ;;
    --limit-mb) limit_mb=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

pdfseal=$build/pdfseal
run_stat=$build/bench/run_stat
for tool in qpdf python3; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing" >&2; exit 1; }
done
[[ -x $pdfseal && -x $run_stat ]] || { echo "error: build pdfseal and run_stat first" >&2; exit 1; }

if [[ -n $keep ]]; then
  work=$keep
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

python3 bench/make_corpus.py objects "$work/raw.pdf" --pages "$pages" --annots "$annots"
qpdf --object-streams=generate "$work/raw.pdf" "$work/objects.pdf"
rm -f "$work/raw.pdf"
objects=$(qpdf --show-xref "$work/objects.pdf" | grep -c 'compressed')
size=$(stat -c %s "$work/objects.pdf")

# Prints "SECONDS PEAK_KB" of one run; a failed run stops the benchmark.
measure() {
  "$run_stat" "$work/stat" "$@" >"$work/out" 2>&1 || true
  read -r seconds peak code <"$work/stat"
  if [[ $code != 0 ]]; then
    echo "error: $* exited with $code:" >&2
    tail -5 "$work/out" >&2
    exit 1
  fi
  echo "$seconds $peak"
}

printf 'File: %s bytes, %s objects in object streams\n\n' "$size" "$objects"
printf '%-28s %10s %10s %14s\n' "Operation" "Peak MB" "Seconds" "Bytes/object"
fail=0
row() {
  local name=$1 ours=$2; shift 2
  read -r seconds peak < <(measure "$@")
  printf '%-28s %10.1f %10.2f %14d\n' "$name" "$(echo "$peak / 1024" | bc -l)" "$seconds" \
    "$((peak * 1024 / objects))"
  if ((ours && peak > limit_mb * 1024)); then fail=1; fi
}
row "pdfseal info" 1 "$pdfseal" info "$work/objects.pdf"
row "pdfseal stamp" 1 "$pdfseal" stamp "$work/objects.pdf" --image examples/seal.bmp \
  -o "$work/stamped.pdf"
row "qpdf --check" 0 qpdf --check "$work/objects.pdf"
row "qpdf (rewrite)" 0 qpdf "$work/objects.pdf" "$work/rewritten.pdf"
echo
if ((fail)); then
  echo "pdfseal peaks above the ${limit_mb} MB target"
  exit 1
fi
echo "pdfseal peaks within the ${limit_mb} MB target"

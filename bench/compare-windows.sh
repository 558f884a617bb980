#!/usr/bin/env bash
# The Windows build against the Linux build in one run: MergeSeal into a 1-page and a ~200 MB
# document and FileHash of the large one, through PdfSealMerge.dll under Wine and through
# libPdfSealMerge.so natively, both called by bench/seal_call. Times are the export call itself
# (median of the runs), so Wine's start-up is left out; memory is the process's peak.
#
#   bench/compare-windows.sh [--linux DIR] [--windows DIR] [--runs N] [--image-mb N]
#
#   --linux DIR     Linux build with bench/seal_call and libPdfSealMerge.so (build/release)
#   --windows DIR   Windows build with seal_call.exe and PdfSealMerge.dll (build/win64)
#   --runs N        runs per figure (5)
#   --image-mb N    image data in the large file, in MB (200)
set -euo pipefail
cd "$(dirname "$0")/.."

linux=build/release windows=build/win64 runs=5 image_mb=200
while (($#)); do
  case $1 in
    --linux) linux=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --image-mb) image_mb=$2; shift 2 ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
for f in "$linux/bench/seal_call" "$linux/libPdfSealMerge.so" "$windows/seal_call.exe" \
  "$windows/PdfSealMerge.dll"; do
  [[ -f $f ]] || { echo "error: $f is missing; build both presets first" >&2; exit 1; }
done

mkdir -p build/bench-corpus
work=$(mktemp -d build/bench-corpus/windows.XXXXXX)
work=$(realpath "$work")
trap 'rm -rf "$work"; scripts/wine-session.sh stop "$windows"' EXIT
scripts/wine-session.sh start "$windows"
python3 bench/make_corpus.py pdf "$work/1p.pdf" --pages 1
python3 bench/make_corpus.py pdf "$work/200mb.pdf" --pages 10 \
  --image-bytes "$((image_mb * 1000000))"
place=(examples/seal.bmp 1 100 200 80 80)

# One call; prints "seconds peak_kb".
call() {
  local side=$1 op=$2 file=$3 report
  local target=$file
  if [[ $op == merge ]]; then
    target=$work/run.pdf
    cp "$file" "$target"
  fi
  local args=("$op" "$target")
  [[ $op == merge ]] && args+=("${place[@]}")
  if [[ $side == linux ]]; then
    report=$(SEAL_CALL_REPORT=1 "$linux/bench/seal_call" "$(realpath "$linux/libPdfSealMerge.so")" \
      "${args[@]}" 2>&1 >/dev/null)
  else
    report=$(SEAL_CALL_REPORT=1 scripts/wine-run.sh "$windows/seal_call.exe" \
      "$(realpath "$windows/PdfSealMerge.dll")" "${args[@]}" 2>&1 >/dev/null)
  fi
  tr -d '\r' <<<"$report" | awk '/^call_seconds/ {s = $2} /^peak_kb/ {k = $2} END {print s, k}'
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

declare -A secs peak
for case in "merge 1p" "merge 200mb" "hash 200mb"; do
  read -r op file <<<"$case"
  for side in linux windows; do
    times=() kb=0
    for ((i = 0; i < runs; i++)); do
      read -r s k < <(call "$side" "$op" "$work/$file.pdf")
      times+=("$s")
      ((k > kb)) && kb=$k
    done
    secs[$side/$case]=$(median "${times[@]}")
    peak[$side/$case]=$kb
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
printf '%-22s %12s %12s %8s %14s %14s\n' case "linux s" "windows s" ratio "linux peak MB" \
  "windows peak MB"
for case in "merge 1p" "merge 200mb" "hash 200mb"; do
  printf '%-22s %12s %12s %8s %14.1f %14.1f\n' "$case" "${secs[linux/$case]}" \
    "${secs[windows/$case]}" "$(ratio "${secs[windows/$case]}" "${secs[linux/$case]}")" \
    "$(awk -v k="${peak[linux/$case]}" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="${peak[windows/$case]}" 'BEGIN {print k / 1024}')"
done
flat=$(ratio "${secs[windows/merge 200mb]}" "${secs[windows/merge 1p]}")
echo
echo "Windows MergeSeal 200 MB vs 1 page: ${flat}x (target <= 1.5)"
for case in "merge 200mb" "hash 200mb"; do
  echo "Windows vs Linux, $case: $(ratio "${secs[windows/$case]}" "${secs[linux/$case]}")x (target <= 1.3)"
done

#!/usr/bin/env bash
# Times `pdfseal verify` of a large file carrying one signature and of the same file carrying
# several: verifying reads the file once however many signatures it has, so the two should be
# close. Needs python3, qpdf and openssl (scripts/bootstrap.sh provides them).
#
#   bench/verify-many.sh [--build DIR] [--runs N] [--image-mb N] [--signatures N] [--strict]
#
#   --build DIR       build tree holding pdfseal and bench/run_stat (build/release)
#   --runs N          timed runs per figure, the median is shown (5)
#   --image-mb N      image data in the file, in MB (200)
#   --signatures N    signatures of the second file (5)
#   --strict          exit with 1 when the ratio is above 1.3
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release runs=5 image_mb=200 count=5 strict=0
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --image-mb) image_mb=$2; shift 2 ;;
    --signatures) count=$2; shift 2 ;;
    --strict) strict=1; shift ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

pdfseal=$build/pdfseal run_stat=$build/bench/run_stat
[[ -x $pdfseal && -x $run_stat ]] || { echo "error: build pdfseal and run_stat first" >&2; exit 1; }
mkdir -p build/bench-corpus
work=$(mktemp -d build/bench-corpus/verify.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 bench/make_corpus.py pdf "$work/raw.pdf" --pages 10 --image-bytes "$((image_mb * 1000000))"
qpdf --stream-data=preserve --object-streams=disable "$work/raw.pdf" "$work/doc.pdf"
rm -f "$work/raw.pdf"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Benchmark Signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl rand -hex 12 >"$work/password"
openssl pkcs12 -export -name bench -inkey "$work/key.pem" -in "$work/cert.pem" \
  -passout "file:$work/password" -out "$work/key.p12"

sign() {
  "$pdfseal" sign "$1" --p12 "$work/key.p12" --password-file "$work/password" \
    --field "Signature$2" --page "$(($2 % 10 + 1))" --x 50 --y 50 >/dev/null
}
sign "$work/doc.pdf" 1
cp "$work/doc.pdf" "$work/many.pdf"
for ((i = 2; i <= count; i++)); do sign "$work/many.pdf" "$i"; done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Median wall time of `pdfseal verify FILE`, which must answer 0.
time_verify() {
  local secs kb code all=()
  "$pdfseal" verify "$1" >/dev/null  # warms the page cache like the other runs
  for ((r = 0; r < runs; r++)); do
    "$run_stat" "$work/stat" "$pdfseal" verify "$1" >/dev/null
    read -r secs kb code <"$work/stat"
    ((code == 0)) || { echo "error: verify of $1 exited with $code" >&2; exit 1; }
    all+=("$secs")
  done
  median "${all[@]}"
}

one=$(time_verify "$work/doc.pdf")
many=$(time_verify "$work/many.pdf")
ratio=$(awk -v a="$many" -v b="$one" 'BEGIN { printf "%.2f", a / b }')
printf '%-36s %10s\n' "pdfseal verify, ${image_mb} MB file" "seconds"
printf '%-36s %10.3f\n' "1 signature" "$one" "$count signatures" "$many"
printf '%-36s %9sx (target 1.3x)\n' "ratio" "$ratio"
if ((strict)) && awk -v r="$ratio" 'BEGIN { exit !(r > 1.3) }'; then exit 1; fi

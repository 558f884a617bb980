#!/usr/bin/env bash
# Times our merge exports and pdfseal next to peer PDF and crypto tools on a generated corpus and
# checks the speed and memory targets. Installs nothing: scripts/bootstrap.sh provides the tools.
#
#   bench/compare-peers.sh [--corpus DIR] [--build DIR] [--runs N] [--slow-runs N]
#                          [--image-mb N] [--no-build] [--keep] [--strict]
#
#   --corpus DIR   where the corpus lives; reused when already complete (default: a new temporary
#                  folder under build/bench-corpus, removed at the end unless --keep)
#   --build DIR    build tree holding pdfseal, libPdfSealMerge.so and bench/ (build/release)
#   --runs N       timed runs per figure, the median is shown (5)
#   --slow-runs N  runs for peer tools on the large file (3)
#   --image-mb N   image data in the large file, in MB (200)
#   --no-build     use the build tree as it is
#   --strict       exit with 1 when a target fails
set -euo pipefail
cd "$(dirname "$0")/.."

corpus="" build=build/release runs=5 slow_runs=3 image_mb=200 do_build=1 keep=0 strict=0
while (($#)); do
  case $1 in
    --corpus) corpus=$2; keep=1; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --slow-runs) slow_runs=$2; shift 2 ;;
    --image-mb) image_mb=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --keep) keep=1; shift ;;
    --strict) strict=1; shift ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

pdfseal=$build/pdfseal
library=$(realpath -m "$build/libPdfSealMerge.so")
seal_call=$build/bench/seal_call
run_stat=$build/bench/run_stat
seal_bmp=examples/seal.bmp
seal_page=1 seal_x=100 seal_y=200 seal_w=80 seal_h=80

sizes=(1p 2000p 200mb)
forms=(table objstm)

declare -A times peaks median_s peak_kb note
round=0
rows=()

log() { printf '%s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "$tool is missing; scripts/bootstrap.sh installs it"
  done
}

build_programs() {
  ((do_build)) || return 0
  [[ -f $build/build.ninja ]] || cmake --preset release >/dev/null
  cmake --build "$build" --target seal_call run_stat >/dev/null
  # Our own tools may not build yet while the engine is merged; their rows then read n/a.
  cmake --build "$build" --target pdfseal PdfSealMerge >/dev/null 2>&1 ||
    log "note: pdfseal or PdfSealMerge did not build; their rows will read n/a"
}

# --- corpus ---------------------------------------------------------------------------------

# Writes NAME-table.pdf and NAME-objstm.pdf from one raw document.
restructure() {
  local raw=$1 name=$2
  qpdf --stream-data=preserve --object-streams=disable "$raw" "$corpus/$name-table.pdf"
  qpdf --stream-data=preserve --object-streams=generate "$raw" "$corpus/$name-objstm.pdf"
  rm -f "$raw"
}

# One document of the corpus in both forms, plus a variant with an empty signature field,
# which mutool needs to have something to sign.
make_document() {
  local size=$1; shift
  [[ -f $corpus/$size-objstm-field.pdf ]] && return 0
  log "writing the $size documents"
  python3 bench/make_corpus.py pdf "$corpus/raw.pdf" "$@"
  restructure "$corpus/raw.pdf" "$size"
  python3 bench/make_corpus.py pdf "$corpus/raw.pdf" "$@" --sig-field
  restructure "$corpus/raw.pdf" "$size-field"
  local form
  for form in "${forms[@]}"; do
    mv "$corpus/$size-field-$form.pdf" "$corpus/$size-$form-field.pdf"
  done
}

# A throw-away signing identity in every format the tools want: PEM for podofosign, PKCS#12 for
# pdfseal and mutool, an NSS database for pdfsig.
make_keys() {
  keys=$corpus/keys
  [[ -f $keys/key.p12 ]] && return 0
  log "making the test key"
  mkdir -p "$keys/nss"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Benchmark Signer" \
    -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
  openssl rand -hex 12 >"$keys/password"
  openssl pkcs12 -export -name bench -inkey "$keys/key.pem" -in "$keys/cert.pem" \
    -passout "file:$keys/password" -out "$keys/key.p12"
  certutil -N -d "sql:$keys/nss" --empty-password
  pk12util -i "$keys/key.p12" -d "sql:$keys/nss" -w "$keys/password" >/dev/null
}

make_corpus() {
  if [[ -z $corpus ]]; then
    mkdir -p build/bench-corpus
    corpus=$(mktemp -d build/bench-corpus/run.XXXXXX)
  fi
  mkdir -p "$corpus"
  corpus=$(realpath "$corpus")
  ((keep)) || trap 'rm -rf "$corpus"' EXIT
  make_document 1p --pages 1
  make_document 2000p --pages 2000
  make_document 200mb --pages 10 --image-bytes "$((image_mb * 1000000))"
  make_keys
  seal_png=$corpus/keys/seal.png
  python3 bench/make_corpus.py png "$seal_bmp" "$seal_png"
  work=$corpus/work
  rm -rf "$work"
  mkdir -p "$work/signed" "$work/logs"
}

# --- measuring ------------------------------------------------------------------------------

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }

# measure OP FILE TOOL RUNS MODE INPUT COMMAND...
# Makes this round's run of one figure, when the figure wants that many runs and has not failed.
# MODE read runs COMMAND on INPUT; copy gives the run a fresh, flushed copy of INPUT (the copy is
# not timed). @IN@ in COMMAND is the file to work on, @OUT@ a path for a separate output. With
# keep_result=PATH set by the caller, the run's result (the output, else the copy) is kept there.
measure() {
  local op=$1 file=$2 tool=$3 count=$4 mode=$5 input=$6
  shift 6
  local key="$op|$file|$tool" target=$input out=$work/out.pdf logfile secs kb code
  ((round < count)) && [[ -z ${note[$key]:-} ]] || return 0
  ((round > 0)) || rows+=("$key")
  logfile=$work/logs/$(tr -c 'a-zA-Z0-9.\n-' _ <<<"$op-$file-$tool").log
  if [[ $mode == copy ]]; then
    target=$work/run.pdf
    cp "$input" "$target"
    sync "$target"
  fi
  rm -f "$out" "$work/stat"
  local args=("${@//@IN@/$target}")
  args=("${args[@]//@OUT@/$out}")
  if ! "$run_stat" "$work/stat" "${args[@]}" >"$logfile" 2>&1; then
    read -r secs kb code <"$work/stat" 2>/dev/null || code="?"
    note[$key]="exit $code: $(head -n 1 "$logfile" | cut -c 1-60)"
    return 0
  fi
  read -r secs kb code <"$work/stat"
  times[$key]+="$secs "
  peaks[$key]+="$kb "
  if [[ -n ${keep_result:-} ]]; then
    if [[ -f $out ]]; then mv "$out" "$keep_result"; else mv "$target" "$keep_result"; fi
  fi
}

# Medians and peaks of the figures that completed every run.
summarize() {
  local key
  for key in "${rows[@]}"; do
    [[ -z ${note[$key]:-} ]] || continue
    # shellcheck disable=SC2086 # the lists are space-separated numbers
    median_s[$key]=$(median ${times[$key]})
    # shellcheck disable=SC2086
    peak_kb[$key]=$(maximum ${peaks[$key]})
  done
}

# Peers get fewer runs on the large file, where each one takes seconds.
peer_runs() { [[ $1 == 200mb* ]] && echo "$slow_runs" || echo "$runs"; }

# The SHA-1 limit of this machine: openssl speed's throughput over 16 KB blocks in memory, timed
# by the wall clock like every other figure, turned into the time for FILE's bytes. Measured once
# per round, so it shares the round's load with the figures it judges.
sha1_rate=""
measure_sha1_limit() {
  sha1_rate=$(openssl speed -evp sha1 -bytes 16384 -seconds 1 -elapsed -mr 2>/dev/null |
    awk -F: '/^\+F:/ { print $4 }')
  [[ -n $sha1_rate ]] || log "note: openssl speed gave no figure"
}

measure_hash() {
  local file=$1 pdf=$2 key="hash|$1|openssl speed sha1"
  if [[ -n $sha1_rate ]] && ((round < runs)); then
    ((round > 0)) || rows+=("$key")
    times[$key]+="$(awk -v b="$(stat -c %s "$pdf")" -v r="$sha1_rate" 'BEGIN { printf "%.6f", b / r }') "
    peaks[$key]+="0 "
  fi
  measure hash "$file" "openssl dgst -sha1" "$runs" read "$pdf" openssl dgst -sha1 @IN@
  measure hash "$file" "FileHash" "$runs" read "$pdf" "$seal_call" "$library" hash @IN@
}

measure_seal() {
  local file=$1 pdf=$2
  measure seal "$file" "MergeSeal" "$runs" copy "$pdf" "$seal_call" "$library" merge @IN@ \
    "$seal_bmp" "$seal_page" "$seal_x" "$seal_y" "$seal_w" "$seal_h"
}

# Each signer adds one visible signature with its own default appearance where it has no picture
# option. The first signed result (ours, else podofosign's) becomes the input for verifying.
measure_sign() {
  local file=$1 pdf=$2 signed=$work/signed/${1/\//-}.pdf n
  n=$(peer_runs "$file")
  keep_result=$signed measure sign "$file" "pdfseal sign" "$runs" copy "$pdf" "$pdfseal" sign @IN@ \
    --p12 "$keys/key.p12" --password-file "$keys/password" --image "$seal_bmp" \
    --page "$seal_page" --x "$seal_x" --y "$seal_y"
  local fallback=$signed
  [[ -f $signed ]] && fallback=""
  keep_result=$fallback measure sign "$file" "podofosign" "$n" copy "$pdf" podofosign -in @IN@ -out @OUT@ \
    -cert "$keys/cert.pem" -pkey "$keys/key.pem" -digest SHA1 \
    -annot-units inch -annot-position "$seal_page,1.39,8.3,1.11,1.11" \
    -annot-image "0,0,1.11,1.11,$seal_png"
  local field_pdf=${pdf%.pdf}-field.pdf field
  field=$(mutool show "$field_pdf" trailer/Root/AcroForm/Fields | grep -o '[0-9]\+' | head -1)
  measure sign "$file" "mutool sign" "$n" copy "$field_pdf" mutool sign \
    -s "$keys/key.p12" -P "$(cat "$keys/password")" -o @OUT@ @IN@ "$field"
  measure sign "$file" "pdfsig -add-signature" "$n" copy "$pdf" pdfsig -nssdir "sql:$keys/nss" \
    -add-signature -nick bench @IN@ @OUT@
}

measure_verify() {
  local file=$1 signed=$work/signed/${1/\//-}.pdf
  if [[ ! -f $signed ]]; then
    ((round > 0)) || rows+=("verify|$file|VerifySign")
    note["verify|$file|VerifySign"]="no signed input"
    return 0
  fi
  measure verify "$file" "VerifySign" "$runs" read "$signed" "$seal_call" "$library" verify @IN@ 0
  measure verify "$file" "pdfsig" "$(peer_runs "$file")" read "$signed" pdfsig \
    -nssdir "sql:$keys/nss" -nocert -no-ocsp @IN@
}

measure_info() {
  local file=$1 pdf=$2
  measure info "$file" "qpdf --show-npages" "$runs" read "$pdf" qpdf --show-npages @IN@
  measure info "$file" "pdfseal info" "$runs" read "$pdf" "$pdfseal" info @IN@
}

# Runs go in rounds over every figure, so that a change in the machine's load during the
# benchmark touches all figures alike instead of a few.
measure_all() {
  local op size form
  for ((round = 0; round < runs || round < slow_runs; round++)); do
    log "round $((round + 1))"
    measure_sha1_limit
    for op in hash seal sign verify info; do
      for size in "${sizes[@]}"; do
        for form in "${forms[@]}"; do
          "measure_$op" "$size/$form" "$corpus/$size-$form.pdf"
        done
      done
    done
  done
  summarize
}

# --- report ---------------------------------------------------------------------------------

file_of() { local rest=${1#*|}; echo "${rest%%|*}"; }
op_of() { echo "${1%%|*}"; }

# The figure a row is compared with: openssl on the same file for work that reads the whole file,
# our own 1-page figure for sealing (which should not grow with the file), qpdf for page counts.
reference_of() {
  local op file
  op=$(op_of "$1")
  file=$(file_of "$1")
  case $op in
    hash | sign | verify) echo "hash|$file|openssl dgst -sha1" ;;
    seal) echo "seal|1p/${file#*/}|MergeSeal" ;;
    info) echo "info|$file|qpdf --show-npages" ;;
  esac
}

bytes_of() { stat -c %s "$corpus/${1%/*}-${1#*/}.pdf"; }

ratio() {
  local a=${median_s[$1]:-} b=${median_s[$2]:-}
  [[ -n $a && -n $b ]] && awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }'
}

# MB/s only for work that reads the whole file, and only where the file is big enough for the
# figure to mean more than process start-up.
throughput() {
  local op=$1 bytes
  bytes=$(bytes_of "$2")
  case $op in hash | sign | verify) ;; *) echo -; return ;; esac
  ((bytes >= 1000000)) || { echo -; return; }
  awk -v b="$bytes" -v s="$3" 'BEGIN { printf "%.0f", b / 1e6 / s }'
}

table_row() { printf '%-7s %-13s %-22s %11s %9s %9s %7s  %s\n' "$@"; }

print_table() {
  local key op file tool ref mbps rss ms r
  table_row operation file tool "median ms" "MB/s" "peak MB" ratio "reference"
  for key in "${rows[@]}"; do
    IFS='|' read -r op file tool <<<"$key"
    ref=$(reference_of "$key")
    if [[ -z ${median_s[$key]:-} ]]; then
      table_row "$op" "$file" "$tool" n/a n/a n/a n/a "${note[$key]:-}"
      continue
    fi
    ms=$(awk -v s="${median_s[$key]}" 'BEGIN { printf "%.1f", s * 1000 }')
    rss=$(awk -v k="${peak_kb[$key]}" 'BEGIN { printf "%.1f", k / 1024 }')
    mbps=$(throughput "$op" "$file" "${median_s[$key]}")
    r=$(ratio "$key" "$ref") || r=n/a
    [[ $key == "$ref" ]] && ref="(reference)" || ref="$(IFS='|' read -r _ f t <<<"$ref"; echo "$t, $f")"
    table_row "$op" "$file" "$tool" "$ms" "$mbps" "$rss" "$r" "$ref"
  done
}

failures=0
verdict() {
  local ok=$1 text=$2
  if ((ok)); then echo "PASS  $text"; else echo "FAIL  $text"; failures=$((failures + 1)); fi
}

# target_ratio LABEL KEY REFERENCE_KEY LIMIT
target_ratio() {
  local r
  if ! r=$(ratio "$2" "$3"); then
    verdict 0 "$1: not measured"
    return
  fi
  verdict "$(awk -v r="$r" -v l="$4" 'BEGIN { print (r <= l) ? 1 : 0 }')" "$1: ${r}x (limit ${4}x)"
}

# The largest peak of one tool over every corpus file.
target_rss() {
  local label=$1 op=$2 tool=$3 size form key worst="" worst_kb=0 missing=()
  for size in "${sizes[@]}"; do
    for form in "${forms[@]}"; do
      key="$op|$size/$form|$tool"
      if [[ -z ${peak_kb[$key]:-} ]]; then
        missing+=("$size/$form")
      elif ((peak_kb[$key] > worst_kb)); then
        worst_kb=${peak_kb[$key]} worst=$size/$form
      fi
    done
  done
  if ((${#missing[@]})); then
    verdict 0 "peak RSS $label: not measured on ${missing[*]}"
    return
  fi
  verdict "$((worst_kb < 32 * 1024))" "peak RSS $label: at most $(awk -v k="$worst_kb" \
    'BEGIN { printf "%.1f", k / 1024 }') MB, on $worst (limit 32 MB)"
}

print_targets() {
  local size form file sha1
  for form in "${forms[@]}"; do
    target_ratio "MergeSeal 200mb/$form vs 1p/$form" "seal|200mb/$form|MergeSeal" \
      "seal|1p/$form|MergeSeal" 1.5
  done
  for size in "${sizes[@]}"; do
    for form in "${forms[@]}"; do
      file=$size/$form sha1="hash|$file|openssl dgst -sha1"
      target_ratio "FileHash $file vs openssl sha1" "hash|$file|FileHash" "$sha1" 1.1
      target_ratio "VerifySign $file vs openssl sha1" "verify|$file|VerifySign" "$sha1" 1.15
      target_ratio "pdfseal sign $file vs openssl sha1" "sign|$file|pdfseal sign" "$sha1" 1.25
    done
  done
  target_rss "sealing (MergeSeal)" seal MergeSeal
  target_rss "signing (pdfseal sign)" sign "pdfseal sign"
  target_rss "verifying (VerifySign)" verify VerifySign
  for form in "${forms[@]}"; do
    target_ratio "pdfseal info 2000p/$form vs qpdf" "info|2000p/$form|pdfseal info" \
      "info|2000p/$form|qpdf --show-npages" 1
    target_ratio "MergeSeal 2000p/$form vs 1p/$form" "seal|2000p/$form|MergeSeal" \
      "seal|1p/$form|MergeSeal" 2
    file=200mb/$form sha1="hash|$file|openssl speed sha1"
    target_ratio "FileHash $file vs openssl speed" "hash|$file|FileHash" "$sha1" 1.1
    target_ratio "VerifySign $file vs openssl speed" "verify|$file|VerifySign" "$sha1" 1.1
    target_ratio "pdfseal sign $file vs openssl speed" "sign|$file|pdfseal sign" "$sha1" 1.1
  done
}

print_report() {
  local size form
  echo
  echo "Corpus (MB = 10^6 bytes):"
  for size in "${sizes[@]}"; do
    for form in "${forms[@]}"; do
      printf '  %-13s %10s bytes\n' "$size/$form" "$(bytes_of "$size/$form")"
    done
  done
  echo "Median wall time over $runs runs ($slow_runs for peers on the 200mb files), made in rounds;"
  echo "each writing run works on a fresh copy; peak MB is the largest resident size of any run."
  echo
  print_table
  echo
  print_targets
}

need_tools qpdf python3 openssl certutil pk12util cmake
build_programs
[[ -x $seal_call && -x $run_stat ]] || die "bench programs missing in $build/bench"
make_corpus
measure_all
print_report
((strict && failures)) && exit 1
exit 0

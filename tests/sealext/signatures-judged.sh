#!/usr/bin/env bash
# A signature removed under Wine, judged on the Linux side: qpdf accepts the file's structure
# and pdfsig finds the two signatures left, each valid.
#   signatures-judged.sh SOURCE_DIR TEST_PROGRAM.exe
# Exit 77 (skipped) when qpdf or pdfsig is missing.
set -euo pipefail
src=$1
program=$2
for tool in qpdf pdfsig; do
  command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output="Z:$(echo "$work/removed.pdf" | tr / '\\')"

SEAL_JUDGED_OUTPUT=$output "$src/scripts/wine-run.sh" "$program" --gtest_filter='JudgedRemoval.*'
[ -s "$work/removed.pdf" ] || { echo "no output written" >&2; exit 1; }

qpdf --check "$work/removed.pdf"
report=$(pdfsig "$work/removed.pdf" 2>&1) || true
echo "$report"
signatures=$(grep -c '^Signature #' <<<"$report" || true)
valid=$(grep -c 'Signature Validation: Signature is Valid\.' <<<"$report" || true)
if [ "$signatures" != 2 ] || [ "$valid" != 2 ]; then
  echo "expected two signatures left, both valid: $signatures found, $valid valid" >&2
  exit 1
fi
fields=$(sed -n 's/.*Signature Field Name: //p' <<<"$report" | tr '\n' ' ')
if [ "$fields" != "Signature1 Signature3 " ]; then
  echo "expected Signature1 and Signature3 to remain, found: $fields" >&2
  exit 1
fi
echo "two signatures left, both valid"

#!/usr/bin/env bash
# A seal the workbench signed under Wine with the seal server's PFX, judged on the Linux side:
# qpdf accepts the file's structure and pdfsig finds one valid signature by the server's signer.
#   server-judge.sh SOURCE_DIR TEST_PROGRAM.exe
# Exit 77 (skipped) when qpdf or pdfsig is missing.
set -euo pipefail
src=$1
program=$2
for tool in qpdf pdfsig; do
  command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output="Z:$(echo "$work/sealed.pdf" | tr / '\\')"

SEAL_SERVER_JUDGED_OUTPUT=$output "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='ServerJudged.*'
[ -s "$work/sealed.pdf" ] || { echo "no output written" >&2; exit 1; }

qpdf --check "$work/sealed.pdf"
report=$(pdfsig "$work/sealed.pdf" 2>&1) || true
echo "$report"
signatures=$(grep -c '^Signature #' <<<"$report" || true)
valid=$(grep -c 'Signature Validation: Signature is Valid\.' <<<"$report" || true)
if [ "$signatures" != 1 ] || [ "$valid" != 1 ]; then
  echo "expected one valid signature: $signatures found, $valid valid" >&2
  exit 1
fi
echo "one valid signature"

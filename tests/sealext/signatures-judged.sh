#!/usr/bin/env bash
# A signature removed under Wine, judged on the Linux side: qpdf accepts the file's structure
# and pdfsig finds the two signatures left, each valid.
#   signatures-judged.sh SOURCE_DIR TEST_PROGRAM.exe
# Exit 77 (skipped) when qpdf or pdfsig is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools qpdf pdfsig
output="Z:$(echo "$work/removed.pdf" | tr / '\\')"

SEAL_JUDGED_OUTPUT=$output "$src/scripts/wine-run.sh" "$program" --gtest_filter='JudgedRemoval.*'
[ -s "$work/removed.pdf" ] || { echo "no output written" >&2; exit 1; }
expect_valid_signatures "$work/removed.pdf" 2
fields=$(pdfsig "$work/removed.pdf" 2>&1 | sed -n 's/.*Signature Field Name: //p' | tr '\n' ' ')
if [ "$fields" != "Signature1 Signature3 " ]; then
  echo "expected Signature1 and Signature3 to remain, found: $fields" >&2
  exit 1
fi
echo "two signatures left, both valid"

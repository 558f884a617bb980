#!/usr/bin/env bash
# A seal the workbench signed under Wine with the seal server's PFX, judged on the Linux side:
# qpdf accepts the file's structure and pdfsig finds one valid signature by the server's signer.
#   server-judge.sh SOURCE_DIR TEST_PROGRAM.exe
# Exit 77 (skipped) when qpdf or pdfsig is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools qpdf pdfsig
output="Z:$(echo "$work/sealed.pdf" | tr / '\\')"

SEAL_SERVER_JUDGED_OUTPUT=$output "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='ServerJudged.*'
[ -s "$work/sealed.pdf" ] || { echo "no output written" >&2; exit 1; }
expect_valid_signatures "$work/sealed.pdf" 1

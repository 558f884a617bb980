#!/usr/bin/env bash
# The command scenario run under Wine, then its final document judged on the Linux side: qpdf
# for the structure, pdfsig for the four seals, zbarimg for the QR code on every page.
#   scenario-judge.sh SOURCE_DIR TEST_PROGRAM
# Exit 77 (skipped) after the run when a judging tool is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
SEAL_SCENARIO_OUT=$(echo "Z:$work" | tr / '\\') "$src/scripts/wine-run.sh" "$program"
[ -s "$work/scenario.pdf" ] || { echo "no document left for judging" >&2; exit 1; }

require_tools qpdf pdfsig pdftoppm zbarimg
expect_valid_signatures "$work/scenario.pdf" 4

expect_qr_text "$work/scenario.pdf" 3 "contract 2026-117"

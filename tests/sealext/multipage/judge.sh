#!/usr/bin/env bash
# The straddle and multi-page seals the workbench writes under Wine, judged on the Linux side:
# qpdf for the structure, pdfsig for every signature.
#   judge.sh SOURCE_DIR TEST_PROGRAM
# Exit 77 (skipped) when qpdf or pdfsig is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools qpdf pdfsig
SEAL_MULTIPAGE_OUT=$work "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='MultiPageSigning.StraddleSealOverTenPagesThreePerSealInOneSave:MultiPageSigning.MultiPageSealOnAListOfPages'

# document, signatures expected
for expected in "straddle.pdf 10" "multipage.pdf 3"; do
  expect_valid_signatures "$work/${expected% *}" "${expected#* }"
done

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
  set -- $expected
  pdf=$work/$1
  qpdf --check "$pdf" >/dev/null
  report=$(pdfsig "$pdf" 2>&1 || true)
  signatures=$(grep -c '^Signature #' <<<"$report" || true)
  valid=$(grep -c 'Signature Validation: Signature is Valid' <<<"$report" || true)
  echo "$1: $signatures signatures, $valid valid"
  if [ "$signatures" != "$2" ] || [ "$valid" != "$2" ]; then
    echo "$report" >&2
    echo "$1: expected $2 valid signatures" >&2
    exit 1
  fi
done

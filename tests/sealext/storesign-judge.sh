#!/usr/bin/env bash
# The seal the workbench signs with a certificate file under Wine, judged on the Linux side: pdfsig
# must find one signature whose value verifies, qpdf the structure.
#   storesign-judge.sh SOURCE_DIR TEST_PROGRAM
# Exit 77 (skipped) when pdfsig or qpdf is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools pdfsig qpdf
SEAL_SINGLE_SEAL_OUT=$work/sealed.pdf "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='SingleSealTest.CertificateFileSignsInServerModes'
qpdf --check "$work/sealed.pdf" >/dev/null
# The test certificate is self-signed: only the signature itself must be valid.
report=$(pdfsig "$work/sealed.pdf" 2>&1 || true)
echo "$report"
count=$(echo "$report" | grep -c '^Signature #' || true)
valid=$(echo "$report" | grep -c 'Signature Validation: Signature is Valid' || true)
[ "$count" = 1 ] && [ "$valid" = 1 ] || {
  echo "pdfsig: expected one valid signature, found $count signatures, $valid valid" >&2
  exit 1
}

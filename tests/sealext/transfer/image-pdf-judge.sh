#!/usr/bin/env bash
# The image-only PDF the workbench writes under Wine, judged on the Linux side: qpdf for the
# structure and the page count, pdftoppm for what the first page shows.
#   image-pdf-judge.sh SOURCE_DIR TEST_PROGRAM
# Exit 77 (skipped) when qpdf or pdftoppm is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools qpdf pdftoppm
SEAL_IMAGE_PDF_OUT=$work/image.pdf "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='TransferTest.ImagePdfHasOneBlackAndWhitePagePerRenderedPage'
qpdf --check "$work/image.pdf"
pages=$(qpdf --show-npages "$work/image.pdf")
[ "$pages" = 2 ] || {
  echo "expected 2 pages, qpdf counts $pages" >&2
  exit 1
}
# Page 1 is 40 x 30 points; its picture sits 5 points in from the left and the bottom, so
# picture pixel (x, y) shows at (x + 5, y - 5) from the top left. The black block covers picture
# columns 5-14 and rows 3-8, the near-white one (black now) columns 20-24 and rows 10-14.
pdftoppm -f 1 -l 1 -r 72 -gray "$work/image.pdf" "$work/page"
python3 - "$work"/page*.pgm <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields = data.split(maxsplit=4)
width, height = int(fields[1]), int(fields[2])
pixels = fields[4]
assert (width, height) == (40, 30), (width, height)
def at(x, y):
    return pixels[y * width + x]
expect = {(12, 1): 0, (27, 7): 0, (35, 15): 255, (2, 2): 255, (12, 6): 255}
wrong = {p: at(*p) for p, v in expect.items() if abs(at(*p) - v) > 40}
if wrong:
    sys.exit(f"unexpected grey levels at {wrong}")
print("page 1 shows the black-and-white picture where it belongs")
PY

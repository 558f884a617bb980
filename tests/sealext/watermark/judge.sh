#!/usr/bin/env bash
# The watermarks and barcodes the workbench writes under Wine, judged on the Linux side: qpdf
# for the structure, pdftoppm for what each page shows, zbarimg for the QR code on every page.
#   judge.sh SOURCE_DIR TEST_PROGRAM
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools qpdf pdftoppm zbarimg python3
SEAL_WATERMARK_OUT=$work "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='Watermarks.AutomaticWatermark*:Watermarks.OpticalWatermark*:Barcodes.QrCode*:Barcodes.Command34*:Barcodes.Command57*'

for pdf in watermark-automatic watermark-optical qr pdf417 qr-command; do
  qpdf --check "$work/$pdf.pdf" >/dev/null || {
    echo "$pdf.pdf: qpdf does not accept it" >&2
    exit 1
  }
done

expect_qr_text "$work/qr.pdf" 3 "Doc-7;Owner;2026-12-15"
expect_qr_text "$work/qr-command.pdf" 2 "Command fifty-seven"

# The automatic watermark on a 842-point page, 10 points from the left and the top, 150 x 100
# points: at 72 dpi a pixel is a point, counted from the top.
pdftoppm -r 72 -f 1 -l 1 "$work/watermark-automatic.pdf" "$work/auto"
python3 - "$(ls "$work"/auto*.ppm | head -n1)" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4]
def white(x, y):
    return pixels[(y * width + x) * 3: (y * width + x) * 3 + 3] == b"\xff\xff\xff"
assert height == 842, height
inside = [(11, 11), (85, 60), (158, 108)]
outside = [(8, 60), (85, 8), (162, 60), (85, 112), (300, 400)]
bad = [p for p in inside if white(*p)] + [p for p in outside if not white(*p)]
if bad:
    sys.exit("watermark not where expected at " + str(bad))
print("watermark-automatic.pdf: the picture covers x 10-160, y 10-110 from the top")
PY

#!/usr/bin/env bash
# The seals the workbench finishes under Wine, judged on the Linux side: qpdf for the structure,
# pdfsig for every signature, pdftoppm for where the seal shows on the page.
#   judge.sh SOURCE_DIR TEST_PROGRAM
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
src=$1
program=$2
. "$src/tests/support/judge-common.sh"
require_tools qpdf pdfsig pdftoppm python3
SEAL_SEALING_OUT=$work "$src/scripts/wine-run.sh" "$program" \
  --gtest_filter='SealingTest.UnitSealChosenOnTheKeySignsWithTheStoreKey:SealingTest.StraddleSealCutAcrossTenPages:SealingTest.MultiPageSealOnTheChosenPages:SealingCommandTest.PlacementsAndFinishesOfCommands21And22'

# document, signatures expected
for expected in "unit.pdf 1" "straddle.pdf 10" "multipage.pdf 3" "commands.pdf 3"; do
  expect_valid_signatures "$work/${expected% *}" "${expected#* }"
done

# Rendered at 72 dpi a pixel is a point; rows count from the top of the 842-point page.
render() { pdftoppm -r 72 -f "$2" -l "$2" "$work/$1" "$work/page"; ls "$work"/page*.ppm; }
# probe PPM x y red|white: what the pixel shows
probe() {
  python3 - "$@" <<'PY'
import sys
path, x, y, want = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
data = open(path, 'rb').read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
width = int(fields[1])
at += 1
r, g, b = data[at + (y * width + x) * 3:at + (y * width + x) * 3 + 3]
red = r > 150 and g < 150 and b < 150
white = min(r, g, b) > 240
ok = red if want == 'red' else white
print(f'{path} ({x},{y}) = {r},{g},{b}: {"ok" if ok else "expected " + want}')
sys.exit(0 if ok else 1)
PY
}
check() {  # document page x y red|white
  local ppm
  ppm=$(render "$1" "$2")
  probe "$ppm" "$3" "$4" "$5"
  rm -f "$ppm"
}
# The unit seal: 45 x 30 pt with its top-left corner at (100, 700).
check unit.pdf 1 122 157 red
check unit.pdf 1 150 157 white
# Straddle strips end at the right edge of every page: 15 pt on page 1, 11 pt on page 10, from
# y 500 down to 470.
check straddle.pdf 1 594 357 red
check straddle.pdf 1 581 357 red
check straddle.pdf 1 578 357 white
check straddle.pdf 1 594 330 white
check straddle.pdf 10 594 357 red
check straddle.pdf 10 585 357 red
check straddle.pdf 10 582 357 white
# The multi-page seal shows on page 10, not on page 5.
check multipage.pdf 10 320 357 red
check multipage.pdf 5 320 357 white

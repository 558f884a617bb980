#!/usr/bin/env bash
# MergeSeal through PdfSealMerge.dll under Wine and through libPdfSealMerge.so natively must give
# the same bytes from the same inputs; the description fixes the one time a seal carries. The
# Windows output is then judged on the Linux side: qpdf checks its structure and the Linux
# pdfseal reads the seal back.
#   same-output.sh SOURCE_DIR LINUX_BUILD WINDOWS_BUILD
# Exit 77 (skipped) when the Linux build is missing.
set -euo pipefail
src=$1
linux=$2
windows=$3
native=$linux/bench/seal_call
library=$linux/libPdfSealMerge.so
if [ ! -x "$native" ] || [ ! -f "$library" ]; then
  echo "no Linux build with bench/seal_call in $linux: build the release preset first"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/sample.pdf" "$work/linux.pdf"
cp "$src/examples/sample.pdf" "$work/windows.pdf"
place=(1 100 200 80 80 "2024-05-06 07:08:09")

"$native" "$library" merge "$work/linux.pdf" "$src/examples/seal.bmp" "${place[@]}"
"$src/scripts/wine-run.sh" "$windows/seal_call.exe" "$windows/PdfSealMerge.dll" merge \
  "$work/windows.pdf" "$src/examples/seal.bmp" "${place[@]}"

if cmp -s "$src/examples/sample.pdf" "$work/windows.pdf"; then
  echo "MergeSeal under Wine left the file unchanged" >&2
  exit 1
fi
if ! cmp "$work/linux.pdf" "$work/windows.pdf"; then
  echo "the DLL under Wine and the .so wrote different bytes" >&2
  exit 1
fi
if command -v qpdf >/dev/null; then
  qpdf --check "$work/windows.pdf" >/dev/null
fi
count=$("$linux/pdfseal" count --json "$work/windows.pdf")
echo "$count"
echo "$count" | grep -q '"seals": *1' || {
  echo "the Linux pdfseal does not find the seal the DLL wrote" >&2
  exit 1
}
echo "identical ($(stat -c %s "$work/windows.pdf") bytes)"

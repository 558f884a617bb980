#!/usr/bin/env bash
# The main job on the bundled example: show what the document carries, then seal and sign a
# copy with a throw-away key and verify it. The result and a picture of its first page are kept
# in a folder of their own, named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
pdfseal=${1:-build/release/pdfseal}
case $pdfseal in /*) ;; *) pdfseal=$PWD/$pdfseal ;; esac

"$pdfseal" info examples/sample.pdf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$(mktemp -d "${TMPDIR:-/tmp}/pdfseal-demo.XXXXXX")
cp examples/sample.pdf "$work/sample.pdf"
scripts/make-demo-key.sh "$work/key" >/dev/null
# The demo key's password travels in a file, never on the command line.
printf 'demo\n' >"$work/key/password"

echo
echo "== pdfseal stamp (seal record signed with the demo key)"
"$pdfseal" stamp "$work/sample.pdf" --image examples/seal.bmp --page 1 --x 380 --y 80 \
  --name "Demo seal" --user "Demo Seal Signer" \
  --key "$work/key/demo-key.pem" --cert "$work/key/demo-cert.pem"

echo
echo "== pdfseal sign (PDF signature with the seal picture)"
"$pdfseal" sign "$work/sample.pdf" --p12 "$work/key/demo.p12" \
  --password-file "$work/key/password" --image examples/seal.bmp --page 2 --x 380 --y 80 \
  --reason "Demo"

echo
echo "== pdfseal verify"
"$pdfseal" verify "$work/sample.pdf" || echo "(verify exit code $?)"

cp "$work/sample.pdf" "$out/sealed.pdf"
echo
echo "The sealed and signed copy: $out/sealed.pdf"
# Page 1 as a picture, so the seal can be looked at without a PDF viewer.
if command -v pdftoppm >/dev/null; then
  pdftoppm -png -r 72 -f 1 -l 1 -singlefile "$out/sealed.pdf" "$out/sealed-page1"
  echo "Page 1 with the seal:        $out/sealed-page1.png"
fi

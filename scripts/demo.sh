#!/usr/bin/env bash
# The main job on the bundled example: show what the document carries, then seal and sign a
# copy with a throw-away key and verify it. Nothing outside a temporary folder is changed.
set -euo pipefail
cd "$(dirname "$0")/.."
pdfseal=${1:-build/release/pdfseal}
case $pdfseal in /*) ;; *) pdfseal=$PWD/$pdfseal ;; esac

"$pdfseal" info examples/sample.pdf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
"$pdfseal" verify "$work/sample.pdf"

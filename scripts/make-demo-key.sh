#!/bin/sh
# Creates a demo signing identity in the given folder: an RSA key, a self-signed certificate
# and a PKCS#12 bundle of both. Demo keys stay out of the repository.
#   scripts/make-demo-key.sh <folder> [pkcs12-password]
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 <folder> [pkcs12-password]" >&2
  exit 2
fi
dir=$1
pass=${2:-demo}
mkdir -p "$dir"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 730 \
  -subj "/CN=Demo Seal Signer/O=Demo Organisation" \
  -keyout "$dir/demo-key.pem" -out "$dir/demo-cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$dir/demo-key.pem" -in "$dir/demo-cert.pem" \
  -name "Demo Seal Signer" -passout "pass:$pass" -out "$dir/demo.p12"
echo "$dir/demo-key.pem $dir/demo-cert.pem $dir/demo.p12"

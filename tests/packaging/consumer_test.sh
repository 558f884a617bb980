#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a small C program against it, once through
# find_package and once through pkg-config; both must run.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/pdfseal include/PdfSealMerge.h share/man/man1/pdfseal.1 \
  share/bash-completion/completions/pdfseal; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
lib=$(find "$prefix" -name 'libPdfSealMerge.so.*.*' | head -n1)
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = libPdfSealMerge.so.0 ] || { echo "SONAME is '$soname'"; exit 1; }
libdir=$(dirname "$lib")

cmake -S "$source/find_package" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cmake/consumer"

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -o "$work/pc-consumer" "$source/consumer.c" $(pkg-config --cflags --libs PdfSealMerge)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer"

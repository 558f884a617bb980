#!/usr/bin/env bash
# Cross-builds the third-party libraries the Windows build links statically (OpenSSL's libcrypto,
# pugixml, libzip and zint) from Debian's source packages, once per machine, into a cache outside the
# tree:
#   ${XDG_CACHE_HOME:-~/.cache}/sealsuite/<triplet>/<package>-<version>/{include,lib}
#   scripts/third-party.sh TRIPLET    builds what is missing, prints PACKAGE=FOLDER per library
# Each library is built in a temporary folder and moved into place only when every step worked,
# so a failed or interrupted run never leaves a half-built cache behind.
set -euo pipefail
cd "$(dirname "$0")/.."

triplet=${1:?usage: $0 x86_64-w64-mingw32|i686-w64-mingw32}
case "$triplet" in
  x86_64-w64-mingw32) openssl_target=mingw64 ;;
  # Plain C: the source package's x86 CBC assembly calls through an ELF global offset table,
  # which a 32-bit PE object cannot hold.
  i686-w64-mingw32) openssl_target="mingw no-asm" ;;
  *)
    echo "third-party: unknown triplet $triplet" >&2
    exit 2
    ;;
esac
cache=${XDG_CACHE_HOME:-$HOME/.cache}/sealsuite/$triplet
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

fail() {
  echo "third-party: $*" >&2
  exit 1
}

# apt-get source needs a source entry. When the machine has none, add one for the release's
# main suite, made from the configured binary entries (the security suite can lack the source of
# its newest build, so it is left out).
ensure_source_entry() {
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    return
  fi
  local uri
  uri=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' |
    awk -v s="$codename" '$1 == s {print $2; exit}')
  [ -n "$uri" ] || fail "no package entry for suite $codename to derive a source entry from"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$codename" /usr/share/keyrings/debian-archive-keyring.gpg |
    $sudo tee /etc/apt/sources.list.d/sealsuite-src.sources >/dev/null
  $sudo apt-get update -qq || fail "apt-get update failed after adding the source entry"
}

# Version of the source package in the release's main suite.
source_version() {
  local dsc
  dsc=$(apt-get source --print-uris -qq "$1/$codename" 2>/dev/null | awk '{print $2}' |
    grep '\.dsc$' | head -n1) || true
  [ -n "$dsc" ] || fail "cannot find the source package $1 in $codename"
  dsc=${dsc%.dsc}
  echo "${dsc#*_}"
}

# Downloads the source package into $2 and unpacks it, patches applied, into $2/src.
fetch_source() {
  local pkg=$1 dir=$2
  (cd "$dir" && apt-get source --download-only -qq "$pkg/$codename") >>"$dir/build.log" 2>&1 ||
    fail "downloading the source of $pkg failed"
  (cd "$dir" && dpkg-source --no-check -x ./*.dsc src) >>"$dir/build.log" 2>&1 ||
    fail "unpacking the source of $pkg failed"
}

build_openssl() {
  local work=$1 out=$2
  fetch_source openssl "$work"
  cd "$work/src"
  # libcrypto only: the Windows parts reach TLS through the system's HTTP client. No programs,
  # tests, docs, engines or loadable modules; families the suite never uses are left out.
  ./Configure $openssl_target --cross-compile-prefix="$triplet-" --prefix=/ \
    no-shared no-module no-dso no-engine no-tests no-ui-console no-ssl no-tls no-dtls \
    no-srp no-ct no-ocsp no-ts no-cmp no-comp no-gost no-sm2 no-sm3 no-sm4 no-idea \
    no-seed no-camellia no-aria no-mdc2 no-whirlpool no-blake2 no-siphash no-ec2m no-sctp \
    no-srtp no-nextprotoneg no-psk no-rfc3779 >>"$work/build.log" 2>&1
  make -s -j"$jobs" build_generated >>"$work/build.log" 2>&1
  make -s -j"$jobs" libcrypto.a >>"$work/build.log" 2>&1
  mkdir -p "$out/lib" "$out/include"
  cp libcrypto.a "$out/lib/"
  cp -r include/openssl "$out/include/"
}

build_pugixml() {
  local work=$1 out=$2
  fetch_source pugixml "$work"
  mkdir -p "$out/lib" "$out/include"
  "$triplet-g++-posix" -O2 -std=c++17 -c "$work/src/src/pugixml.cpp" -o "$work/pugixml.o" \
    >>"$work/build.log" 2>&1
  "$triplet-ar" rcs "$out/lib/libpugixml.a" "$work/pugixml.o"
  cp "$work/src/src/pugixml.hpp" "$work/src/src/pugiconfig.hpp" "$out/include/"
}

build_libzip() {
  local work=$1 out=$2
  fetch_source libzip "$work"
  cat >"$work/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TOOLCHAIN
  # Deflate through the mingw zlib only: no other methods, no encryption backends (transfers
  # never carry encrypted entries), no tools, tests, examples or docs.
  cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_INCLUDE_DIR="/usr/$triplet/include" -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" \
    >>"$work/build.log" 2>&1
  cmake --build "$work/build" -j"$jobs" >>"$work/build.log" 2>&1
  mkdir -p "$out/lib" "$out/include"
  cp "$work/build/lib/libzip.a" "$out/lib/"
  cp "$work/src/lib/zip.h" "$work/build/zipconf.h" "$out/include/"
}

build_zint() {
  local work=$1 out=$2
  fetch_source zint "$work"
  local src=$work/src/backend version
  # The version the source's own CMake file sets, into the header it would configure.
  version=$(sed -n 's/^set(ZINT_VERSION_\(MAJOR\|MINOR\|RELEASE\|BUILD\) \([0-9]*\).*/\1 \2/p' \
    "$work/src/CMakeLists.txt")
  sed "$(echo "$version" | awk '{printf "s/@ZINT_VERSION_%s@/%s/;", $1, $2}')" \
    "$src/zintconfig.h.in" >"$src/zintconfig.h"
  # The library only: symbols drawn into memory by the caller, so no PNG and no front ends.
  local objs=() f
  for f in common library large reedsol gs1 eci general_field bc412 code code128 2of5 upcean \
    telepen medical plessey rss postal auspost imail mailmark code16k codablock dmatrix pdf417 \
    qr maxicode composite aztec code49 code1 gridmtx hanxin dotcode ultra vector ps svg emf \
    bmp pcx gif png tif raster output; do
    "$triplet-gcc-posix" -O2 -DNO_PNG -DZINT_VERSION='"zint"' -c "$src/$f.c" -o "$work/$f.o" \
      >>"$work/build.log" 2>&1
    objs+=("$work/$f.o")
  done
  mkdir -p "$out/lib" "$out/include"
  "$triplet-ar" rcs "$out/lib/libzint.a" "${objs[@]}"
  cp "$src/zint.h" "$out/include/"
}

mkdir -p "$cache"
ensure_source_entry
for pkg in openssl pugixml libzip zint; do
  version=$(source_version "$pkg")
  dest=$cache/$pkg-$version
  if [ ! -d "$dest" ]; then
    echo "third-party: building $pkg $version for $triplet" >&2
    work=$(mktemp -d "$cache/.build-$pkg.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    # A plain subshell, not a condition, so that set -e stops the build at its first failure.
    set +e
    (
      set -e
      "build_$pkg" "$work" "$work/out"
    )
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
      tail -n 40 "$work/build.log" >&2 || true
      fail "building $pkg $version for $triplet failed (log above)"
    fi
    mv "$work/out" "$dest"
    rm -rf "$work"
    trap - EXIT
  fi
  echo "$pkg=$dest"
done

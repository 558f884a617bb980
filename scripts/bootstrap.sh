#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs either the demo or the whole test suite.
#   scripts/bootstrap.sh demo   install, build, run pdfseal on the bundled example
#   scripts/bootstrap.sh test   install, build, run every test (plus sanitizers and fuzzing,
#                               and the Windows builds under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-demo}

packages=(build-essential cmake ninja-build pkg-config zlib1g-dev libssl-dev openssl
  libpugixml-dev libcli11-dev libpng-dev libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev
  qpdf poppler-utils mupdf-tools libpodofo-utils libnss3-tools zbar-tools clang libclang-rt-14-dev
  clang-format python3
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev dpkg-dev
  wine64 xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

case "$mode" in
  demo)
    scripts/demo.sh build/release/pdfseal
    ;;
  test)
    scripts/check-format.sh
    ctest --preset release -j "$jobs"
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
    # A short fuzzing run over the seed corpora when clang is present.
    if command -v clang++ >/dev/null; then
      cmake --preset fuzz >/dev/null
      cmake --build --preset fuzz -j "$jobs"
      scripts/fuzz.sh build/fuzz "${FUZZ_SECONDS:-60}"
    fi
    # The Windows build (third-party libraries cross-built once per machine): x64 runs its
    # suites under Wine; x86 is checked statically here, and runs them too where 32-bit Wine
    # starts.
    for preset in win64 win32; do
      cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset" -j "$jobs"
    done
    ctest --preset win64 -j "$jobs"
    if scripts/wine-run.sh build/win32/tests/test_windows.exe --gtest_list_tests >/dev/null 2>&1; then
      ctest --preset win32 -j "$jobs"
    else
      echo "32-bit Wine does not start here: static checks of the x86 build only" >&2
      ctest --preset win32 -j "$jobs" -L static
    fi
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# The main job on the bundled example: show what the document carries.
set -euo pipefail
cd "$(dirname "$0")/.."
pdfseal=${1:-build/release/pdfseal}
"$pdfseal" info examples/sample.pdf

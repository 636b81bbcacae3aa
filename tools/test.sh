#!/usr/bin/env bash
# Sets up, builds everything and runs every test: native, and the real DLLs
# under wine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
cd "$here/build"
ctest --output-on-failure -j"$(nproc)"

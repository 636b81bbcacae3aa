#!/usr/bin/env bash
# Sets the machine up, then configures and builds all thirteen libraries (and the
# tests) in build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/linux-i686.cmake" >/dev/null
cmake --build "$here/build" -j"$(nproc)"

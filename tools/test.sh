#!/usr/bin/env bash
# Sets up, builds everything and runs every test: native, and the real DLLs
# under wine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
(cd "$here/build" && ctest --output-on-failure -j"$(nproc)")

# The native suites once more with AddressSanitizer and UBSan over the
# library and the tests (the fault test faults on purpose, so it stays out).
cmake -S "$here" -B "$here/build/sanitize" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/linux-i686.cmake" \
  -DORVO_SANITIZE=ON -DORVO_WINDOWS=OFF >/dev/null
cmake --build "$here/build/sanitize" -j"$(nproc)"
(cd "$here/build/sanitize" && ctest --output-on-failure -j"$(nproc)" -E 'instruction_set|fault_unwind')

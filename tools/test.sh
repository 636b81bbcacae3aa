#!/usr/bin/env bash
# Sets up, builds everything and runs every test: native, the real DLLs under
# wine, the ARM library under qemu-user, the native suites under the
# sanitizers, and a bounded fuzzing run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
(cd "$here/build" && ctest --output-on-failure -j"$(nproc)")
# The 64-bit tree's suites: dsp_x86_64 natively and as the DLL under wine64.
(cd "$here/build/x86_64" && ctest --output-on-failure -j"$(nproc)")
# The ARM tree's suites under qemu-user, dsp_aarch64 against dsp_x86_64 among
# them.
(cd "$here/build/aarch64" && ctest --output-on-failure -j"$(nproc)")

# The native suites once more with AddressSanitizer and UBSan over the
# library and the tests (the fault test faults on purpose, so it stays out).
cmake -S "$here" -B "$here/build/sanitize" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/linux-i686.cmake" \
  -DORVO_SANITIZE=ON -DORVO_WINDOWS=OFF -DORVO_X86_64=OFF -DORVO_AARCH64=OFF >/dev/null
cmake --build "$here/build/sanitize" -j"$(nproc)"
(cd "$here/build/sanitize" && ctest --output-on-failure -j"$(nproc)" -E 'instruction_set|fault_unwind')

# Every deliverable's fuzzer for a bounded time (ORVO_FUZZ_SECONDS, default
# 60), all at once; fuzz/run.sh runs them for as long as wanted.
bash "$here/fuzz/run.sh" "${ORVO_FUZZ_SECONDS:-60}"

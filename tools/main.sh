#!/usr/bin/env bash
# Sets up, builds all thirteen libraries and runs the main job: every
# deliverable processes a programme signal, natively, as a DLL under wine, and
# (ARM) under qemu-user; then the offline renderer renders its demo through
# the reference deliverable and plots it (build/demo/orvo-demo.wav and
# orvo-demo.png).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
"$here/build/tools/orvo_smoke"
"$here/build/x86_64/tools/orvo_smoke"
qemu-aarch64 "$here/build/aarch64/tools/orvo_smoke"
# Each word size's DLLs under the wine of that size, each in a prefix of its own.
(cd "$here/build/windows/bin" &&
  export WINEPREFIX="$here/build/windows/wineprefix" WINEARCH=win32 &&
  wine wineboot -i >/dev/null 2>&1 && wine ./orvo_smoke.exe)
(cd "$here/build/windows/bin" &&
  export WINEPREFIX="$here/build/windows/wineprefix-x86_64" WINEARCH=win64 &&
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 && /usr/lib/wine/wine64 ./orvo_smoke64.exe)
mkdir -p "$here/build/demo"
(cd "$here/build/demo" && "$here/build/render/orvo-render")

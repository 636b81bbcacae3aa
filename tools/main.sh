#!/usr/bin/env bash
# Sets up, builds all ten libraries and runs the main job: every deliverable
# processes a programme signal, natively and as a DLL under wine; then the
# offline renderer renders its demo through the reference deliverable and
# plots it (build/demo/orvo-demo.wav and orvo-demo.png).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh"
export WINEPREFIX="$here/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
"$here/build/tools/orvo_smoke"
(cd "$here/build/windows/bin" && wineboot -i >/dev/null 2>&1 && wine ./orvo_smoke.exe)
mkdir -p "$here/build/demo"
(cd "$here/build/demo" && "$here/build/render/orvo-render")

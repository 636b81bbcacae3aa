#!/bin/bash
# The Windows zip as a musician gets it: unpacked, it must hold both formats
# for both word sizes where the README inside says, each binary of the word
# size its folder names and importing only Windows' own DLLs, with the
# deliverables it loads beside it; and its plug-ins, run from the unpacked
# folders under wine and wine64, must pass the loaders' tests.
#   windows_zip_test.sh ZIP BIN WINEPREFIX32 WINEPREFIX64
set -euo pipefail
zip=$1 bin=$2 prefix32=$3 prefix64=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cmake -E tar xf "$zip"
root=$work/orvo-windows
failed=0
fail() { echo "FAIL: $*"; failed=1; }

test -f "$root/README.txt" || fail "no README.txt"
deliverables32="dsp_pentium4 dsp_generic_multicore dsp_athlon4 dsp_athlon dsp_generic"
deliverables64="dsp_x86_64"
# folder, word size (objdump's format), binaries, deliverables
check_folder() {
  local dir=$1 format=$2 binaries=$3 deliverables=$4
  for b in $binaries; do
    local f=$dir/$b
    if [ ! -f "$f" ]; then fail "missing $f"; continue; fi
    local header
    header=$(objdump -f "$f")
    [[ $header == *"file format $format"* ]] || fail "$f is not $format"
    # Everything else is linked in: the system's DLLs alone are named, the
    # C runtime's and, for the UI, the window system's and OpenGL's.
    local imports
    imports=$(objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
    [ "$imports" = "comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll opengl32.dll user32.dll " ] ||
      fail "$f imports $imports"
  done
  for d in $deliverables; do
    test -f "$dir/$d.dll" || fail "missing $dir/$d.dll"
  done
}
for v in mono stereo; do
  check_folder "$root/VST3/orvo_$v.vst3/Contents/x86_64-win" pei-x86-64 "orvo_$v.vst3" "$deliverables64"
  check_folder "$root/VST3/orvo_$v.vst3/Contents/x86-win" pei-i386 "orvo_$v.vst3" "$deliverables32"
done
check_folder "$root/CLAP/x64" pei-x86-64 "orvo_mono.clap orvo_stereo.clap" "$deliverables64"
check_folder "$root/CLAP/x86" pei-i386 "orvo_mono.clap orvo_stereo.clap" "$deliverables32"

# Nothing but what the README speaks of.
extra=$(cd "$root" && find . -type f | grep -Ev '^\./(README\.txt|VST3/orvo_(mono|stereo)\.vst3/Contents/(x86_64-win|x86-win)/[^/]+|CLAP/(x64|x86)/[^/]+)$' || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

quiet="WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LANG=C.UTF-8"
for format in clap vst3; do
  env $quiet WINEPREFIX="$prefix32" WINEARCH=win32 ORVO_CLAP_DIR="Z:$root/CLAP/x86" \
    ORVO_VST3_DIR="Z:$root/VST3" wine "$bin/dpf_${format}_test.exe" --gtest_brief=1 ||
    fail "the 32-bit $format plug-ins from the zip"
  env $quiet WINEPREFIX="$prefix64" WINEARCH=win64 ORVO_CLAP_DIR="Z:$root/CLAP/x64" \
    ORVO_VST3_DIR="Z:$root/VST3" /usr/lib/wine/wine64 "$bin/dpf_${format}_test64.exe" --gtest_brief=1 ||
    fail "the 64-bit $format plug-ins from the zip"
done
[ $failed -eq 0 ] && echo "the zip is whole"
exit $failed

#!/bin/bash
# `cmake --install` into a fresh prefix, then everything used from there
# alone: a C host built with pkg-config's flags loads a deliverable from the
# installed directory, the installed orvo-render renders, lv2apply loads
# the installed bundle and agrees with it bit for bit (and arm64's lv2apply
# the ARM bundle), and the CLAP and VST3
# loader tests (dpf_clap_test, dpf_vst3_test) pass on the installed .clap
# files and VST3 bundles.
#   install_test.sh BUILD_DIR WAV_TOOL WORK_DIR DPF_CLAP_TEST DPF_VST3_TEST
set -euo pipefail
build=$1 wav_tool=$2 work=$3 clap_test=$4 vst3_test=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > install.log

failed=0
fail() { echo "FAIL $*"; failed=1; }
for f in include/orvo.h lib/pkgconfig/orvo.pc bin/orvo-render \
         lib/orvo/dsp_x86_64.so lib/orvo/dsp_pentium4.so lib/orvo/dsp_generic.so \
         lib/lv2/orvo.lv2/manifest.ttl lib/lv2/orvo.lv2/orvo.so lib/lv2/orvo.lv2/dsp_x86_64.so \
         lib/lv2/orvo.lv2/ui.ttl lib/lv2/orvo.lv2/orvo_ui_mono.so lib/lv2/orvo.lv2/orvo_ui_stereo.so \
         lib/i386-linux-gnu/lv2/orvo.lv2/orvo.so lib/i386-linux-gnu/lv2/orvo.lv2/dsp_pentium4.so \
         lib/i386-linux-gnu/lv2/orvo.lv2/ui.ttl lib/i386-linux-gnu/lv2/orvo.lv2/orvo_ui_mono.so \
         lib/i386-linux-gnu/lv2/orvo.lv2/orvo_ui_stereo.so \
         lib/vst3/orvo_mono.vst3/Contents/x86_64-linux/orvo_mono.so \
         lib/vst3/orvo_mono.vst3/Contents/x86_64-linux/dsp_x86_64.so \
         lib/vst3/orvo_stereo.vst3/Contents/x86_64-linux/orvo_stereo.so \
         lib/vst3/orvo_stereo.vst3/Contents/x86_64-linux/dsp_x86_64.so \
         lib/clap/orvo_mono.clap lib/clap/orvo_stereo.clap lib/clap/dsp_x86_64.so \
         lib/orvo/dsp_aarch64.so lib/aarch64-linux-gnu/lv2/orvo.lv2/orvo.so \
         lib/aarch64-linux-gnu/lv2/orvo.lv2/dsp_aarch64.so; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done

# Nothing may point back into the build tree.
if grep -rlF "$build" "$prefix" > build-paths.txt; then
  fail "installed files name the build tree:"; cat build-paths.txt
fi

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --variable=deliverabledir orvo)" -ef "$prefix/lib/orvo" ] ||
  fail "pkg-config's deliverabledir is $(pkg-config --variable=deliverabledir orvo)"
cat > host.c <<'C'
#include <dlfcn.h>
#include <stdio.h>
#include <orvo.h>
int main(void) {
  void* lib = dlopen(DELIVERABLES "/" ORVO_DSP_X86_64 ORVO_LIBRARY_SUFFIX, RTLD_NOW);
  OrvoProcFn proc = lib ? (OrvoProcFn)dlsym(lib, "OrvoProc") : NULL;
  printf("%s\n", proc ? "loaded" : dlerror());
  return proc ? 0 : 1;
}
C
# shellcheck disable=SC2046
cc -std=c99 $(pkg-config --cflags orvo) \
   -DDELIVERABLES="\"$(pkg-config --variable=deliverabledir orvo)\"" host.c -o host -ldl ||
  fail "a C host does not build with pkg-config's flags"
./host || fail "the C host cannot load the installed deliverable"

"$wav_tool" make in.wav 44100 2 1
"$prefix/bin/orvo-render" --peak-reduction 70 --drive 0.5 -o render.wav in.wav > render.log ||
  { fail "installed orvo-render"; cat render.log; }
grep -qF "deliverable: $prefix/lib/orvo/dsp_x86_64.so" render.log ||
  { fail "installed orvo-render did not load the installed deliverable"; cat render.log; }
LV2_PATH=$prefix/lib/lv2 lv2apply -c peak_reduction 70 -c drive 0.5 -i in.wav -o lv2.wav \
  urn:orvo:lv2:stereo > lv2.log 2>&1 || { fail "lv2apply on the installed bundle"; cat lv2.log; }
"$wav_tool" same render.wav lv2.wav || fail "installed plug-in and renderer differ"
# Debian's arm64 lv2apply, under qemu-user, finds the ARM bundle where arm64
# lilv looks and renders what the x86-64 one does (no log10 or pow enters).
LV2_PATH=$prefix/lib/aarch64-linux-gnu/lv2 qemu-aarch64 /opt/orvo-arm64/lilv-utils/usr/bin/lv2apply \
  -c peak_reduction 70 -c drive 0.5 -i in.wav -o lv2-arm.wav urn:orvo:lv2:stereo > lv2-arm.log 2>&1 ||
  { fail "arm64 lv2apply on the installed ARM bundle"; cat lv2-arm.log; }
"$wav_tool" same lv2.wav lv2-arm.wav || fail "installed ARM and x86-64 plug-ins differ"
# A host finds each plug-in's face in the installed bundle.
for v in mono stereo; do
  # The whole listing first: grep -q stops reading at a match, and under
  # pipefail lv2info's broken pipe would fail the check.
  info=$(LV2_PATH=$prefix/lib/lv2 lv2info urn:orvo:lv2:$v)
  grep -qF "Binary: file://$prefix/lib/lv2/orvo.lv2/orvo_ui_$v.so" <<<"$info" ||
    fail "lv2info finds no face of urn:orvo:lv2:$v in the installed bundle"
done
# The installed .clap files, each loading the deliverable beside it.
ORVO_CLAP_DIR=$prefix/lib/clap "$clap_test" > clap.log 2>&1 ||
  { fail "the CLAP loader test on the installed plug-ins"; tail -40 clap.log; }
# The installed VST3 bundles, likewise.
ORVO_VST3_DIR=$prefix/lib/vst3 "$vst3_test" > vst3.log 2>&1 ||
  { fail "the VST3 loader test on the installed plug-ins"; tail -40 vst3.log; }
[ $failed = 0 ] && echo "ok   installed into $prefix and used from there"
exit $failed

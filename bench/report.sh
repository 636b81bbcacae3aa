#!/usr/bin/env bash
# Every figure the performance targets speak of, for every deliverable:
# wall time per frame as a ratio to the straightforward implementation of the
# same chain (the anchor of the deliverable's class, run alternately with it
# in one process, medians of the repetitions), for the Linux libraries and
# for the DLLs under wine; the targets judged on those ratios; and
# instructions per frame from callgrind, which are exact but are not the cost.
#   bench/report.sh [BUILD_DIR]
# ORVO_BENCH_REPETITIONS (default 15) sets the repetitions, ORVO_ANCHOR_BUILD
# the script that builds the anchors (default ../shared/bench/build.sh beside
# the project), ORVO_REPORT_INSTRUCTIONS=0 skips callgrind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
reps=${ORVO_BENCH_REPETITIONS:-15}
anchors=$build/anchors
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# On an ARM machine, a tree of the ARM toolchain alone
# (cmake/linux-aarch64.cmake) has dsp_aarch64, measured against its anchor,
# straightforward_aarch64.so, which ../shared/bench/build.sh builds on an x86
# machine with Debian's cross compiler; the x86 targets do not apply.
if [ "$(uname -m)" = aarch64 ]; then
  [ -e "$anchors/straightforward_aarch64.so" ] || {
    echo "no $anchors/straightforward_aarch64.so: build it with ../shared/bench/build.sh"; exit 1; }
  echo
  echo "== Linux aarch64: ns/frame ours, anchor's, ratio, [ratio to our own partner case] (medians of $reps alternating runs)"
  "$build/bench/orvo_ratio" "$anchors" "$reps"
  exit 0
fi

if [ ! -e "$anchors/straightforward_p4.so" ] || [ ! -e "$anchors/straightforward_p4_64.so" ] ||
   { command -v x86_64-w64-mingw32-gcc >/dev/null && [ ! -e "$anchors/straightforward_p4_64.dll" ]; }; then
  builder=${ORVO_ANCHOR_BUILD:-$here/../shared/bench/build.sh}
  [ -x "$builder" ] || [ -f "$builder" ] || {
    echo "no anchors in $anchors and no $builder to build them"; exit 1; }
  sh "$builder" "$anchors" >/dev/null
fi

echo
echo "== Linux: ns/frame ours, anchor's, ratio, [ratio to our own partner case] (medians of $reps alternating runs)"
"$build/bench/orvo_ratio" "$anchors" "$reps" | tee "$out/linux"

if command -v wine >/dev/null && [ -e "$build/windows/bin/orvo_ratio.exe" ] &&
   [ -e "$anchors/straightforward_p4.dll" ]; then
  echo
  echo "== Windows DLLs under wine: ns/frame ours, anchor's, ratio, [ratio to our own partner case]"
  (cd "$build/windows/bin" &&
   WINEPREFIX="$build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
     wine ./orvo_ratio.exe "$anchors" "$reps") | tr -d '\r' | tee "$out/windows"
fi

# The 64-bit deliverable, natively and as the DLL under wine64, against the
# straightforward code built for x86-64.
if [ -x "$build/x86_64/bench/orvo_ratio" ]; then
  echo
  echo "== Linux x86-64: ns/frame ours, anchor's, ratio, [ratio to our own partner case]"
  "$build/x86_64/bench/orvo_ratio" "$anchors" "$reps" | tee "$out/linux64"
fi
if [ -x /usr/lib/wine/wine64 ] && [ -e "$build/windows/bin/orvo_ratio64.exe" ] &&
   [ -e "$anchors/straightforward_p4_64.dll" ]; then
  echo
  echo "== Windows x64 DLL under wine64: ns/frame ours, anchor's, ratio, [ratio to our own partner case]"
  (cd "$build/windows/bin" &&
   WINEPREFIX="$build/windows/wineprefix-x86_64" WINEARCH=win64 WINEDEBUG=-all \
     WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64 ./orvo_ratio64.exe "$anchors" "$reps") |
    tr -d '\r' | tee "$out/windows64"
fi

# The targets, from a ratio listing: name, figure, limit.
targets() {
  awk -v platform="$1" '
    { ratio[$1] = $4; if (NF >= 5) partner[$1] = $5 }
    function judge(what, value, limit) {
      printf "  %-8s %-66s %6.3f  <= %-5s %s\n", platform, what, value, limit,
             value <= limit ? "met" : "NOT MET"
    }
    function r(d, c, lim) { if ((d "/" c) in ratio) judge(d "/" c " vs anchor", ratio[d "/" c], lim) }
    function own(d, a, what, lim) { if ((d "/" a) in partner) judge(d ": " what, partner[d "/" a], lim) }
    END {
      split("dsp_pentium4 dsp_generic_multicore dsp_x86_64", sse, " ")
      for (k = 1; k <= 3; k++) {
        d = sse[k]
        r(d, "mono/plain/music/256", "0.50"); r(d, "stereo/plain/music/256", "0.50")
        r(d, "mono/feedback/music/256", "0.80"); r(d, "mono/saturation/music/256", "0.65")
        r(d, "mono/everything/music/256", "0.65"); r(d, "mono/plain/music/1", "1.00")
        r(d, "mono/plain/music/32", "0.60")
      }
      split("dsp_athlon4 dsp_athlon dsp_generic", x87, " ")
      for (k = 1; k <= 3; k++) {
        r(x87[k], "mono/plain/music/256", "0.80"); r(x87[k], "stereo/plain/music/256", "0.80")
      }
      split("dsp_pentium4 dsp_generic_multicore dsp_athlon4 dsp_athlon dsp_generic dsp_x86_64", all, " ")
      split("plain feedback bands-below bands-compressing saturation everything", conf, " ")
      for (k = 1; k <= 6; k++) {
        for (m = 1; m <= 2; m++) {
          mode = m == 1 ? "mono" : "stereo"
          for (j = 1; j <= 6; j++)
            own(all[k], mode "/" conf[j] "/silence/256", "silence / music, " mode " " conf[j], "1.05")
          own(all[k], mode "/bands-below/music/256", "bands below threshold / plain, " mode, "1.50")
        }
      }
    }' "$2"
}

echo
echo "== Targets"
targets linux "$out/linux"
[ -e "$out/windows" ] && targets windows "$out/windows"
[ -e "$out/linux64" ] && targets linux64 "$out/linux64"
[ -e "$out/windows64" ] && targets win64 "$out/windows64"

if [ "${ORVO_REPORT_INSTRUCTIONS:-1}" != 0 ]; then
  echo
  echo "== Instructions per frame (callgrind; exact, and not the cost)"
  "$here/bench/instructions.sh" "$build"
fi

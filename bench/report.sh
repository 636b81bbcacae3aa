#!/usr/bin/env bash
# Every figure the performance targets speak of, for every Linux deliverable:
# instructions per frame from callgrind, and wall time per frame as the
# median of interleaved repetitions (wall time on a shared machine drifts;
# the instruction counts do not).
#   bench/report.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
reps=${ORVO_BENCH_REPETITIONS:-15}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo
"$here/bench/instructions.sh" "$build" | tail -n +2 | awk '{print $1 "/" $2, $3}' >"$out/instr"

"$build/bench/orvo_bench" --benchmark_min_time=0.05 --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 ~ /_median"?$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
      n = split(name, part, "/"); block = part[n]
      printf "%s %.2f\n", name, $3 / block }' >"$out/wall"

# One table: deliverable/mode/configuration/signal/block, instructions, ns.
join <(sort "$out/instr") <(sort "$out/wall") >"$out/all"
printf '%-52s %12s %12s\n' "deliverable/mode/configuration/signal/block" "instr/frame" "ns/frame"
sort "$out/all" | awk '{printf "%-52s %12.1f %12.2f\n", $1, $2, $3}'

echo
echo "ratios (instructions; wall time):"
awk '
  { i[$1] = $2; t[$1] = $3 }
  function r(a, b, what) {
    if ((a in i) && (b in i))
      printf "  %-64s %6.3f  %6.3f\n", what, i[a] / i[b], t[a] / t[b]
  }
  END {
    split("dsp_pentium4 dsp_generic_multicore dsp_athlon4 dsp_athlon dsp_generic", d, " ")
    split("plain feedback bands-below bands-compressing saturation everything", c, " ")
    for (k = 1; k <= 5; k++) {
      p = d[k]
      r(p "/stereo/plain/music/256", p "/mono/plain/music/256", p ": stereo / mono, plain")
      r(p "/mono/bands-below/music/256", p "/mono/plain/music/256", p ": bands below threshold / plain, mono")
      r(p "/stereo/bands-below/music/256", p "/stereo/plain/music/256", p ": bands below threshold / plain, stereo")
      r(p "/mono/plain/music/32", p "/mono/plain/music/4096", p ": 32-frame / 4096-frame blocks, mono")
      r(p "/stereo/plain/music/32", p "/stereo/plain/music/4096", p ": 32-frame / 4096-frame blocks, stereo")
      for (m = 1; m <= 2; m++) {
        mode = m == 1 ? "mono" : "stereo"
        for (j = 1; j <= 6; j++)
          r(p "/" mode "/" c[j] "/silence/256", p "/" mode "/" c[j] "/music/256",
            p ": silence / music, " mode " " c[j])
      }
    }
  }' "$out/all"

#!/usr/bin/env bash
# Instructions per frame of every configuration in every Linux deliverable,
# counted by callgrind (deterministic: the same binary and inputs give the
# same figures on any machine).
#   bench/instructions.sh [BUILD_DIR] [DELIVERABLE...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
deliverables=("$@")
[ ${#deliverables[@]} -gt 0 ] ||
  deliverables=(dsp_pentium4 dsp_generic_multicore dsp_athlon4 dsp_athlon dsp_generic)
frames=8192
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-22s %-34s %10s\n' deliverable configuration instr/frame
for d in "${deliverables[@]}"; do
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/$d.%p" \
    "$build/bench/orvo_instructions" "$d" >/dev/null 2>&1
  for f in "$out/$d".*; do
    name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    [ -n "$name" ] || continue
    total=$(sed -n 's/^summary: //p' "$f")
    awk -v d="$d" -v n="$name" -v t="$total" -v f="$frames" 'BEGIN { printf "%-22s %-34s %10.1f\n", d, n, t / f }'
  done | sort -t/ -k1,1 -s
done

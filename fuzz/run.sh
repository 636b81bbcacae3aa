#!/usr/bin/env bash
# Builds the fuzzers with clang and runs every one of them for a while, all at
# the same time, each over its own copy of the seed corpus:
#
#   fuzz/run.sh [SECONDS_PER_FUZZER]      (default 15)
#
# The build tree is build/fuzz, or $ORVO_FUZZ_BUILD. Extra libFuzzer options
# may be given in $ORVO_FUZZ_OPTIONS (for instance -use_value_profile=1).
# Each fuzzer's log, the corpus it grew and any reproducer it wrote stay in
# <build>/run/<fuzzer>/. The committed corpus is only read.
#
# Exits non-zero when any fuzzer reports a crash, a leak, a failed check or a
# sanitizer report. The last line counts the fuzzers: "N passed, N failed".
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-15}
case $seconds in
  '' | *[!0-9]* | 0) echo "usage: $0 [SECONDS_PER_FUZZER]" >&2; exit 2 ;;
esac
build=${ORVO_FUZZ_BUILD:-$root/build/fuzz}
seeds=$here/corpus

compgen -G "$seeds/*" >/dev/null || { echo "run.sh: no seed corpus in $seeds" >&2; exit 2; }

mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)"

max_len=$(sed -n 's/^ORVO_FUZZ_MAX_LEN:STRING=//p' "$build/CMakeCache.txt")
mapfile -t fuzzers <"$build/fuzzers.txt"

work=$build/run
rm -rf "$work"
mkdir -p "$work"

# The committed seeds should be what the generator writes today; a seed that
# no longer decodes as meant still fuzzes, so this only warns.
mkdir -p "$work/generated"
"$build/make_corpus" "$work/generated" >/dev/null
if ! diff -rq "$seeds" "$work/generated" >/dev/null; then
  echo "run.sh: warning: fuzz/corpus differs from what make_corpus writes now" \
       "(regenerate with: $build/make_corpus $seeds)"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

declare -A pids
for f in "${fuzzers[@]}"; do
  dir=$work/$f
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "$seeds"/* "$dir/corpus/"
  # shellcheck disable=SC2086
  "$build/$f" -max_len="$max_len" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" ${ORVO_FUZZ_OPTIONS:-} \
    "$dir/corpus" >"$dir/log" 2>&1 &
  pids[$f]=$!
done

passed=0 failed=0
for f in "${fuzzers[@]}"; do
  dir=$work/$f
  rc=0
  wait "${pids[$f]}" || rc=$?
  stats=$(grep -E '^#[0-9]+[[:space:]]+(DONE|INITED|NEW|REDUCE|pulse)' "$dir/log" | tail -1 |
          sed -E 's/^#([0-9]+).*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/cov \2, ft \3, corpus \4, \1 runs/')
  finding=$(grep -m1 -E 'orvo_fuzz:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' \
            "$dir/log" || true)
  artifact=$(find "$dir/artifacts" -type f | head -1)
  if [ "$rc" -eq 0 ] && [ -z "$finding" ] && [ -z "$artifact" ]; then
    passed=$((passed + 1))
    echo "PASS $f: $stats"
  else
    failed=$((failed + 1))
    echo "FAIL $f (exit $rc): ${finding:-see log}"
    grep -m1 -A1 'orvo_fuzz:' "$dir/log" | tail -1 || true
    [ -n "$artifact" ] && echo "     reproduce: $build/$f $artifact"
    echo "     log: $dir/log ($stats)"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

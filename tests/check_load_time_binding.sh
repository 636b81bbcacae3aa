#!/usr/bin/env bash
# Checks that a shared object is bound entirely at load and keeps its
# relocated data read-only afterwards: the dynamic linker then has nothing
# left to do on a host's audio thread, however late a call first reaches the
# mathematics library.
#   check_load_time_binding.sh READELF FILE...
set -euo pipefail
readelf=$1
shift
[ $# -gt 0 ] || { echo "usage: $0 READELF FILE..."; exit 2; }
for file in "$@"; do
  dynamic=$("$readelf" -dW "$file")
  grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" ||
    { echo "FAIL $file: symbols are bound lazily (no BIND_NOW)"; exit 1; }
  # The whole listing first: grep -q stops reading at a match, and under
  # pipefail the writer's broken pipe would fail the check.
  segments=$("$readelf" -lW "$file")
  grep -q 'GNU_RELRO' <<<"$segments" ||
    { echo "FAIL $file: no read-only segment after relocation (no GNU_RELRO)"; exit 1; }
  echo "ok $file: bound at load, relocations read-only"
done

#!/bin/bash
# Every rounding to a declared type in the library goes through its named
# helper in builds/arithmetic.h (RoundToSingle, RoundToDouble, StoreSingle,
# RoundedToFloat), which holds its rounding against an optimiser that would
# fold it away. A static_cast to float, double or long double anywhere else
# in the rooms of builds/rooms.txt is reported.
#
#   check_rounding_casts.sh ROOT              the tree at ROOT
#   check_rounding_casts.sh --self-test ROOT  the check on a copy of ROOT's
#                                             rooms with one cast planted
set -euo pipefail

check() {
  local root=${1%/} rooms=() room
  for room in $(grep -v '^#' "$root/builds/rooms.txt"); do
    [[ $room == include ]] || rooms+=("$root/$room")
  done
  local hits
  hits=$(grep -rnE 'static_cast<(float|double|long double)>' "${rooms[@]}" \
           --include='*.h' --include='*.cpp' | grep -v "^$root/builds/arithmetic.h:" || true)
  if [[ -n $hits ]]; then
    echo "a rounding outside its helper (builds/arithmetic.h):"
    echo "$hits"
    return 1
  fi
}

if [[ ${1:-} == --self-test ]]; then
  root=${2%/} work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/builds"
  cp "$root/builds/rooms.txt" "$root/builds/arithmetic.h" "$work/builds/"
  for room in $(grep -v '^#' "$root/builds/rooms.txt"); do mkdir -p "$work/$room"; done
  check "$work" >/dev/null || { echo "FAIL: the helpers alone were reported"; exit 1; }
  echo 'inline float Bad(double x) { return static_cast<float>(x); }' > "$work/cell/bad.h"
  if check "$work" >/dev/null; then echo "FAIL: a planted cast passed"; exit 1; fi
  echo "the check tells a planted cast from the helpers"
  exit 0
fi
check "$1"

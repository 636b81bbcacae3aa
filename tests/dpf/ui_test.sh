#!/usr/bin/env bash
# ui_test.sh PROGRAM [ARGS...]: runs a UI test program on a virtual X server
# of its own (Xvfb, 24-bit, with GLX), stopped when the program ends. The
# server never resets: a reset between one test's last client and the
# next one's first refuses the next.
set -euo pipefail

dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset +extension GLX 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "ui_test: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$dir/display")" "$@"

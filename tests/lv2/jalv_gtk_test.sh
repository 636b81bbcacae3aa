#!/usr/bin/env bash
# jalv_gtk_test.sh LV2_PATH_DIR PLUGIN_URI WINDOW_NAME WIDTHxHEIGHT BYPASS_X BYPASS_Y
#
# Debian's jalv.gtk3 shows the plug-in's own face (an X11 UI, embedded by
# suil in GTK 3) on the X server of $DISPLAY, under a JACK server of the
# test's own (dummy driver), and:
#   - the window named WINDOW_NAME appears, of the face's size;
#   - the plug-in runs: with the hum on (set on jalv's command line) the
#     output peak jalv prints rises above -100 dBFS (the dummy driver's
#     input is silence);
#   - a click on the face's bypass button (BYPASS_X, BYPASS_Y in the face)
#     reaches the plug-in's enable port through jalv: bypassed, the silent
#     input passes and the output peak falls from the hum's -20 dBFS at
#     the meters' 12 dB a second, below -50 within 5 seconds;
#   - jalv is still running, and exits with status 0 on SIGINT.
set -euo pipefail

[[ $# -eq 6 ]] || { echo "usage: ${0##*/} LV2_PATH_DIR PLUGIN_URI WINDOW_NAME WxH X Y" >&2; exit 2; }
LV2_PATH=$(cd "$1" && pwd)
export LV2_PATH
uri=$2 name=$3 size=$4 bx=$5 by=$6

# shellcheck source=process_group.sh
source "$(dirname "${BASH_SOURCE[0]}")/process_group.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/jalv_gtk.XXXXXX")
server="jalvgtk$$r$RANDOM"
jackd_pid= jalv_pid=
cleanup() {
  local rc=$?
  trap - EXIT
  stop_group "$jalv_pid"
  stop_group "$jackd_pid"
  rm -f /dev/shm/jack_"$server"_* /dev/shm/jack_sem.*_"$server"_* 2>/dev/null || true
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

fail() {
  echo "FAIL $*" >&2
  for f in jalv.err jackd.log; do
    [[ -s $work/$f ]] && { echo "---- $f ----" >&2; tail -n 15 "$work/$f" >&2; }
  done
  exit 1
}

# wait_for SECONDS WHAT COMMAND...: COMMAND retried every 50 ms while jalv runs.
wait_for() {
  local end=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [[ -z $jalv_pid ]] || alive "$jalv_pid" || fail "jalv exited while $what"
    ((SECONDS < end)) || fail "timed out $what"
    sleep 0.05
  done
}

export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
timeout -k 2 25 jackd -n "$server" --no-realtime --port-max 64 -d dummy -r 48000 -p 256 -C 2 -P 2 \
  </dev/null >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_up() { timeout 3 jack_lsp -s "$server" >/dev/null 2>&1; }
wait_for 5 "waiting for the JACK server" jack_up

timeout -k 2 25 stdbuf -oL -eL jalv.gtk3 --print-controls --no-menu --jack-name="$server" \
  -c hum=2 -c hum_level=-20 "$uri" </dev/null >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!

window() { xdotool search --name "^${name//[()]/.}\$" 2>/dev/null | head -n 1; }
shown() { [[ -n $(window) ]]; }
wait_for 10 "waiting for jalv's window" shown
w=$(window)
geometry=$(xdotool getwindowgeometry "$w" | awk '/Geometry:/ { print $2 }')
[[ $geometry == "$size" ]] || fail "jalv's window is $geometry, not the face's $size"
grep -q "^UI: *${uri}#ui\$" "$work/jalv.out" "$work/jalv.err" || fail "jalv shows no UI of the plug-in's own"
echo "ok   jalv.gtk3 shows the face, $geometry"

# The last output peak jalv printed, compared with awk's test $1.
peak() { awk '$1 == "output_peak" { v = $3 } END { exit !(v != "" && ('"$1"')) }' "$work/jalv.out"; }
wait_for 5 "waiting for the hum at the output" peak "v > -100"
echo "ok   the plug-in runs: output peak $(awk '$1 == "output_peak" { v = $3 } END { print v }' "$work/jalv.out")"

xdotool mousemove --window "$w" "$bx" "$by" click 1
wait_for 5 "waiting for the bypass clicked on the face to silence the output" peak "v < -50"
echo "ok   the face's bypass reached the plug-in: output peak falling, $(awk '$1 == "output_peak" { v = $3 } END { print v }' "$work/jalv.out")"

sleep 1
alive "$jalv_pid" || fail "jalv exited"
kill -INT "$jalv_pid"
end=$((SECONDS + 5))
while alive "$jalv_pid"; do
  ((SECONDS < end)) || fail "jalv did not exit within 5 s of SIGINT"
  sleep 0.05
done
rc=0
wait "$jalv_pid" || rc=$?
jalv_pid=
((rc == 0)) || fail "jalv exited with status $rc"
! grep -qiE 'error|cannot continue|invalid' "$work/jalv.err" || fail "jalv or the UI complained"
echo "ok   jalv exits with status 0"

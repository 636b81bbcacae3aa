#!/usr/bin/env bash
# jalv_test.sh PLUGIN_URI CONTROL_SYMBOL VALUE [LV2_PATH_DIR [MONITOR ABOVE]]
#
# Loads an LV2 plugin in Debian's console jalv (1.6.x) on a private JACK server
# that uses the dummy driver, sets one input control through jalv's console
# while the plugin runs, and checks that:
#   - jalv registered audio ports and they could be connected (JACK only
#     connects ports of an activated client),
#   - the control's value as jalv reports it (the `controls` listing prints
#     the buffer connected to the plugin's port) changed from its initial value
#     to VALUE and still holds it after a few seconds of running,
#   - if MONITOR is given, that output control (a meter) reads at most ABOVE
#     before the change and more than ABOVE after it: the plug-in's own
#     processing heard the change,
#   - jalv exits with status 0 on end of input, and nothing is left running.
# Exit status: 0 all checks passed, 1 a check failed, 2 bad usage.
set -euo pipefail

readonly PROG=${0##*/}
readonly STEP_TIMEOUT=5   # seconds allowed for any single step
readonly HOLD_SECONDS=2   # how long the plugin keeps running after the change
readonly LIFETIME=30      # hard cap on jackd/jalv even if this script is killed

usage() {
    echo "usage: $PROG PLUGIN_URI CONTROL_SYMBOL VALUE [LV2_PATH_DIR [MONITOR ABOVE]]" >&2
    exit 2
}

[[ $# -ge 3 && $# -le 6 && $# -ne 5 ]] || usage
URI=$1
SYM=$2
VALUE=$3
LV2DIR=${4-}
MONITOR=${5-}
ABOVE=${6-}
# jalv only accepts symbols made of these characters on its console.
[[ $SYM =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || { echo "$PROG: bad control symbol '$SYM'" >&2; usage; }
[[ $VALUE =~ ^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]] ||
    { echo "$PROG: VALUE '$VALUE' is not a number" >&2; usage; }

now_ms() { local t=${EPOCHREALTIME//[.,]/}; echo $((t / 1000)); }
START_MS=$(now_ms)
readonly START_MS

JACKD_PID=
JALV_PID=
JALV_RC=
WORK=
SERVER="jalvrun$$r$RANDOM"
# Unique too, see jack_tool below.
CLIENT="jalv$$r$RANDOM"

info() { echo "$PROG: $*"; }

fail() {
    echo "$PROG: FAIL: $*" >&2
    if [[ -n $WORK ]]; then
        local f
        for f in jalv.out jalv.err jackd.log; do
            [[ -s $WORK/$f ]] || continue
            echo "---- last lines of $f ----" >&2
            # Leave out the rejected "sync" lines and jackd's idle chatter.
            grep -v -e 'invalid command' -e 'message buffer overruns' "$WORK/$f" |
                tail -n 15 >&2 || true
        done
    fi
    exit 1
}

# shellcheck source=process_group.sh
source "$(dirname "${BASH_SOURCE[0]}")/process_group.sh"

cleanup() {
    local rc=$?
    trap - EXIT
    exec 9>&- 2>/dev/null || true
    stop_group "$JALV_PID"
    stop_group "$JACKD_PID"
    # Sockets and semaphores of our own server only (a killed jackd leaves them).
    rm -f /dev/shm/jack_"$SERVER"_* /dev/shm/jack_sem.*_"$SERVER"_* 2>/dev/null || true
    [[ -z $WORK ]] || rm -rf "$WORK"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

check_alive() {
    alive "$JACKD_PID" || fail "jackd exited unexpectedly while $1"
    if [[ -n $JALV_PID ]] && ! alive "$JALV_PID"; then
        local rc=0
        wait "$JALV_PID" || rc=$?
        JALV_PID=
        if grep -q 'Failed to find plugin' "$WORK/jalv.err" 2>/dev/null; then
            fail "jalv cannot find plugin <$URI> (LV2_PATH=${LV2_PATH-<unset>}); exit status $rc"
        fi
        fail "jalv exited early (status $rc) while $1"
    fi
}

# wait_until SECONDS DESCRIPTION COMMAND...: retry COMMAND every 50 ms.
wait_until() {
    local limit=$1 what=$2
    shift 2
    local end=$(($(now_ms) + limit * 1000))
    until "$@"; do
        check_alive "$what"
        (($(now_ms) < end)) || fail "timed out after ${limit}s $what"
        sleep 0.05
    done
}

for tool in jackd jalv jack_lsp jack_connect stdbuf timeout flock mkfifo awk; do
    command -v "$tool" >/dev/null || fail "required program '$tool' not found"
done

if [[ -n $LV2DIR ]]; then
    [[ -d $LV2DIR ]] || fail "LV2_PATH_DIR '$LV2DIR' is not a directory"
    LV2_PATH=$(cd "$LV2DIR" && pwd)
    export LV2_PATH
fi

# jackd keeps its shared memory (~40 MB with --port-max 64) and sockets here.
[[ -d /dev/shm && -w /dev/shm ]] || fail "/dev/shm is missing or not writable (jackd needs it)"
shm_free_kb=$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')
((shm_free_kb >= 49152)) ||
    fail "/dev/shm has only ${shm_free_kb} kB free; jackd needs about 48 MB (container: --shm-size)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/jalv_run.XXXXXX")

# Our own server: clients below must never talk to, or auto-start, another one.
export JACK_DEFAULT_SERVER=$SERVER
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1

# ---- 1. JACK server ---------------------------------------------------------
timeout -k 2 "$LIFETIME" jackd -n "$SERVER" --no-realtime --port-max 64 \
    -d dummy -r 48000 -p 256 -C 2 -P 2 </dev/null >"$WORK/jackd.log" 2>&1 &
JACKD_PID=$!

# jackd2 names each client's socket in /dev/shm after the client name alone, so
# same-named clients of different servers that start at the same moment can
# break each other's handshake (seen as hangs and failures when several copies
# of this script run at once). jack_lsp and jack_connect always use the same
# names, so every copy of this script runs them under one lock, and retries.
readonly TOOL_LOCK=/dev/shm/jalv_run.jack-tools.lock
jack_tool() {
    local i
    for ((i = 0; i < 3; i++)); do
        flock -w 5 "$TOOL_LOCK" timeout 3 "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
jack_up() { flock -w 5 "$TOOL_LOCK" timeout 3 jack_lsp -s "$SERVER" >/dev/null 2>&1; }
wait_until "$STEP_TIMEOUT" "waiting for JACK server '$SERVER' to accept clients" jack_up
info "JACK server '$SERVER' is up (dummy driver, 48000 Hz, 256 frames)"

# ---- 2. jalv, fed through a FIFO held open on fd 9 --------------------------
mkfifo "$WORK/stdin"
exec 9<>"$WORK/stdin"
# The files exist before jalv does: the background job opens its redirections
# only when it gets to run, and the first command may count their lines first.
: >"$WORK/jalv.out"
: >"$WORK/jalv.err"
timeout -k 2 "$LIFETIME" stdbuf -oL -eL jalv -n "$CLIENT" -x "$URI" \
    <"$WORK/stdin" >"$WORK/jalv.out" 2>"$WORK/jalv.err" 9>&- &
JALV_PID=$!

# Each command is followed by the line "sync", which jalv rejects with exactly
# one "invalid command" line on stderr. jalv handles lines in order and stdout
# is line buffered, so once the Nth rejection shows, all output of the commands
# sent before the Nth "sync" is in jalv.out.
SYNCS=0
sync_count() { grep -c 'invalid command' "$WORK/jalv.err" 2>/dev/null || true; }
synced() { (($(sync_count) >= SYNCS)); }
# Last error jalv printed other than the rejected "sync" lines.
jalv_errors() { grep '^error:' "$WORK/jalv.err" | grep -v 'invalid command' | tail -n 1 || true; }

# send COMMAND: run one console command; sets OUT_FROM to the first jalv.out
# line that may belong to it, and fails on any other jalv error message.
send() {
    OUT_FROM=$(($(wc -l <"$WORK/jalv.out") + 1))
    printf '%s\nsync\n' "$1" >&9
    SYNCS=$((SYNCS + 1))
    wait_until "$STEP_TIMEOUT" "waiting for jalv to process '$1'" synced
    local err
    err=$(jalv_errors)
    [[ -z $err ]] || fail "jalv rejected '$1': $err"
}

# Value of SYM (or the symbol given) in the latest `controls` or `monitors`
# listing (jalv prints "> sym = 1.000000").
listed_value() {
    tail -n "+$OUT_FROM" "$WORK/jalv.out" | sed -E 's/^(> )+//' |
        awk -v s="${1:-$SYM}" '$1 == s && $2 == "=" { v = $3 } END { if (v != "") print v }'
}

# The meter MONITOR, checked against ABOVE: "below" or "above" it.
check_monitor() {
    [[ -n $MONITOR ]] || return 0
    send monitors
    local m
    m=$(listed_value "$MONITOR")
    [[ -n $m ]] || fail "jalv lists no output control '$MONITOR'"
    if [[ $1 == above ]]; then
        awk -v m="$m" -v a="$ABOVE" 'BEGIN { exit !(m > a) }' ||
            fail "$MONITOR reads $m with $SYM = $VALUE, not above $ABOVE"
    else
        awk -v m="$m" -v a="$ABOVE" 'BEGIN { exit !(m <= a) }' ||
            fail "$MONITOR reads $m before the change, already above $ABOVE"
    fi
    info "$MONITOR reads $m"
}

same_number() {
    awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b
                                     exit !(d <= 1e-6 + 1e-6 * m) }'
}

send controls
initial=$(listed_value)
if [[ -z $initial ]]; then
    settable=$(tail -n "+$OUT_FROM" "$WORK/jalv.out" | sed -E 's/^(> )+//' |
        awk '$2 == "=" { print $1 }' | sort -u | paste -sd ' ')
    fail "'$SYM' is not a settable control of <$URI> (settable: ${settable:-none})"
fi
info "jalv loaded <$URI>; $SYM starts at $initial"
if same_number "$initial" "$VALUE"; then
    fail "VALUE $VALUE equals the initial value of $SYM, so a change would not be observable"
fi
sleep 0.5  # some blocks through the plug-in before its meter is read
check_monitor below

# ---- audio ports: registered, and connectable (i.e. the client is active) --
lsp_out=$(jack_tool jack_lsp -s "$SERVER" -p -t) || fail "jack_lsp cannot list the ports of server '$SERVER'"
mapfile -t ports < <(awk -v c="$CLIENT:" '
        /^[^ \t]/     { name = $0; dir = ""; next }
        /properties:/ { dir = ($0 ~ /input/) ? "in" : "out"; next }
        /audio/ && index(name, c) == 1 { print dir, name }' <<<"$lsp_out")
((${#ports[@]} > 0)) || fail "jalv registered no JACK audio ports for <$URI>"
n_in=0
n_out=0
pairs=()
for p in "${ports[@]}"; do
    dir=${p%% *}
    name=${p#* }
    if [[ $dir == in ]]; then
        pairs+=("system:capture_$((n_in % 2 + 1))" "$name")
        n_in=$((n_in + 1))
    else
        pairs+=("$name" "system:playback_$((n_out % 2 + 1))")
        n_out=$((n_out + 1))
    fi
done
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    # check_connections below decides; JACK refuses to connect ports of a client
    # that is not active.
    jack_tool jack_connect -s "$SERVER" "${pairs[i]}" "${pairs[i + 1]}" >/dev/null || true
done

check_connections() {
    local listing i
    listing=$(jack_tool jack_lsp -s "$SERVER" -c) ||
        fail "jack_lsp -c failed while $1"
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
        awk -v a="${pairs[i]}" -v b="${pairs[i + 1]}" '
            /^[^ \t]/ { port = $0; next }
            { sub(/^[ \t]+/, "") }
            port == a && $0 == b { found = 1 }
            END { exit !found }' <<<"$listing" ||
            fail "connection ${pairs[i]} -> ${pairs[i + 1]} missing while $1 (is jalv's client active?)"
    done
}
check_connections "checking the new connections"
info "connected ${#ports[@]} audio port(s) of jalv: ${n_in} in, ${n_out} out"

# ---- 3. change the control while the plugin runs ---------------------------
send "$SYM = $VALUE"
send controls
now=$(listed_value)
[[ -n $now ]] || fail "'$SYM' vanished from jalv's control listing after setting it"
same_number "$now" "$VALUE" || fail "jalv lists $SYM = $now after '$SYM = $VALUE'"
info "jalv lists $SYM = $now after the change (was $initial)"

end=$(($(now_ms) + HOLD_SECONDS * 1000))
while (($(now_ms) < end)); do
    check_alive "running with $SYM = $VALUE"
    sleep 0.1
done
send controls
later=$(listed_value)
if [[ -z $later ]] || ! same_number "$later" "$VALUE"; then
    fail "after ${HOLD_SECONDS}s jalv lists $SYM = ${later:-<missing>}, expected $VALUE"
fi
check_connections "running with $SYM = $VALUE"
info "after ${HOLD_SECONDS}s of running, $SYM is still $later and ports are still connected"
check_monitor above

# ---- 4. clean exit on end of input ------------------------------------------
exec 9>&-
jalv_gone() { ! alive "$JALV_PID"; }
end=$(($(now_ms) + STEP_TIMEOUT * 1000))
until jalv_gone; do
    (($(now_ms) < end)) || fail "jalv did not exit within ${STEP_TIMEOUT}s of end of input"
    sleep 0.05
done
JALV_RC=0
wait "$JALV_PID" || JALV_RC=$?
JALV_PID=
((JALV_RC == 0)) || fail "jalv exited with status $JALV_RC on end of input (expected 0)"
err=$(jalv_errors)
[[ -z $err ]] || fail "jalv reported an error: $err"
info "jalv exited with status 0 on end of input"

kill -TERM "$JACKD_PID" 2>/dev/null || true
end=$(($(now_ms) + STEP_TIMEOUT * 1000))
while alive "$JACKD_PID"; do
    (($(now_ms) < end)) || fail "jackd did not stop within ${STEP_TIMEOUT}s of SIGTERM"
    sleep 0.05
done
jackd_rc=0
wait "$JACKD_PID" || jackd_rc=$?
pgid=$JACKD_PID
JACKD_PID=
((jackd_rc == 0)) || fail "jackd exited with status $jackd_rc after SIGTERM"
! kill -0 -- "-$pgid" 2>/dev/null || fail "processes of jackd's group $pgid are still running"

info "PASS in $(($(now_ms) - START_MS)) ms"

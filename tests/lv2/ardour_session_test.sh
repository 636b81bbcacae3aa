#!/usr/bin/env bash
# ardour_session_test.sh lv2 LV2_PATH_DIR
# ardour_session_test.sh vst3 VST3_DIR
#
# Debian's Ardour 7, headless (its Lua session tool ardour7-lua, over Ardour's
# own dummy backend: no audio device, no JACK), saves and restores both our
# plug-ins of one format, LV2 (the bundles in LV2_PATH_DIR) or VST3
# (orvo_mono.vst3 and orvo_stereo.vst3 in VST3_DIR):
#   0. VST3 only: Ardour's scanner indexes each bundle into Ardour's cache,
#      the only place a headless session looks for VST3 plug-ins;
#   1. a new session with a mono track holding the mono plug-in and a stereo
#      track holding the stereo one; controls set away from their defaults,
#      each plug-in bypassed as Ardour's processor box does it; saved, closed;
#   2. the saved file holds those values and the plug-in bypassed, in
#      Ardour's controls and in the plug-in's own state (LV2: its ports;
#      VST3: the plug-in's state chunk, which wins on loading); a second
#      witness, ardour_session.lua's checks in Ardour are the main ones;
#   3. a fresh ardour7-lua loads it: every control is back in Ardour and in
#      the plug-in's port, both plug-ins are still bypassed through their
#      enable port (LV2) or bypass parameter (VST3); the transport rolls over the backend's sine, the plug-ins
#      pass it untouched, are re-enabled, and then compress it;
#   4. neither run crashes or prints an error, from Ardour or from our
#      plug-in.
# Ardour's configuration and caches live in a temporary HOME, so nothing of
# the user's is read or written, and every process started here is ended.
# Exit status: 0 all checks passed, 1 a check failed, 2 bad usage.
set -euo pipefail

readonly PROG=${0##*/}
HERE=$(cd "$(dirname "$0")" && pwd)
readonly HERE
readonly LIFETIME=30   # hard cap on one ardour7-lua run

[[ $# -eq 2 && ($1 == lv2 || $1 == vst3) ]] || {
    echo "usage: $PROG lv2 LV2_PATH_DIR | vst3 VST3_DIR" >&2
    exit 2
}
readonly FORMAT=$1

# What the test sets, as symbol/Label=value: the symbol names the port in the
# saved file, the label the control in Ardour. None is the control's default.
readonly MONO_URI=urn:orvo:lv2:mono
readonly MONO_SETTINGS=(
    "peak_reduction/Peak reduction=70" "output_gain/Output gain=3.5"
    "colour/Colour=-0.25" "ratio/Ratio=8")
readonly STEREO_URI=urn:orvo:lv2:stereo
readonly STEREO_SETTINGS=(
    "peak_reduction/Peak reduction=55" "output_gain/Output gain=-6"
    "colour/Colour=0.5" "ratio/Ratio=12" "detector/Detector=2"
    "limit_treble/Limit treble=1")
# A VST3 plug-in is known to Ardour by its name.
readonly MONO_VST3=orvo_mono.vst3 MONO_NAME="Orvo optical compressor (mono)"
readonly STEREO_VST3=orvo_stereo.vst3 STEREO_NAME="Orvo optical compressor (linked stereo)"
if [[ $FORMAT == lv2 ]]; then
    readonly PLUGINS=(
        "@$MONO_URI" Mono 1 "${MONO_SETTINGS[@]}"
        "@$STEREO_URI" Stereo 2 "${STEREO_SETTINGS[@]}")
else
    readonly PLUGINS=(
        "@$MONO_NAME" Mono 1 "${MONO_SETTINGS[@]}"
        "@$STEREO_NAME" Stereo 2 "${STEREO_SETTINGS[@]}")
fi

now_ms() { local t=${EPOCHREALTIME//[.,]/}; echo $((t / 1000)); }
START_MS=$(now_ms)
readonly START_MS

WORK=
ARDOUR_PID=

info() { echo "$PROG: $*"; }

fail() {
    echo "$PROG: FAIL: $*" >&2
    exit 1
}

# shellcheck source=process_group.sh
source "$(dirname "${BASH_SOURCE[0]}")/process_group.sh"

cleanup() {
    local rc=$?
    trap - EXIT
    stop_group "$ARDOUR_PID"
    [[ -z $WORK ]] || rm -rf "$WORK"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in ardour7-lua timeout awk; do
    command -v "$tool" >/dev/null || fail "required program '$tool' not found (package ardour)"
done
[[ -d $2 ]] || fail "${FORMAT^^} directory '$2' is not a directory"
PLUGIN_DIR=$(cd "$2" && pwd)
readonly PLUGIN_DIR SCRIPT=$HERE/ardour_session.lua
[[ -r $SCRIPT ]] || fail "$SCRIPT is missing"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/ardour_session.XXXXXX")
mkdir -p "$WORK/home/.cache" "$WORK/tmp" "$WORK/none"
readonly SESSION_DIR=$WORK/session NAME=orvo

# Each format's plug-ins come from the directory given alone; the other
# format's search path is an empty directory.
if [[ $FORMAT == lv2 ]]; then
    readonly LV2_DIRS=$PLUGIN_DIR VST3_DIRS=$WORK/none
else
    readonly LV2_DIRS=$WORK/none VST3_DIRS=$PLUGIN_DIR
fi

# run_isolated CMD...: CMD in an environment of its own, Ardour's
# configuration and caches in the temporary HOME, in the background under
# `timeout` (its own process group); ARDOUR_PID is its id.
run_isolated() {
    env -i PATH="$PATH" LANG=C.UTF-8 HOME="$WORK/home" TMPDIR="$WORK/tmp" \
        XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache" \
        XDG_DATA_HOME="$WORK/home/.local/share" LV2_PATH="$LV2_DIRS" VST3_PATH="$VST3_DIRS" \
        timeout -k 2 "$LIFETIME" "$@" </dev/null &
    ARDOUR_PID=$!
}

# ardour MODE: one ardour7-lua run of the script, in an environment of its
# own; its output goes to WORK/MODE.out. Fails on a non-zero exit, a failed
# check, or an error printed by Ardour or by our plug-in (whose messages
# start with its URI, or its name as a VST3).
ardour() {
    local mode=$1 out=$WORK/$1.out rc=0
    run_isolated ardour7-lua "$SCRIPT" "$mode" "$SESSION_DIR" "$NAME" "${FORMAT^^}" \
        "${PLUGINS[@]}" >"$out" 2>&1
    wait "$ARDOUR_PID" || rc=$?
    ARDOUR_PID=
    local failed errors
    failed=$(grep '^FAIL: ' "$out" || true)
    errors=$(grep -E '^\[(ERROR|FATAL)\]|^urn:orvo:|^Orvo optical compressor' "$out" || true)
    if ((rc != 0)) || [[ -n $failed || -n $errors ]]; then
        echo "---- last lines of ardour7-lua $mode ----" >&2
        grep -v -e '^ok: ' -e 'call.slot' "$out" | tail -n 20 >&2 || true
        ((rc != 124 && rc != 137)) || fail "ardour7-lua $mode did not finish within ${LIFETIME}s"
        [[ -z $failed ]] || fail "ardour7-lua $mode: $(grep -c '^FAIL: ' <<<"$failed") check(s) failed," \
            "the first: $(head -n 1 <<<"${failed#FAIL: }")"
        [[ -z $errors ]] || fail "ardour7-lua $mode printed errors: $(head -n 1 <<<"$errors")"
        fail "ardour7-lua $mode exited with status $rc"
    fi
    info "ardour7-lua $mode: $(grep -c '^ok: ' "$out") checks passed"
}

# ---- 0. VST3: Ardour's scan cache ------------------------------------------
# The scanner (-f: whatever the cache holds) writes one cache file per bundle;
# a session reads these, newer than the plug-in's binary, and nothing else.
if [[ $FORMAT == vst3 ]]; then
    readonly SCANNER=/usr/lib/ardour7/ardour-vst3-scanner
    [[ -x $SCANNER ]] || fail "Ardour's VST3 scanner $SCANNER not found (package ardour)"
    for bundle in "$MONO_VST3" "$STEREO_VST3"; do
        [[ -d $PLUGIN_DIR/$bundle ]] || fail "no VST3 bundle $PLUGIN_DIR/$bundle"
        out=$WORK/scan-$bundle.out rc=0
        before=$(find "$WORK/home/.cache" -name "*.v3i" | wc -l)
        run_isolated env LD_LIBRARY_PATH=/usr/lib/ardour7 "$SCANNER" -f "$PLUGIN_DIR/$bundle" >"$out" 2>&1
        wait "$ARDOUR_PID" || rc=$?
        ARDOUR_PID=
        after=$(find "$WORK/home/.cache" -name "*.v3i" | wc -l)
        if ((rc != 0 || after != before + 1)) || ! grep -q '^\[Info\]: Found Plugin: ' "$out"; then
            echo "---- last lines of ardour-vst3-scanner $bundle ----" >&2
            tail -n 20 "$out" >&2
            fail "Ardour's VST3 scanner did not index $bundle (status $rc, $((after - before)) cache files)"
        fi
    done
    # A cache entry counts only when it is newer than the bundle by Ardour's
    # clock of whole seconds; a bundle linked in the second before the scan
    # (a rebuild straight before the test) would have its entry ignored.
    newest=$(find "$PLUGIN_DIR/$MONO_VST3" "$PLUGIN_DIR/$STEREO_VST3" -printf '%T@\n' | sort -n | tail -n 1)
    stamp=$((${newest%.*} + 1))
    while IFS= read -r entry; do
        (($(stat -c %Y "$entry") > ${newest%.*})) || touch -d "@$stamp" "$entry"
    done < <(find "$WORK/home/.cache" -name "*.v3i")
    info "Ardour's VST3 scanner indexed both bundles"
fi

# ---- 1. create, set, bypass, save -------------------------------------------
ardour create
FILE=$SESSION_DIR/$NAME.ardour
[[ -s $FILE ]] || fail "Ardour saved no session file at $FILE"

# ---- 2. the saved file ---------------------------------------------------------
# saved URI SYMBOL: the value of the plug-in's port SYMBOL in the Processor of
# URI, as the LV2 state's <Port> and as Ardour's <Controllable>, "port ctl".
saved() {
    awk -v uri="$1" -v sym="$2" '
        function attr(name,   m) {
            if (match($0, " " name "=\"[^\"]*\"")) {
                m = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
                return m
            }
            return ""
        }
        /<Processor / && attr("unique-id") == uri { inside = 1; n++; next }
        inside && /<\/Processor>/ { inside = 0 }
        inside && /<Port / && attr("symbol") == sym { port = attr("value") }
        inside && /<Controllable / && attr("symbol") == sym { ctl = attr("value") }
        END { if (n == 1) print (port == "" ? "-" : port), (ctl == "" ? "-" : ctl) }' "$FILE"
}
same_number() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || a == "") exit 1; d = a - b; if (d < 0) d = -d
                                     m = b < 0 ? -b : b; exit !(d <= 1e-6 + 1e-6 * m) }'
}
check_saved() {
    local uri=$1 s sym want got
    shift
    for s in "$@" "enabled/Enabled=0"; do
        sym=${s%%/*}
        want=${s##*=}
        got=$(saved "$uri" "$sym")
        [[ -n $got ]] || fail "the session file has no single processor for <$uri>"
        same_number "${got% *}" "$want" ||
            fail "the session file's LV2 state of <$uri> holds $sym = ${got% *}, set $want"
        same_number "${got#* }" "$want" ||
            fail "the session file's control $sym of <$uri> holds ${got#* }, set $want"
    done
}
# saved_vst3 NAME: the Processor named NAME's Controllables as "Label=value"
# lines, then its state chunk's parameters (DPF's "symbol NUL value NUL"
# pairs) as "symbol=value" lines.
saved_vst3() {
    local chunk
    awk -v name="$1" '
        /<Processor / && index($0, " name=\"" name "\"") { inside = 1; n++; next }
        inside && /<\/Processor>/ { inside = 0 }
        inside && /<Controllable / {
            match($0, / name="[^"]*"/); l = substr($0, RSTART + 7, RLENGTH - 8)
            match($0, / value="[^"]*"/); v = substr($0, RSTART + 8, RLENGTH - 9)
            print l "=" v
        }
        END { if (n != 1) print "processors=" n }' "$FILE"
    chunk=$(awk -v name="$1" '
        /<Processor / && index($0, " name=\"" name "\"") { inside = 1; next }
        inside && /<\/Processor>/ { inside = 0 }
        inside && /<chunk>/ { grab = 1 }
        grab { print }
        grab && /<\/chunk>/ { grab = 0 }' "$FILE" | tr -d ' \n' | sed 's|<chunk>||; s|</chunk>||')
    base64 -d <<<"$chunk" 2>/dev/null | tr '\0' '\n' |
        awk '/^__dpf_parameters_begin__$/ { on = 1; next } /^__dpf_parameters_end__$/ { on = 0 }
             on { if (k == "") k = $0; else { print k "=" $0; k = "" } }'
}
check_saved_vst3() {
    local plugin=$1 lines s sym label want got
    shift
    lines=$(saved_vst3 "$plugin")
    ! grep -q '^processors=' <<<"$lines" || fail "the session file has no single processor '$plugin'"
    for s in "$@" "enabled/Bypass=1"; do
        sym=${s%%/*} label=${s#*/}
        label=${label%=*} want=${s##*=}
        got=$(awk -F= -v k="$label" '$1 == k { print $2; exit }' <<<"$lines")
        same_number "${got:--}" "$want" ||
            fail "the session file's control '$label' of '$plugin' holds '${got}', set $want"
        got=$(awk -F= -v k="$sym" '$1 == k { print $2; exit }' <<<"$lines")
        same_number "${got:--}" "$want" ||
            fail "the state chunk of '$plugin' holds $sym = '${got}', set $want"
    done
}
if [[ $FORMAT == lv2 ]]; then
    check_saved "$MONO_URI" "${MONO_SETTINGS[@]}"
    check_saved "$STEREO_URI" "${STEREO_SETTINGS[@]}"
    info "the session file holds every value set and both enable ports off"
else
    check_saved_vst3 "$MONO_NAME" "${MONO_SETTINGS[@]}"
    check_saved_vst3 "$STEREO_NAME" "${STEREO_SETTINGS[@]}"
    info "the session file holds every value set and both plug-ins bypassed, in Ardour and in their state"
fi

# ---- 3. reload in a fresh process, roll --------------------------------------
ardour reload

info "PASS in $(($(now_ms) - START_MS)) ms"

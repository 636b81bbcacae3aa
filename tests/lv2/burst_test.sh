#!/bin/bash
# What a musician hears when the output gain jumps or is dragged, and when the
# plug-in is switched off and on: burst_meter's figures for both variants at
# 48 and 96 kHz, against the most each may be. The meter first measures a gain
# it knows, so that it cannot pass a click. The same limits hold the VST3
# and CLAP plug-ins, measured by format_burst_meter.
#   burst_test.sh BURST_METER LV2_DIR
#   burst_test.sh FORMAT_BURST_METER PLUGIN_DIR clap|vst3
set -uo pipefail
meter=$1
format=${3:-lv2}
# The argument that names a variant's plug-in to the meter.
case $format in
  lv2) export LV2_PATH=$2; plugin() { echo "urn:orvo:lv2:$1"; } ;;
  clap) plugin() { echo "$2/orvo_$1.clap"; } ;;
  vst3) plugin() { echo "$2/orvo_$1.vst3/Contents/x86_64-linux/orvo_$1.so"; } ;;
  *) echo "burst_test: no format $format"; exit 2 ;;
esac
dir=$2

# The most each event may splash, in dB against the sine's peak at the output
# (burst_meter: the output high-passed at 5 kHz, its peak around the event).
JUMP_MAX=-60     # output_gain 0 -> +12 dB from one block to the next
DRAG_MAX=-80     # output_gain 0 -> +12 dB in 19 steps, one per block of 256
BYPASS_MAX=-60   # switched off and on again, across a 6 dB difference
# How long the jump may take to arrive, 10 % to 90 % of the change, in ms:
# long enough to be clean, short enough to feel immediate.
GLIDE_MIN=5
GLIDE_MAX=25
# The steady distortion under the same measure: below this the figures above
# speak of the events, not of the tone (a -30 dBFS sine is under the default
# threshold).
FLOOR_MAX=-90
# That each event reached the plug-in as a host means it: the sine's level
# after the event over before it is the output gain's move (+12 dB for the
# jump), or the 6 dB the output gain adds lost when bypassed and found again,
# to within half a decibel.
JUMP_CHANGE_MIN=11.5
JUMP_CHANGE_MAX=12.5
BYPASS_CHANGE_MIN=5.5
BYPASS_CHANGE_MAX=6.5

# The meter on a synthetic gain it knows. Plain steps are clicks and must read
# far above every limit: 0 -> +12 dB at once, off and on across 6 dB, and the
# stair of 19 steps of the drag. The same jump as a straight 15 ms ramp is a
# clean fade and must pass the jump's limit; 10-90 % of that ramp is 12 ms.
STEP_MIN=-20
STAIR_MIN=-40
STEP_GLIDE_MAX=1
RAMP_MAX=$JUMP_MAX
RAMP_GLIDE_MIN=11
RAMP_GLIDE_MAX=13

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checks=0
failed=0

# check WHAT FIGURE-FILE NAME OP LIMIT: one figure against one limit (OP is
# <= or >=); a figure the meter did not print fails.
check() {
  local what=$1 file=$2 name=$3 op=$4 limit=$5 value
  value=$(awk -v n="$name" '$1 == n { print $2 }' "$file")
  checks=$((checks + 1))
  if [ -n "$value" ] && awk -v v="$value" -v o="$op" -v l="$limit" \
       'BEGIN { if (v == "nan") exit 1; exit !(o == "<=" ? v + 0 <= l + 0 : v + 0 >= l + 0) }'; then
    printf 'ok   %-12s %-21s %7s  %s %s\n' "$what" "$name" "$value" "$op" "$limit"
  else
    printf 'FAIL %-12s %-21s %7s  not %s %s\n' "$what" "$name" "${value:-missing}" "$op" "$limit"
    failed=$((failed + 1))
  fi
}

# measure WHAT FILE ARGS...: the meter's figures into FILE, or a failure that
# says the meter, not the plug-in's figures, went wrong.
measure() {
  local what=$1 file=$2
  shift 2
  if ! "$meter" "$@" > "$file" 2> "$file.err"; then
    echo "FAIL $what: burst_meter could not measure: $(cat "$file.err")"
    checks=$((checks + 1))
    failed=$((failed + 1))
    return 1
  fi
}

for rate in 48000 96000; do
  what="meter $rate"
  if measure "$what" "$work/self-$rate" --self-test --rate "$rate"; then
    f=$work/self-$rate
    check "$what" "$f" step_jump_burst '>=' "$STEP_MIN"
    check "$what" "$f" step_jump_glide '<=' "$STEP_GLIDE_MAX"
    check "$what" "$f" step_drag_burst '>=' "$STAIR_MIN"
    check "$what" "$f" step_bypass_off_burst '>=' "$STEP_MIN"
    check "$what" "$f" step_bypass_on_burst '>=' "$STEP_MIN"
    check "$what" "$f" ramp_jump_floor '<=' "$FLOOR_MAX"
    check "$what" "$f" ramp_jump_burst '<=' "$RAMP_MAX"
    check "$what" "$f" ramp_jump_glide '>=' "$RAMP_GLIDE_MIN"
    check "$what" "$f" ramp_jump_glide '<=' "$RAMP_GLIDE_MAX"
  fi
done

for variant in mono stereo; do
  for rate in 48000 96000; do
    what="$variant $rate"
    f=$work/$variant-$rate
    common=(--rate "$rate" --level -30 "$(plugin "$variant" "$dir")")
    if measure "$what" "$f.move" --events jump,drag --control output_gain --from 0 --to 12 \
         "${common[@]}"; then
      check "$what" "$f.move" jump_floor '<=' "$FLOOR_MAX"
      check "$what" "$f.move" jump_burst '<=' "$JUMP_MAX"
      check "$what" "$f.move" jump_glide '>=' "$GLIDE_MIN"
      check "$what" "$f.move" jump_glide '<=' "$GLIDE_MAX"
      check "$what" "$f.move" jump_change '>=' "$JUMP_CHANGE_MIN"
      check "$what" "$f.move" jump_change '<=' "$JUMP_CHANGE_MAX"
      check "$what" "$f.move" drag_floor '<=' "$FLOOR_MAX"
      check "$what" "$f.move" drag_burst '<=' "$DRAG_MAX"
    fi
    if measure "$what" "$f.bypass" --events bypass "${common[@]}" output_gain=6; then
      check "$what" "$f.bypass" bypass_off_floor '<=' "$FLOOR_MAX"
      check "$what" "$f.bypass" bypass_off_burst '<=' "$BYPASS_MAX"
      check "$what" "$f.bypass" bypass_on_floor '<=' "$FLOOR_MAX"
      check "$what" "$f.bypass" bypass_on_burst '<=' "$BYPASS_MAX"
      check "$what" "$f.bypass" bypass_off_change '>=' "-$BYPASS_CHANGE_MAX"
      check "$what" "$f.bypass" bypass_off_change '<=' "-$BYPASS_CHANGE_MIN"
      check "$what" "$f.bypass" bypass_on_change '>=' "$BYPASS_CHANGE_MIN"
      check "$what" "$f.bypass" bypass_on_change '<=' "$BYPASS_CHANGE_MAX"
    fi
  done
done

echo "burst_test: $failed of $checks checks failed"
[ "$failed" -eq 0 ]

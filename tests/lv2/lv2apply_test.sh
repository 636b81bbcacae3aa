#!/bin/bash
# Debian's lv2apply renders files through the plug-in, mono and stereo, at
# two rates; with the same controls its output is orvo-render's, bit for bit.
# Bad input samples come out as silence rather than poisoning the rest.
#   lv2apply_test.sh LV2APPLY WAV_TOOL ORVO_RENDER LV2_DIR WORK_DIR [MONO STEREO]
# LV2APPLY is the host of the plug-in's word size. Another format's host with
# lv2apply's command line (tests/dpf/format_apply.cpp, under wine too: then
# LV2APPLY is the whole command, split at spaces) renders its plug-ins MONO
# and STEREO in place of the LV2 ones. Each of the three programs may be a
# command split at spaces (an emulator and the program, for another processor).
set -euo pipefail
read -ra lv2apply <<< "$1"
read -ra wav_tool <<< "$2"
read -ra render <<< "$3"
lv2_dir=$4 work=$5
mono=${6:-urn:orvo:lv2:mono} stereo=${7:-urn:orvo:lv2:stereo}
rm -rf "$work" && mkdir -p "$work" && cd "$work"
export LV2_PATH=$lv2_dir

uri() { [ "$1" = 1 ] && echo "$mono" || echo "$stereo"; }

# The same settings twice over: as the renderer's options and as port values.
# Port values are floats, so every value here is one a float holds exactly.
declare -A options=(
  [defaults]=""
  [busy]="--peak-reduction 65 --ratio 8 --output-gain 3 --detector blend --blend-amount 0.375
          --emphasis 6 --colour 0.25 --hum 60 --hum-level -60 --noise-level -84 --drive 0.5
          --limit-bass"
  [feedback]="--peak-reduction 80 --detector fb --limit-treble --colour -0.5 --bypass"
)
declare -A ports=(
  [defaults]=""
  [busy]="-c peak_reduction 65 -c ratio 8 -c output_gain 3 -c detector 2 -c blend_amount 0.375
          -c emphasis 6 -c colour 0.25 -c hum 2 -c hum_level -60 -c noise_level -84 -c drive 0.5
          -c limit_bass 1"
  [feedback]="-c peak_reduction 80 -c detector 1 -c limit_treble 1 -c colour -0.5 -c enabled 0"
)

failed=0
check() {  # name, input, settings
  local name=$1 input=$2 settings=$3 channels=$4
  # shellcheck disable=SC2086
  "${render[@]}" ${options[$settings]} -o "render-$name.wav" "$input" > "render-$name.log" 2>&1 ||
    { echo "FAIL $name: orvo-render"; cat "render-$name.log"; failed=1; return; }
  # shellcheck disable=SC2086
  "${lv2apply[@]}" ${ports[$settings]} -i "$input" -o "lv2-$name.wav" "$(uri "$channels")" \
    > "lv2-$name.log" 2>&1 || { echo "FAIL $name: lv2apply"; cat "lv2-$name.log"; failed=1; return; }
  if "${wav_tool[@]}" same "render-$name.wav" "lv2-$name.wav"; then
    echo "ok   $name"
  else
    echo "FAIL $name: lv2apply and orvo-render differ"; failed=1
  fi
}

for rate in 44100 96000; do
  for channels in 1 2; do
    "${wav_tool[@]}" make "in-$rate-$channels.wav" "$rate" "$channels" 2
    for settings in defaults busy feedback; do
      check "$rate-$channels-$settings" "in-$rate-$channels.wav" "$settings" "$channels"
    done
  done
done

# NaN and infinities in the middle of the file, in every channel.
for channels in 1 2; do
  "${wav_tool[@]}" make "bad-$channels.wav" 48000 "$channels" 2 BAD
  check "bad-$channels" "bad-$channels.wav" busy "$channels"
  "${wav_tool[@]}" finite "lv2-bad-$channels.wav" 0 || { echo "FAIL bad-$channels: not finite"; failed=1; }
done
exit $failed

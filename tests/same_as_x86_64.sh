#!/usr/bin/env bash
# dsp_aarch64 against dsp_x86_64, scenario by scenario: bit for bit where the
# mathematics library does not enter, and everywhere when the two processes'
# log10 and pow agree on the chain's arguments (on x86-64, glibc's FMA path
# does, its plain one does not); within rounding otherwise.
#   same_as_x86_64.sh WORK X86_64_TREE EMULATOR AARCH64_TREE [X86_ENVIRONMENT]
# X86_ENVIRONMENT (e.g. GLIBC_TUNABLES=...) is given to the x86-64 side only.
set -euo pipefail
work=$1 x86=$2 emulator=$3 arm=$4 environment=${5:-}
mkdir -p "$work"
x86_run() { if [ -n "$environment" ]; then env "$environment" "$@"; else "$@"; fi; }

x86_run "$x86/tools/orvo_libm_paths" --write "$work/libm"
agreement=$("$emulator" "$arm/tools/orvo_libm_paths" --compare "$work/libm")
echo "aarch64 against x86-64${environment:+ with $environment}: $agreement"
exact=
[[ $agreement == "log10 differs in 0 and pow in 0 "* ]] && exact=--exact

x86_run "$x86/tests/scenario_dump" --write "$work/scenarios"
"$emulator" "$arm/tests/scenario_dump" --compare "$work/scenarios" --as dsp_x86_64 \
  --other-processor $exact

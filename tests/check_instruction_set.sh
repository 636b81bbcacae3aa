#!/usr/bin/env bash
# Checks that built code uses the instruction set its deliverable's class
# claims: an object archive of the library's own code, or a whole deliverable.
#   check_instruction_set.sh OBJDUMP sse2|mixed|x87|x86_64|aarch64 FILE...
set -euo pipefail
objdump=$1 class=$2
shift 2
[ $# -gt 0 ] || { echo "usage: $0 OBJDUMP CLASS FILE..."; exit 2; }
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
for file in "$@"; do
# mingw's linker places the constructor and destructor lists, tables of
# addresses, in the code section; disassembled, an address that depends on
# where the image is based reads as any instruction, so they are left out.
"$objdump" -d --no-show-raw-insn "$file" |
  awk '/^[0-9a-f]+ <.*>:$/ { table = ($0 ~ /<(__CTOR_LIST__|__DTOR_LIST__|\.ctors|\.dtors)[^>]*>:$/) }
       !table' >"$listing"

fail() { echo "FAIL $file ($class): $*"; exit 1; }
has() { grep -qE "$1" "$listing"; }
count() { grep -cE "$1" "$listing" || true; }

sse2_double='\s(add|sub|mul|div|min|max|sqrt|comi|ucomi|and|andn|or|xor|mov|movap|movup|unpckl|cvt[a-z0-9]*)(sd|pd)\s+[^#]*%xmm'
sse_single='\s(add|sub|mul|div|comi|ucomi)ss\s'
x87_arith='\sf(add|sub|subr|mul|div|divr)[lsp]?\s|\sf(abs|chs)\s*$'
sse_any='%xmm|mxcsr'
# Beyond the x86-64 baseline: SSE3, SSSE3, SSE4.1/4.2, POPCNT, and every
# VEX-encoded instruction (AVX, AVX2, FMA).
beyond_baseline='\s(addsub|hadd|hsub)p[sd]\s|\s(movddup|movshdup|movsldup|lddqu|fisttp[slq]?)\s|\s(pshufb|palignr|pabs[bwd]|phadd[wd]|phaddsw|phsub[wd]|phsubsw|pmaddubsw|pmulhrsw|psign[bwd])\s|\s(blendv?p[sd]|dpp[sd]|extractps|insertps|pblendw|pblendvb|pextr[bdq]|pinsr[bdq]|pmax(s[bd]|u[wd])|pmin(s[bd]|u[wd])|round[ps][sd]|ptest|pmov[sz]x[a-z]+|pcmpeqq|packusdw|mpsadbw|phminposuw|movntdqa|pmuldq|pmulld)\s|\s(pcmpgtq|crc32[bwlq]?|pcmp[ei]str[im]|popcnt)\s|\sv[a-z0-9]+\s+[^#]*%[xyz]mm'

# 64-bit ARM: double arithmetic in scalar d registers or two-lane vectors;
# every fused multiply-add or -subtract, scalar or vector, would round once
# where the arithmetic rounds twice; SVE and half-precision arithmetic are
# beyond the ARMv8-A baseline.
arm_double='\s(fadd|fsub|fmul|fdiv)\s+(d[0-9]+|v[0-9]+\.2d)'
arm_fused='\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls|fmlal2?|fmlsl2?|bfmlal[bt])\s'
arm_beyond='\sz[0-9]+\.[bhsdq]|\s(fadd|fsub|fmul|fdiv)\s+(h[0-9]+|v[0-9]+\.[48]h)'

case "$class" in
  aarch64)
    has "$arm_double" || fail "no double arithmetic"
    ! has "$arm_fused" || fail "fused multiply-add: $(grep -E "$arm_fused" "$listing" | head -3)"
    ! has "$arm_beyond" || fail "beyond ARMv8-A: $(grep -E "$arm_beyond" "$listing" | head -3)"
    ;;
  sse2)
    has "$sse2_double" || fail "no SSE2 double arithmetic"
    # The only x87 instructions left move the C library's results.
    ! has "$x87_arith" || fail "x87 arithmetic: $(grep -E "$x87_arith" "$listing" | head -3)"
    ;;
  mixed)
    ! has "$sse2_double" || fail "SSE2 double instruction: $(grep -E "$sse2_double" "$listing" | head -3)"
    has "$sse_single" || fail "no SSE single-precision arithmetic"
    has "$x87_arith" || fail "no x87 arithmetic"
    ;;
  x86_64)
    has "$sse2_double" || fail "no SSE2 double arithmetic"
    ! has "$x87_arith" || fail "x87 arithmetic: $(grep -E "$x87_arith" "$listing" | head -3)"
    ! has "$beyond_baseline" || fail "beyond the x86-64 baseline: $(grep -E "$beyond_baseline" "$listing" | head -3)"
    ;;
  x87)
    ! has "$sse_any" || fail "SSE instruction or MXCSR access: $(grep -E "$sse_any" "$listing" | head -3)"
    ! has '\sfxsave' || fail "FXSAVE"
    has "$x87_arith" || fail "no x87 arithmetic"
    ;;
  *) fail "unknown class" ;;
esac
if [ "$class" = aarch64 ]; then
  echo "ok $file: $class ($(count "$arm_double") double arithmetic instructions, no fused ones)"
  continue
fi
echo "ok $file: $class ($(count "$sse2_double") SSE2 double, $(count "$sse_single") SSE single, $(count "$x87_arith") x87 arithmetic instructions)"
done

#!/usr/bin/env bash
# Checks that built code uses the instruction set its deliverable's class
# claims: an object archive of the library's own code, or a whole deliverable.
#   check_instruction_set.sh OBJDUMP sse2|mixed|x87 FILE...
set -euo pipefail
objdump=$1 class=$2
shift 2
[ $# -gt 0 ] || { echo "usage: $0 OBJDUMP CLASS FILE..."; exit 2; }
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
for file in "$@"; do
"$objdump" -d --no-show-raw-insn "$file" >"$listing"

fail() { echo "FAIL $file ($class): $*"; exit 1; }
has() { grep -qE "$1" "$listing"; }
count() { grep -cE "$1" "$listing" || true; }

sse2_double='\s(add|sub|mul|div|min|max|sqrt|comi|ucomi|and|andn|or|xor|mov|movap|movup|unpckl|cvt[a-z0-9]*)(sd|pd)\s+[^#]*%xmm'
sse_single='\s(add|sub|mul|div|comi|ucomi)ss\s'
x87_arith='\sf(add|sub|subr|mul|div|divr)[lsp]?\s'
sse_any='%xmm|mxcsr'

case "$class" in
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
  x87)
    ! has "$sse_any" || fail "SSE instruction or MXCSR access: $(grep -E "$sse_any" "$listing" | head -3)"
    ! has '\sfxsave' || fail "FXSAVE"
    has "$x87_arith" || fail "no x87 arithmetic"
    ;;
  *) fail "unknown class" ;;
esac
echo "ok $file: $class ($(count "$sse2_double") SSE2 double, $(count "$sse_single") SSE single, $(count "$x87_arith") x87 arithmetic instructions)"
done

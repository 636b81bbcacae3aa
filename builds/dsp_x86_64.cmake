# x86-64 processors, for 64-bit hosts: the reference arithmetic (SSE2 doubles,
# SSE floats) with the baseline instruction set every x86-64 processor has, no
# SSE3 and up, no AVX, no FMA. Scheduled like dsp_pentium4.
#
# gcc 12's basic-block vectorizer is off: in 64-bit code it packs the two
# stereo lanes' float-typed steps into two-float vectors, and the stereo
# results then differ from two channels computed apart, and from the
# reference arithmetic, by one unit in the last place (found by the frame
# unit test and the conformance test; clang's vectorizer keeps them equal).
set(ORVO_ARCH_FLAGS -march=x86-64 -mtune=generic -mno-sse3 -mno-avx -mno-fma -mfpmath=sse
    -fschedule-insns -fsched-pressure -fno-tree-slp-vectorize)
set(ORVO_SETTINGS ORVO_ARITHMETIC=1 ORVO_GUARD=1 ORVO_DAZ_PROBE=1 ORVO_EPSILON=1)

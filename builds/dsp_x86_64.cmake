# x86-64 processors, for 64-bit hosts: the reference arithmetic (SSE2 doubles,
# SSE floats) with the baseline instruction set every x86-64 processor has, no
# SSE3 and up, no AVX, no FMA. Scheduled like dsp_pentium4.
#
# gcc 12's basic-block vectorizer is off, which is code generation only: with
# it the mono plain chain takes 2 to 4% more time at blocks of 32 frames and
# more, while saturation and blocks of 1 take up to 6% less (measured side by
# side, natively and under wine). When it packs the two stereo lanes' soft
# clipper into two-float vectors, gcc 12 would drop the roundings to single;
# RoundedToFloat (builds/arithmetic.h) keeps them under any vectoriser.
set(ORVO_ARCH_FLAGS -march=x86-64 -mtune=generic -mno-sse3 -mno-avx -mno-fma -mfpmath=sse
    -fschedule-insns -fsched-pressure -fno-tree-slp-vectorize)
set(ORVO_SETTINGS ORVO_ARITHMETIC=1 ORVO_GUARD=1 ORVO_DAZ_PROBE=1 ORVO_EPSILON=1)

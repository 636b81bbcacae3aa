# Processors with SSE2: SSE2 doubles, SSE floats; the reference arithmetic.
# The instruction set is the oldest such processor's; the scheduling is
# today's, generic rather than one vendor's, which also keeps the compiler from
# conversions and copies that wait on a register's stale upper half. The code
# is also scheduled before registers are given out, with an eye on how few
# there are, which lets more of a frame's independent work start early.
set(ORVO_ARCH_FLAGS -march=pentium4 -mtune=generic -msse2 -mfpmath=sse
    -fschedule-insns -fsched-pressure)
set(ORVO_SETTINGS ORVO_ARITHMETIC=1 ORVO_GUARD=1 ORVO_DAZ_PROBE=1 ORVO_EPSILON=1)

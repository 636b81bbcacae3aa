# Processors with SSE2 and denormals-are-zero: the reference arithmetic without
# the offset, both mode bits always set and only those two restored; scheduled
# like dsp_pentium4.
set(ORVO_ARCH_FLAGS -march=pentium4 -mtune=generic -msse2 -mfpmath=sse
    -fschedule-insns -fsched-pressure)
set(ORVO_SETTINGS ORVO_ARITHMETIC=1 ORVO_GUARD=2 ORVO_DAZ_PROBE=0 ORVO_EPSILON=0)

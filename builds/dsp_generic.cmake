# Any processor with an x87 unit, the oldest included, scheduled for today's;
# never touches MXCSR.
# Computes what dsp_athlon computes under the same x87 control word.
set(ORVO_ARCH_FLAGS -march=pentium -mtune=generic -mno-mmx -mno-sse -mfpmath=387)
set(ORVO_SETTINGS ORVO_ARITHMETIC=3 ORVO_GUARD=0 ORVO_DAZ_PROBE=0 ORVO_EPSILON=1)

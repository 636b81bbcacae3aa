# Processors with an x87 unit and its conditional moves (the Pentium Pro and
# later), scheduled for today's; never touches MXCSR.
set(ORVO_ARCH_FLAGS -march=athlon -mtune=generic -mno-3dnow -mno-mmx -mno-sse -mfpmath=387)
set(ORVO_SETTINGS ORVO_ARITHMETIC=3 ORVO_GUARD=0 ORVO_DAZ_PROBE=0 ORVO_EPSILON=1)

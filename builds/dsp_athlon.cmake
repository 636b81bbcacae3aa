# Any processor with an x87 unit (here with the conditional moves of later
# ones), scheduled for today's; never touches MXCSR.
set(ORVO_ARCH_FLAGS -march=athlon -mtune=generic -mno-3dnow -mno-mmx -mno-sse -mfpmath=387)
set(ORVO_SETTINGS ORVO_ARITHMETIC=3 ORVO_GUARD=0 ORVO_DAZ_PROBE=0 ORVO_EPSILON=1)

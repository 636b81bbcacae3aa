# Any processor with an x87 unit (here tuned for the conditional moves of
# later ones); never touches MXCSR.
set(ORVO_ARCH_FLAGS -march=athlon -mno-3dnow -mno-mmx -mno-sse -mfpmath=387)
set(ORVO_SETTINGS ORVO_ARITHMETIC=3 ORVO_GUARD=0 ORVO_DAZ_PROBE=0 ORVO_EPSILON=1)

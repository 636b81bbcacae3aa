# Processors with SSE but not SSE2, and the x87 conditional moves: floats in
# SSE, doubles on the x87 unit; flush-to-zero only.
set(ORVO_ARCH_FLAGS -march=athlon-xp -mno-3dnow -mno-mmx -msse -mno-sse2 -mfpmath=sse)
set(ORVO_SETTINGS ORVO_ARITHMETIC=2 ORVO_GUARD=1 ORVO_DAZ_PROBE=0 ORVO_EPSILON=1)

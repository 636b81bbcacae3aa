# 64-bit ARM processors, for aarch64 hosts: the reference arithmetic (IEEE
# doubles and floats) with the baseline ARMv8-A instruction set, linked stereo
# in two NEON lanes. Fused multiply-add never forms (-ffp-contract=off, with
# the arithmetic flags); ARM's flush-to-zero decides on the unrounded result
# (builds/definition.h).
set(ORVO_ARCH_FLAGS -march=armv8-a -mtune=generic)
set(ORVO_SETTINGS ORVO_ARITHMETIC=1 ORVO_GUARD=1 ORVO_DAZ_PROBE=0 ORVO_EPSILON=1)

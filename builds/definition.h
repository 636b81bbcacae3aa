// What a deliverable computes: the switches that decide its bits.
//
// Everything here defines values. Change one and a deliverable's output
// changes, in the last bit or more (the conformance tests say so); the knobs
// that only shape the code the compiler emits for the same values are in
// builds/config.h. The values these switches give the stages, the types and
// rounding points, are in builds/arithmetic.h.
//
// Each deliverable compiles the same sources with one of the settings files in
// this folder (builds/<name>.cmake), which defines:
//   ORVO_ARITHMETIC  1: IEEE (each double value one double operation, each
//                       float value one single operation: SSE2 and SSE on
//                       x86, the floating-point unit on ARM)
//                    2: mixed (double values on the x87 unit, float values in SSE)
//                    3: x87 (everything on the x87 unit, no rounding to single)
//   ORVO_GUARD       0: none, 1: whole-register guard, 2: two-bit guard
//                    (on ARM the whole registers are FPCR and FPSR)
//   ORVO_DAZ_PROBE   1: probe denormals-are-zero support at load
//   ORVO_EPSILON     1: add the anti-denormal offset
// The guard and the probe decide the floating-point mode the arithmetic runs
// in during a call (flush-to-zero, denormals-are-zero), so they decide values
// as much as the arithmetic does (abi/fp_mode_guard.h). The processor decides
// one more thing: x86 flushes a tiny result after rounding it, ARM before
// (on the unrounded result), so an IEEE deliverable for ARM is the reference
// arithmetic with ARM's rule.
#pragma once

#if !defined(ORVO_ARITHMETIC) || !defined(ORVO_GUARD) || !defined(ORVO_DAZ_PROBE) || \
    !defined(ORVO_EPSILON)
#error "compile with one deliverable's settings (see builds/)"
#endif

#define ORVO_ARITH_IEEE 1
#define ORVO_ARITH_MIXED 2
#define ORVO_ARITH_X87 3

#define ORVO_GUARD_NONE 0
#define ORVO_GUARD_WHOLE_REGISTER 1
#define ORVO_GUARD_TWO_BIT 2

namespace orvo {

// The x87 builds form a few sums in the order their unit evaluates them
// rather than the SSE2 grouping; this changes rounding only, and the sign of a
// zero.
constexpr bool kX87Grouping = ORVO_ARITHMETIC == ORVO_ARITH_X87;

// (0 - slope) is formed as a negation wherever double values live on the x87.
constexpr bool kNegateSlope = ORVO_ARITHMETIC != ORVO_ARITH_IEEE;

// The anti-denormal offset enters (PlusEpsilon, builds/arithmetic.h).
constexpr bool kAddEpsilon = ORVO_EPSILON != 0;

}  // namespace orvo

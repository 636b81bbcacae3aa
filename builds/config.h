// What sets the five deliverables apart, as the code sees it.
//
// Each deliverable compiles the same sources with one of the settings files in
// this folder (builds/<name>.cmake), which defines:
//   ORVO_ARITHMETIC  1: SSE2 (double values in SSE2, float values in SSE)
//                    2: mixed (double values on the x87 unit, float values in SSE)
//                    3: x87 (everything on the x87 unit, no rounding to single)
//   ORVO_GUARD       0: none, 1: whole-register guard, 2: two-bit guard
//   ORVO_DAZ_PROBE   1: probe denormals-are-zero support at load
//   ORVO_EPSILON     1: add the anti-denormal offset
//
// The arithmetic these settings imply is in builds/arithmetic.h, the
// two-lane type of the SSE2 builds in builds/lanes.h.
#pragma once

#if !defined(ORVO_ARITHMETIC) || !defined(ORVO_GUARD) || !defined(ORVO_DAZ_PROBE) || \
    !defined(ORVO_EPSILON)
#error "compile with one deliverable's settings (see builds/)"
#endif

#define ORVO_ARITH_SSE2 1
#define ORVO_ARITH_MIXED 2
#define ORVO_ARITH_X87 3

#define ORVO_GUARD_NONE 0
#define ORVO_GUARD_WHOLE_REGISTER 1
#define ORVO_GUARD_TWO_BIT 2

// Only the SSE2 builds have registers that hold two doubles: there, linked
// stereo carries both channels in the two lanes of one register.
#define ORVO_LANES (ORVO_ARITHMETIC == ORVO_ARITH_SSE2)

// Stages and primitives are separate functions in the source and one loop in
// the binary: every one of them is inlined into the frame loop, which keeps
// the per-frame values in registers across stage boundaries.
#define ORVO_INLINE inline __attribute__((always_inline))

// A function whose body calls the mathematics library: inline where double
// values live in SSE2 registers, out of line where they live on the x87 unit,
// whose registers a call takes, so that the loop around it keeps its values
// in registers on the paths that make no call (code generation only).
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
#define ORVO_INLINE_BESIDE_CALLS ORVO_INLINE
#else
#define ORVO_INLINE_BESIDE_CALLS [[gnu::noinline]]
#endif

namespace orvo {

// The x87 builds form a few sums in the order their unit evaluates them
// rather than the SSE2 grouping; this changes rounding only, and the sign of a
// zero.
constexpr bool kX87Grouping = ORVO_ARITHMETIC == ORVO_ARITH_X87;

// (0 - slope) is formed as a negation wherever double values live on the x87.
constexpr bool kNegateSlope = ORVO_ARITHMETIC != ORVO_ARITH_SSE2;

constexpr bool kAddEpsilon = ORVO_EPSILON != 0;

// Long blocks read the lookup tables from a copy prepared for the call where
// double values are doubles. On the x87 unit the copy's values are 80-bit,
// and loading those costs more than the conversions they save (measured;
// code generation only).
constexpr bool kPrepareTables = ORVO_ARITHMETIC == ORVO_ARITH_SSE2;

// The overlapped frame loop runs the steps at both ends of a call, where some
// stages have no frame yet, apart from the steps between, which then test
// nothing. On the x87 unit the loop keeps one body with a test per stage:
// without those tests between its stages the x87 builds run far slower
// (measured; code generation only).
constexpr bool kLoopEndsApart = ORVO_ARITHMETIC == ORVO_ARITH_SSE2;

}  // namespace orvo

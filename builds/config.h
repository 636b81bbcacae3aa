// How the code for a deliverable's values is generated: knobs that change the
// instructions the compiler emits, never a value.
//
// Change one and a deliverable runs faster or slower, with the same bits (the
// conformance tests hold every deliverable to them either way; measure the
// time with bench/report.sh). What decides the values is in
// builds/definition.h, which these knobs are derived from; the arithmetic the
// stages are written in is in builds/arithmetic.h, the two-lane type of the
// IEEE builds in builds/lanes.h.
#pragma once

#include "builds/definition.h"

// The instructions the IEEE builds name for their code (intrinsics and asm
// statements): SSE2 on x86, NEON on ARM. Each such place has the plain form
// beside it that computes the same values.
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE && defined(__SSE2__)
#define ORVO_SSE2_CODE 1
#else
#define ORVO_SSE2_CODE 0
#endif
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE && defined(__ARM_NEON)
#define ORVO_NEON_CODE 1
#else
#define ORVO_NEON_CODE 0
#endif

// Only the IEEE builds have registers that hold two doubles (SSE2's and
// NEON's): there, linked stereo carries both channels in the two lanes of one
// register. Each lane goes through exactly the scalar operations
// (builds/lanes.h).
#define ORVO_LANES (ORVO_SSE2_CODE || ORVO_NEON_CODE)

// Stages and primitives are separate functions in the source and one loop in
// the binary: every one of them is inlined into the frame loop, which keeps
// the per-frame values in registers across stage boundaries.
#define ORVO_INLINE inline __attribute__((always_inline))

// A function whose body calls the mathematics library: inline where double
// values live in SSE2 or NEON registers, out of line where they live on the x87 unit,
// whose registers a call takes, so that the loop around it keeps its values
// in registers on the paths that make no call.
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE
#define ORVO_INLINE_BESIDE_CALLS ORVO_INLINE
#else
#define ORVO_INLINE_BESIDE_CALLS [[gnu::noinline]]
#endif

// The loop of each lag set (RunFrames): inline where the IEEE builds call it,
// together with what its frames read held for the call, so that a call of one
// frame keeps its arguments in registers. Out of line in the x87 builds, the
// held copy behind a reference: inline beside the copy, gcc can tell that the
// loop never writes it and takes the held words out of the loop, widened to
// 80 bits, and with no x87 register free for them every frame reloads them as
// 80-bit values where it would read the floats. Their short calls are slower
// with the loop inline too (all measured: bench/README.md).
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE
#define ORVO_LOOP_OF_A_LAG_SET ORVO_INLINE
#else
#define ORVO_LOOP_OF_A_LAG_SET [[gnu::noinline]]
#endif

namespace orvo {

// Long blocks read the lookup tables from a copy prepared for the call where
// double values are doubles. On the x87 unit the copy's values are 80-bit,
// and loading those costs more than the conversions they save (measured).
constexpr bool kPrepareTables = ORVO_ARITHMETIC == ORVO_ARITH_IEEE;

// The overlapped frame loop runs the steps at both ends of a call, where some
// stages have no frame yet, apart from the steps between, which then test
// nothing. On the x87 unit the loop keeps one body with a test per stage:
// without those tests between its stages the x87 builds run far slower
// (measured).
constexpr bool kLoopEndsApart = ORVO_ARITHMETIC == ORVO_ARITH_IEEE;

}  // namespace orvo

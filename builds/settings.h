// What sets the five deliverables apart, turned from the build's definitions
// into types and constants that the stages are written against.
//
// Each deliverable compiles the same sources with one of the settings files in
// this folder, which defines:
//   ORVO_ARITHMETIC  1: SSE2 (double values in SSE2, float values in SSE)
//                    2: mixed (double values on the x87 unit, float values in SSE)
//                    3: x87 (everything on the x87 unit, no rounding to single)
//   ORVO_GUARD       0: none, 1: whole-register guard, 2: two-bit guard
//   ORVO_DAZ_PROBE   1: probe denormals-are-zero support at load
//   ORVO_EPSILON     1: add the anti-denormal offset
#pragma once

#if ORVO_ARITHMETIC == 1
#include <emmintrin.h>
#endif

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

// Stages and primitives are separate functions in the source and one loop in
// the binary: every one of them is inlined into the frame loop, which keeps
// the per-frame values in registers across stage boundaries.
#define ORVO_INLINE inline __attribute__((always_inline))

namespace orvo {

// Real carries every double-typed intermediate value, Single every float-typed
// one. Rounding to a declared type happens only where a value is converted to
// double or float explicitly: a stored memory, a stored field, a result that
// leaves a primitive through a pointer. On the x87 unit that is a store to
// memory; everything in between stays at the precision the thread's x87
// control word selects, because long double operations are single x87
// operations with nothing rounded behind our back.
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
using Real = double;
using Single = float;
#elif ORVO_ARITHMETIC == ORVO_ARITH_MIXED
using Real = long double;
using Single = float;
#elif ORVO_ARITHMETIC == ORVO_ARITH_X87
using Real = long double;
using Single = long double;
#else
#error "unknown ORVO_ARITHMETIC"
#endif

// The x87 builds form a few sums in the order their unit evaluates them
// rather than the SSE2 grouping; this changes rounding only, and the sign of a
// zero.
constexpr bool kX87Grouping = ORVO_ARITHMETIC == ORVO_ARITH_X87;
// (0 - slope) is formed as a negation wherever double values live on the x87.
constexpr bool kNegateSlope = ORVO_ARITHMETIC != ORVO_ARITH_SSE2;

constexpr bool kAddEpsilon = ORVO_EPSILON != 0;

// Pairs of values that undergo the same operations are held in the two halves
// of one SSE2 register: both channels' own work in linked stereo, and pairs
// such as the cell's two smoothers. Each half performs exactly the operations
// of the scalar chain, so every result is the one a scalar computation gives.
// The same builds widen the cell's tables once per call rather than per frame.
// Only the SSE2 builds have such registers; the others keep the scalar code.
#define ORVO_LANES (ORVO_ARITHMETIC == ORVO_ARITH_SSE2)

// The single-precision value nearest 1e-30, widened: it keeps the recursive
// memories away from subnormal numbers on silent input.
constexpr double kEpsilon = static_cast<double>(1e-30f);
static_assert(kEpsilon == 1.0000000031710769e-30);

// x + epsilon where the build adds the offset; x itself (not x + 0, which would
// turn -0 into +0) where it does not.
ORVO_INLINE Real PlusEpsilon(Real x) {
  if constexpr (kAddEpsilon) {
    return x + Real(kEpsilon);
  } else {
    return x;
  }
}

// A float in memory (a field of a block, a table entry) widened to Real. The
// SSE2 builds convert straight from memory in one instruction, which the
// compiler, tuned for today's processors, would split into a load and a
// conversion.
ORVO_INLINE Real Widened(const float& f) {
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
  double d;
  asm("cvtss2sd %1, %0" : "=x"(d) : "m"(f));
  return d;
#else
  return Real(f);
#endif
}

// A coefficient as the arithmetic takes it: a double widened to Real, or one
// already spread over both lanes.
ORVO_INLINE Real AsReal(double c) { return Real(c); }

/// A per-call coefficient in the form C the stages read it in: a double, or
/// (Lanes) the same value in both lanes.
template <class C>
ORVO_INLINE C Splat(double x) {
  return x;
}

#if ORVO_LANES
// One double per channel: lane 0 is channel 0, lane 1 channel 1. Arithmetic on
// it is element-wise IEEE double arithmetic, and a double operand is taken
// for both lanes.
typedef double Lanes __attribute__((vector_size(16)));

template <>
ORVO_INLINE Lanes Splat<Lanes>(double x) {
  return Lanes{x, x};
}

ORVO_INLINE Lanes AsReal(Lanes c) { return c; }

/// x where a > b, y otherwise (an unordered comparison included), for both
/// lanes together, without a branch.
ORVO_INLINE Lanes WhereGreater(Real a, Real b, Lanes x, Lanes y) {
  const __m128d greater = _mm_cmplt_sd(_mm_set_sd(b), _mm_set_sd(a));
  const __m128d mask = _mm_unpacklo_pd(greater, greater);
  return Lanes(_mm_or_pd(_mm_and_pd(mask, __m128d(x)), _mm_andnot_pd(mask, __m128d(y))));
}

ORVO_INLINE Lanes PlusEpsilon(Lanes x) {
  if constexpr (kAddEpsilon) {
    return x + kEpsilon;
  } else {
    return x;
  }
}

/// Two neighbouring floats in memory, each widened to its lane.
ORVO_INLINE Lanes WidenedPair(const float* p) {
  return Lanes(_mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p))));
}

/// The magnitudes of the two floats in the low half of x.
ORVO_INLINE __m128 SingleMagnitudes(__m128 x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }

/// The second of the floats in the low half of x.
ORVO_INLINE float SecondSingle(__m128 x) {
  return _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
}
#endif

// a < b ? a : b, and a > b ? a : b: when the test fails, a NaN or an equal
// value included, the result is b. These are exactly the SSE2 minimum and
// maximum, which the compiler will not pick on its own for such a select; the
// instruction is named directly, as the intrinsics would first clear the upper
// half of both operands.
ORVO_INLINE Real LessOf(Real a, Real b) {
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
  asm("minsd %1, %0" : "+x"(a) : "xm"(b));
  return a;
#else
  return a < b ? a : b;
#endif
}

ORVO_INLINE Real GreaterOf(Real a, Real b) {
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
  asm("maxsd %1, %0" : "+x"(a) : "xm"(b));
  return a;
#else
  return a > b ? a : b;
#endif
}

}  // namespace orvo

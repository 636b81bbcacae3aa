// The arithmetic vocabulary the stages are written in: the two value types,
// the points where a value is rounded to a declared type, the anti-denormal
// offset, and the comparisons that pick one of two values.
//
// Every function here either defines a value (its doc comment says which) or
// only shapes the code the compiler emits for a value defined elsewhere
// (marked "code generation only"); frame/README.md says why that matters.
#pragma once

#include "builds/config.h"

#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
#include <emmintrin.h>
#endif

namespace orvo {

// Real carries every double-typed intermediate value, Single every float-typed
// one. On the x87 unit both are long double: every operation is one x87
// operation at the precision the thread's control word selects, and nothing
// is rounded behind our back, not even when the compiler spills a value.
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

// --- Rounding points -------------------------------------------------------
// A value is rounded to a declared type only through one of these. Grep for
// them to find every rounding the results depend on.

/// A double-typed value as stored: a filter memory, a cell component, a
/// result a primitive hands back through a pointer. Rounds an x87 value to
/// double; nothing to do in the SSE2 builds.
ORVO_INLINE double RoundToDouble(Real x) { return static_cast<double>(x); }

/// A float-typed intermediate value (the noisy input sample, the clipper's
/// divisors and quotients): rounded to single where the build rounds such
/// values, kept at x87 precision in the x87 builds.
ORVO_INLINE Single RoundToSingle(Real x) { return static_cast<Single>(x); }

/// A value stored into a float field or an output sample: always rounded
/// to single (a float-typed value of the SSE builds already is).
template <class T>
ORVO_INLINE void StoreSingle(float& field, T x) {
  field = static_cast<float>(x);
}

/// A float in memory (a field of a block, a table entry, a sample) widened
/// to Real, which is exact. In the SSE2 builds the conversion reads memory
/// directly after clearing its destination (code generation only: a bare
/// conversion would wait for whatever last wrote that register).
ORVO_INLINE Real Widened(const float& f) {
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
  double d;
  asm("xorps %0, %0\n\tcvtss2sd %1, %0" : "=x"(d) : "m"(f));
  return d;
#else
  return Real(f);
#endif
}

// --- The anti-denormal offset --------------------------------------------

// The single-precision value nearest 1e-30, widened: it keeps the recursive
// memories away from subnormal numbers on silent input.
constexpr double kEpsilon = static_cast<double>(1e-30f);
static_assert(kEpsilon == 1.0000000031710769e-30);

/// x + epsilon where the build adds the offset; x itself (not x + 0, which
/// would turn -0 into +0) where it does not. V is Real or Lanes.
template <class V>
ORVO_INLINE V PlusEpsilon(V x) {
  if constexpr (kAddEpsilon) {
    return x + Real(kEpsilon);
  } else {
    return x;
  }
}

// --- Picking one of two values ---------------------------------------------

/// a < b ? a : b, and a > b ? a : b: when the test fails, a NaN or an equal
/// value included, the result is b. These are exactly the SSE2 minimum and
/// maximum, which the compiler will not pick on its own for such a select;
/// the instruction is named directly (code generation only), as the
/// intrinsics would first clear the upper half of both operands.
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

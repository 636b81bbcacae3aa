// The arithmetic vocabulary the stages are written in: the two value types,
// how a value becomes a Real, the points where a value is rounded to a
// declared type, the anti-denormal offset, and the comparisons that pick one
// of two values.
//
// Every function here either defines a value (its doc comment says which) or
// only shapes the code the compiler emits for a value defined elsewhere
// (marked "code generation only"); frame/README.md says why that matters.
// Which arithmetic a deliverable has is decided by the switches of
// builds/definition.h.
#pragma once

#include <type_traits>

#include "builds/config.h"
#include "builds/definition.h"

#if ORVO_SSE2_CODE
#include <emmintrin.h>
#endif
#if ORVO_NEON_CODE
#include <arm_neon.h>
#endif

namespace orvo {

// Real carries every double-typed intermediate value, Single every float-typed
// one. On the x87 unit both are long double: every operation is one x87
// operation at the precision the thread's control word selects, and nothing
// is rounded behind our back, not even when the compiler spills a value.
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE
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

/// x rounded to single: every rounding point below is made of it.
///
/// A conversion from double to float and straight back is a pair that gcc 12
/// deletes once a vectoriser has packed two of them into vectors of as many
/// floats as doubles: folding two conversions in a row, it compares a vector
/// type's lane count where it means the element's width, so two doubles to
/// two floats and back look like no conversion at all. Two-float vectors
/// exist in 64-bit code only (x86-64 and ARM), and there the empty statement
/// (no instruction) hands the compiler a float it cannot see through, so that
/// the pair never meets, whatever is vectorised around it. The 32-bit SSE2
/// builds have no such vectors (four floats and two doubles convert through
/// other operations, which the fold leaves alone); there the statement would
/// protect nothing and only reshuffles registers, which costs time in some
/// configurations (measured: bench/README.md). The RoundingPoints unit test
/// checks every deliverable's rounding with two channels side by side. Values
/// on the x87 unit are never packed, and a float needs no conversion.
template <class T>
ORVO_INLINE float RoundedToFloat(T x) {
  float f = static_cast<float>(x);
  if constexpr (std::is_same_v<T, double>) {
#if ORVO_SSE2_CODE && defined(__x86_64__)
    asm("" : "+x"(f));
#elif ORVO_NEON_CODE
    asm("" : "+w"(f));
#endif
  }
  return f;
}

/// A float-typed intermediate value (the noisy input sample, the clipper's
/// divisors and quotients): rounded to single where the build rounds such
/// values, kept at x87 precision in the x87 builds.
ORVO_INLINE Single RoundToSingle(Real x) {
  if constexpr (std::is_same_v<Single, float>) {
    return RoundedToFloat(x);
  } else {
    return x;
  }
}

/// A value stored into a float field or an output sample: always rounded
/// to single (a float-typed value of the SSE builds already is).
template <class T>
ORVO_INLINE void StoreSingle(float& field, T x) {
  field = RoundedToFloat(x);
}

// --- Making a Real ---------------------------------------------------------
// Every widening into double arithmetic is exact, so these two differ only in
// where the value comes from, which matters to the code: Widened reads a word
// straight out of memory and must be given the word itself (a value in a
// register would be stored to the stack for it first); AsReal takes a value
// wherever the compiler holds it.

/// A value taken into double arithmetic: a double coefficient, a float-typed
/// intermediate value (Single; already a Real in the x87 builds), a float the
/// frame loop carries in a register. Exact. builds/lanes.h gives the same for
/// both lanes of Lanes and SingleLanes.
template <class T>
  requires std::is_floating_point_v<T> && (sizeof(T) <= sizeof(Real))
ORVO_INLINE Real AsReal(T x) {
  return Real(x);
}

/// A word in memory (a field of a block, a table entry) widened to Real, which
/// is exact. In the SSE2 builds a float is converted straight from memory
/// after clearing the destination (code generation only: a bare conversion
/// would wait for whatever last wrote that register; ARM's conversions write
/// the whole register). A double word (a block's
/// scalar held for a call) is a plain load.
ORVO_INLINE Real Widened(const float& f) {
#if ORVO_SSE2_CODE
  double d;
  asm("xorps %0, %0\n\tcvtss2sd %1, %0" : "=x"(d) : "m"(f));
  return d;
#else
  return Real(f);
#endif
}
ORVO_INLINE Real Widened(const double& word) { return Real(word); }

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
/// intrinsics would first clear the upper half of both operands. ARM's
/// minimum and maximum treat a NaN and signed zeros otherwise, so there the
/// select stays a compare and a conditional select.
ORVO_INLINE Real LessOf(Real a, Real b) {
#if ORVO_SSE2_CODE
  asm("minsd %1, %0" : "+x"(a) : "xm"(b));
  return a;
#else
  return a < b ? a : b;
#endif
}

ORVO_INLINE Real GreaterOf(Real a, Real b) {
#if ORVO_SSE2_CODE
  asm("maxsd %1, %0" : "+x"(a) : "xm"(b));
  return a;
#else
  return a > b ? a : b;
#endif
}

}  // namespace orvo

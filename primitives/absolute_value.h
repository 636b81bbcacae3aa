#pragma once

#include "builds/lanes.h"

namespace orvo {

/// |x| by clearing the sign bit, so -0 gives +0 and a NaN stays a NaN; for a
/// double-typed value, a float-typed one, or each lane of two.
///
/// The compiler's own operation, not the C library's: 32-bit mingw's
/// <math.h> defines fabs as a volatile x87 instruction, which would carry an
/// SSE2 value out through memory and back and hold up the code around it
/// (code generation only).
ORVO_INLINE double AbsoluteValue(double x) { return __builtin_fabs(x); }
ORVO_INLINE float AbsoluteValue(float x) { return __builtin_fabsf(x); }
ORVO_INLINE long double AbsoluteValue(long double x) { return __builtin_fabsl(x); }

#if ORVO_LANES
ORVO_INLINE Lanes AbsoluteValue(Lanes x) {
  return Lanes(_mm_andnot_pd(_mm_set1_pd(-0.0), __m128d(x)));
}
ORVO_INLINE SingleLanes AbsoluteValue(SingleLanes x) {
  return {_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v)};
}
#endif

}  // namespace orvo

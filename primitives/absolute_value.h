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
ORVO_INLINE Lanes AbsoluteValue(Lanes x) { return SignCleared(x); }
ORVO_INLINE SingleLanes AbsoluteValue(SingleLanes x) { return SignCleared(x); }
#endif

}  // namespace orvo

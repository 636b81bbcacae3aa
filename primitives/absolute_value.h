#pragma once

#include <cmath>

#include "builds/lanes.h"

namespace orvo {

/// |x| by clearing the sign bit, so -0 gives +0 and a NaN stays a NaN; for a
/// double-typed value, a float-typed one, or each lane of two.
ORVO_INLINE Real AbsoluteValue(Real x) { return std::fabs(x); }

#if ORVO_ARITHMETIC != ORVO_ARITH_X87
ORVO_INLINE Single AbsoluteValue(Single x) { return std::fabs(x); }
#endif

#if ORVO_LANES
ORVO_INLINE Lanes AbsoluteValue(Lanes x) {
  return Lanes(_mm_andnot_pd(_mm_set1_pd(-0.0), __m128d(x)));
}

ORVO_INLINE SingleLanes AbsoluteValue(SingleLanes x) {
  return {_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v)};
}
#endif

}  // namespace orvo

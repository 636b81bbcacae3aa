#pragma once

#include <cmath>

#include "builds/settings.h"

namespace orvo {

/// |x| by clearing the sign bit, so -0 gives +0 and a NaN stays a NaN.
ORVO_INLINE Real AbsoluteValue(Real x) { return std::fabs(x); }

#if ORVO_LANES
/// |x| of each lane, by clearing its sign bit.
ORVO_INLINE Lanes AbsoluteValue(Lanes x) {
  return Lanes(_mm_andnot_pd(_mm_set1_pd(-0.0), __m128d(x)));
}
#endif

}  // namespace orvo

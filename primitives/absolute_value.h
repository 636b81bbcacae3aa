#pragma once

#include <cmath>

#include "builds/settings.h"

namespace orvo {

/// |x| by clearing the sign bit, so -0 gives +0 and a NaN stays a NaN.
ORVO_INLINE Real AbsoluteValue(Real x) { return std::fabs(x); }

}  // namespace orvo

#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// The share of the cell target carried by cellMajor; cellMinor carries the rest.
constexpr double kMajorShare = 0.75;

/// The cell's coefficients while it rises toward its target: the host's fixed
/// pair, whatever the level.
ORVO_INLINE void FixedTiming(Real /*level*/, double* kMaj, double* kMin, double* share,
                        const ParameterBlock& params) {
  *kMaj = static_cast<double>(Widened(params.fixedCoefMajor));
  *kMin = static_cast<double>(Widened(params.fixedCoefMinor));
  *share = kMajorShare;
}

}  // namespace orvo

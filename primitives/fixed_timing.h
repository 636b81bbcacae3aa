#pragma once

#include "builds/lanes.h"
#include "include/orvo.h"
#include "records/frame_view.h"

namespace orvo {

/// The share of the cell target carried by cellMajor; cellMinor carries the
/// rest. Both timings give it; hosts resetting the cell read it from orvo.h.
constexpr double kMajorShare = ORVO_CELL_MAJOR_SHARE;
static_assert(1.0 - kMajorShare == ORVO_CELL_MINOR_SHARE);

/// The cell's coefficients (for cellMajor, cellMinor) while it rises toward
/// its target: the host's fixed pair, whatever the level.
template <FrameReads Frame>
ORVO_INLINE Pair FixedTiming(const Frame& frame) {
  return Pair{frame.fixedCoefMajor(), frame.fixedCoefMinor()};
}

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "records/frame_view.h"

namespace orvo {

/// Chooses what the detector listens to: the input sample x (feed-forward),
/// the previous frame's gain-applied sample f of each channel (feedback), or,
/// with blendMode exactly 1, a blend of f and the present stage signal u.
/// `feedback` is f as the instance state holds it (feedbackSample), widened.
template <class V, FrameReads Frame>
ORVO_INLINE V DetectorSource(SingleOf<V> x, V u, const Frame& frame, double blendAmount,
                             V feedback) {
  if (!frame.feedbackDetect()) return AsReal(x);
  if (frame.blend()) return u * Real(blendAmount) + (Real(1.0) - Real(blendAmount)) * feedback;
  return feedback;
}

}  // namespace orvo

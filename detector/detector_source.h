#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// Chooses what the detector listens to: the input sample (feed-forward), the
/// previous frame's gain-applied sample (feedback), or, with blendMode exactly
/// 1, a blend of the present stage signal and that feedback sample.
ORVO_INLINE Real DetectorSource(Single x, Real u, const ParameterBlock& params, double blendAmount,
                           const ChannelState& channel) {
  if (params.feedbackDetect == 0) return Real(x);
  const Real f = channel.feedbackSample;
  if (params.blendMode == 1) {
    return u * Real(blendAmount) + (Real(1.0) - Real(blendAmount)) * f;
  }
  return f;
}

}  // namespace orvo

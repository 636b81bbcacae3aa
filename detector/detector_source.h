#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// The source while feedbackDetect is set: with blendMode exactly 1 a blend
/// of the present stage signal and the previous frame's gain-applied sample f,
/// otherwise f itself. V is one channel's value or both channels' (Lanes).
template <class V>
ORVO_INLINE V DetectorSourceChoice(V u, V f, const ParameterBlock& params, double blendAmount) {
  if (params.blendMode == 1) {
    return u * Real(blendAmount) + (Real(1.0) - Real(blendAmount)) * f;
  }
  return f;
}

/// Chooses what the detector listens to: the input sample (feed-forward), the
/// previous frame's gain-applied sample (feedback), or a blend of that and the
/// present stage signal.
ORVO_INLINE Real DetectorSource(Single x, Real u, const ParameterBlock& params, double blendAmount,
                           const ChannelState& channel) {
  if (params.feedbackDetect == 0) return Real(x);
  return DetectorSourceChoice(u, Real(channel.feedbackSample), params, blendAmount);
}

#if ORVO_LANES
/// The detector source of both channels, from their own feedback samples.
ORVO_INLINE Lanes DetectorSource(Lanes x, Lanes u, const ParameterBlock& params,
                                 double blendAmount, const InstanceState& state) {
  if (params.feedbackDetect == 0) return x;
  const Lanes f = {state.channels[0].feedbackSample, state.channels[1].feedbackSample};
  return DetectorSourceChoice(u, f, params, blendAmount);
}
#endif

}  // namespace orvo

#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// The coefficients of a second-order section, widened once per call: doubles,
/// or (C = Lanes) each spread over both lanes.
template <class C>
struct SecondOrder {
  C b2, b1, b0, a2, a1;
};
using SecondOrderCoefficients = SecondOrder<double>;

template <class C = double>
inline SecondOrder<C> Widen(const SecondOrderSection& s) {
  return {Splat<C>(s.b2), Splat<C>(s.b1), Splat<C>(s.b0), Splat<C>(s.a2), Splat<C>(s.a1)};
}

/// Scales the detector source by detectorGain and filters it through five
/// sections in series. The offset enters once at the input and in the output
/// sums of sections 1 to 4; section 5 adds none, so an all-zero block yields
/// exactly 0 while the memories hold the offset. V is one channel's value
/// (Real, memories M = double) or both channels' (Lanes, M = Lanes).
template <class V, class M, class C>
ORVO_INLINE V DetectorCascade(V r, const ParameterBlock& params,
                              const SecondOrder<C> (&sections)[5], M* channelSlots) {
  static constexpr int kW1[5] = {slot::kDetector1W1, slot::kDetector2W1, slot::kDetector3W1,
                                 slot::kDetector4W1, slot::kDetector5W1};
  static constexpr int kW2[5] = {slot::kDetector1W2, slot::kDetector2W2, slot::kDetector3W2,
                                 slot::kDetector4W2, slot::kDetector5W2};
  V t = PlusEpsilon(r * Widened(params.detectorGain));
  for (int k = 0; k < 5; ++k) {
    const SecondOrder<C>& c = sections[k];
    M& w1 = channelSlots[kW1[k]];
    M& w2 = channelSlots[kW2[k]];
    const V w = (t - AsReal(c.a2) * w2) - AsReal(c.a1) * w1;
    V y;
    if (k < 4) {
      y = (PlusEpsilon(AsReal(c.b2) * w2) + AsReal(c.b1) * w1) + AsReal(c.b0) * w;
    } else {
      y = (AsReal(c.b0) * w + AsReal(c.b1) * w1) + AsReal(c.b2) * w2;
    }
    w2 = w1;
    w1 = static_cast<M>(w);
    t = y;
  }
  return t;
}

}  // namespace orvo

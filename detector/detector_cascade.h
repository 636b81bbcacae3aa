#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// The coefficients of a second-order section, widened once per call.
struct SecondOrderCoefficients {
  double b2, b1, b0, a2, a1;
};

inline SecondOrderCoefficients Widen(const SecondOrderSection& s) {
  return {s.b2, s.b1, s.b0, s.a2, s.a1};
}

/// Scales the detector source by detectorGain and filters it through five
/// sections in series. The offset enters once at the input and in the output
/// sums of sections 1 to 4; section 5 adds none, so an all-zero block yields
/// exactly 0 while the memories hold the offset. V is one channel's value
/// (Real, memories M = double) or both channels' (Lanes, M = Lanes).
template <class V, class M>
ORVO_INLINE V DetectorCascade(V r, const ParameterBlock& params,
                              const SecondOrderCoefficients (&sections)[5], M* channelSlots) {
  static constexpr int kW1[5] = {slot::kDetector1W1, slot::kDetector2W1, slot::kDetector3W1,
                                 slot::kDetector4W1, slot::kDetector5W1};
  static constexpr int kW2[5] = {slot::kDetector1W2, slot::kDetector2W2, slot::kDetector3W2,
                                 slot::kDetector4W2, slot::kDetector5W2};
  V t = PlusEpsilon(r * Real(params.detectorGain));
  for (int k = 0; k < 5; ++k) {
    const SecondOrderCoefficients& c = sections[k];
    M& w1 = channelSlots[kW1[k]];
    M& w2 = channelSlots[kW2[k]];
    const V w = (t - Real(c.a2) * w2) - Real(c.a1) * w1;
    V y;
    if (k < 4) {
      y = (PlusEpsilon(Real(c.b2) * w2) + Real(c.b1) * w1) + Real(c.b0) * w;
    } else {
      y = (Real(c.b0) * w + Real(c.b1) * w1) + Real(c.b2) * w2;
    }
    w2 = w1;
    w1 = static_cast<M>(w);
    t = y;
  }
  return t;
}

}  // namespace orvo

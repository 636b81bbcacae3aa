#pragma once

#include "builds/lanes.h"
#include "records/frame_view.h"

namespace orvo {

/// The oscillator's state as the instance keeps it: two floats.
struct OscillatorState {
  float cosine, sine;
};

/// Advances the hum oscillator by one rotation and returns the hum value
/// h = (oscSquareGain*s + oscLinearGain)*s.
///
/// The factor (2 - r*r) after the rotation pulls the state back toward the
/// unit circle each frame, so the stored floats never drift away from it.
/// The output uses the corrected sine before it is rounded for storage.
template <FrameReads Frame>
ORVO_INLINE Real SineOscillator(OscillatorState& state, const Frame& frame) {
  const Real c0 = AsReal(state.cosine);
  const Real s0 = AsReal(state.sine);
  const Real kc = frame.oscStepCos();
  const Real ks = frame.oscStepSin();
  const Real c1 = c0 * kc - s0 * ks;
  const Real s1 = s0 * kc + c0 * ks;
  const Real g = (Real(2.0) - c1 * c1) - s1 * s1;
  const Real c2 = c1 * g;
  const Real s2 = s1 * g;
  StoreSingle(state.cosine, c2);
  StoreSingle(state.sine, s2);
  return (frame.oscSquareGain() * s2 + frame.oscLinearGain()) * s2;
}

}  // namespace orvo

#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// Advances the hum oscillator by one rotation and returns the hum value
/// h = (oscSquareGain*s + oscLinearGain)*s.
///
/// The factor (2 - r*r) after the rotation pulls the state back toward the
/// unit circle each frame, so the stored floats never drift away from it.
/// The output uses the corrected sine before it is rounded for storage.
ORVO_INLINE Real SineOscillator(InstanceState& state, const ParameterBlock& params) {
  const Real c0 = state.oscCos;
  const Real s0 = state.oscSin;
  const Real kc = params.oscStepCos;
  const Real ks = params.oscStepSin;
  const Real c1 = c0 * kc - s0 * ks;
  const Real s1 = s0 * kc + c0 * ks;
  const Real g = (Real(2.0) - c1 * c1) - s1 * s1;
  const Real c2 = c1 * g;
  const Real s2 = s1 * g;
  state.oscCos = static_cast<float>(c2);
  state.oscSin = static_cast<float>(s2);
  return (Real(params.oscSquareGain) * s2 + Real(params.oscLinearGain)) * s2;
}

}  // namespace orvo

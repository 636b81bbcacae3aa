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
#if ORVO_LANES
  // The state (cosine, sine) as one pair, each component through its own
  // scalar operations; oscStepCos and oscStepSin sit side by side, as do the
  // two components in the state.
  const Lanes state0 = WidenedPair(&state.oscCos);    // c0, s0
  const Lanes step = WidenedPair(&params.oscStepCos);  // kc, ks
  const Lanes byCos = state0 * Lanes{step[0], step[0]};  // c0·kc, s0·kc
  const Lanes bySin = Lanes{state0[1], state0[0]} * Lanes{step[1], step[1]};  // s0·ks, c0·ks
  const Lanes rotated = Lanes{(byCos - bySin)[0], (byCos + bySin)[1]};  // c1, s1
  const Lanes squares = rotated * rotated;
  const Real g = (Real(2.0) - squares[0]) - squares[1];
  const Lanes corrected = rotated * g;  // c2, s2
  _mm_storel_pi(reinterpret_cast<__m64*>(&state.oscCos), _mm_cvtpd_ps(__m128d(corrected)));
  const Real s2 = corrected[1];
#else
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
#endif
  return (Widened(params.oscSquareGain) * s2 + Widened(params.oscLinearGain)) * s2;
}

}  // namespace orvo

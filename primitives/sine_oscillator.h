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
  const __m128d state0 = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&state.oscCos)));
  const __m128d step = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&params.oscStepCos)));
  const Lanes byCos = Lanes(state0) * Lanes(_mm_unpacklo_pd(step, step));          // c0·kc, s0·kc
  const Lanes bySin = Lanes(_mm_shuffle_pd(state0, state0, 1)) * Lanes(_mm_unpackhi_pd(step, step));  // s0·ks, c0·ks
  const Lanes rotated = Lanes(_mm_move_sd(__m128d(byCos + bySin), __m128d(byCos - bySin)));  // c1, s1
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

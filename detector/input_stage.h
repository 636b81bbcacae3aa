#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/absolute_value.h"

namespace orvo {

/// The coefficients of a first-order section, widened once per call: doubles,
/// or (C = Lanes) each spread over both lanes.
template <class C>
struct FirstOrder {
  C c0, c1, c2;
};
using FirstOrderCoefficients = FirstOrder<double>;

template <class C = double>
inline FirstOrder<C> Widen(const FirstOrderSection& s) {
  return {Splat<C>(s.c0), Splat<C>(s.c1), Splat<C>(s.c2)};
}

/// What the input stage hands on for one channel and frame.
struct InputStageResult {
  Single inputSample;  // x: the raw sample with its input noise
  Real stageSignal;    // u: the difference band of the input section
};

/// Raises a max-hold meter to |x|: the stored value survives only when it is
/// strictly greater, so a NaN sample replaces it.
ORVO_INLINE void RaiseInputMeter(float& meter, Single magnitude) {
  if (!(Single(meter) > magnitude)) meter = static_cast<float>(magnitude);
}


/// The input section on the noisy input sample x (the widened float, one per
/// lane for Lanes): returns its difference band u and advances the memory s.
template <class V, class M, class C>
ORVO_INLINE V InputSection(V x, const FirstOrder<C>& section, M& s) {
  const V p = PlusEpsilon(x);
  const V w = p - AsReal(section.c2) * s;
  V u;
  if constexpr (kX87Grouping) {
    const V y = AsReal(section.c1) * w - AsReal(section.c0) * s;
    u = (p - y) * Real(0.5);
  } else {
    u = ((p - AsReal(section.c1) * w) + AsReal(section.c0) * s) * Real(0.5);
  }
  s = static_cast<M>(w);
  return u;
}

constexpr double kInputNoise = 1e-8;

/// Adds the input noise (a 1e-8 fraction of the channel's noise value), meters
/// the result and runs the input section, whose difference band is the signal
/// the cell later acts on.
ORVO_INLINE InputStageResult InputStage(const float& raw, double noise, int channel,
                                   const FirstOrderCoefficients& section, double& s,
                                   InstanceState& state) {
  const Single x = static_cast<Single>(Widened(raw) + Real(noise) * Real(kInputNoise));

  const Single magnitude = AbsoluteValue(x);
  RaiseInputMeter(state.inputPeak[channel], magnitude);
  RaiseInputMeter(state.inputPeakAll, magnitude);

  return {x, InputSection(Real(x), section, s)};
}

#if ORVO_LANES
/// What the input stage hands on for both channels of a frame.
struct InputStageLanes {
  Lanes inputSample;  // x of each channel, a float widened exactly
  Lanes stageSignal;  // u of each channel
};

/// The input stage of both channels at once. The meters see channel 0's
/// sample and then channel 1's, as two scalar stages would leave them.
ORVO_INLINE InputStageLanes InputStage(Lanes raw, Lanes noise, const FirstOrder<Lanes>& section,
                                       Lanes& s, InstanceState& state) {
  const __m128 single = _mm_cvtpd_ps(__m128d(raw + noise * kInputNoise));
  const __m128 magnitude = SingleMagnitudes(single);
  RaiseInputMeter(state.inputPeak[0], _mm_cvtss_f32(magnitude));
  RaiseInputMeter(state.inputPeakAll, _mm_cvtss_f32(magnitude));
  RaiseInputMeter(state.inputPeak[1], SecondSingle(magnitude));
  RaiseInputMeter(state.inputPeakAll, SecondSingle(magnitude));
  const Lanes x = Lanes(_mm_cvtps_pd(single));
  return {x, InputSection(x, section, s)};
}
#endif

}  // namespace orvo

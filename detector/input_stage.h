#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/absolute_value.h"

namespace orvo {

/// The coefficients of a first-order section, widened once per call.
struct FirstOrderCoefficients {
  double c0, c1, c2;
};

inline FirstOrderCoefficients Widen(const FirstOrderSection& s) { return {s.c0, s.c1, s.c2}; }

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

/// Adds the input noise (a 1e-8 fraction of the channel's noise value), meters
/// the result and runs the input section, whose difference band is the signal
/// the cell later acts on.
ORVO_INLINE InputStageResult InputStage(float raw, double noise, int channel,
                                   const FirstOrderCoefficients& section, double& s,
                                   InstanceState& state) {
  constexpr double kInputNoise = 1e-8;
  const Single x = static_cast<Single>(Real(raw) + Real(noise) * Real(kInputNoise));

  const Single magnitude = AbsoluteValue(x);
  RaiseInputMeter(state.inputPeak[channel], magnitude);
  RaiseInputMeter(state.inputPeakAll, magnitude);

  const Real p = PlusEpsilon(x);
  const Real w = p - Real(section.c2) * s;
  Real u;
  if constexpr (kX87Grouping) {
    const Real y = Real(section.c1) * w - Real(section.c0) * s;
    u = (p - y) * Real(0.5);
  } else {
    u = ((p - Real(section.c1) * w) + Real(section.c0) * s) * Real(0.5);
  }
  s = static_cast<double>(w);
  return {x, u};
}

}  // namespace orvo

#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/fixed_timing.h"
#include "primitives/gain_polynomial.h"
#include "primitives/level_curve.h"
#include "primitives/timing_lookup.h"

namespace orvo {

/// The level curve of one set: breakpoints and values, fixed for a call.
struct LevelCurveSet {
  const float* points;
  const float* values;
};

/// The set the call uses: set 1 exactly when blendMode is 1.
inline LevelCurveSet SelectLevelCurveSet(const ParameterBlock& params, const float* levelCurves) {
  const int set = params.blendMode == 1 ? 1 : 0;
  constexpr int n = LevelCurveTables::kPoints;
  return {levelCurves + n * set, levelCurves + 2 * n + n * set};
}

/// The three arrays of the timing tables.
struct TimingArrays {
  const float* points;
  const float* major;
  const float* minor;
};

inline TimingArrays SelectTimingArrays(const float* timingTables) {
  constexpr int n = TimingTables::kPoints;
  return {timingTables, timingTables + 2 * n, timingTables + 3 * n};
}

/// The cell value that multiplies the signal and the band gain derived from it.
struct CellOutput {
  Real value;     // v, unclamped
  Real bandGain;  // g
};

/// One step of the light-dependent cell: two one-pole smoothers chase the
/// level curve's target, three quarters and one quarter of it. While the
/// target lies below the present cell value the cell falls with
/// level-dependent timing; otherwise (and when the comparison is unordered)
/// it rises with the fixed pair.
inline CellOutput GainCell(Real level, const LevelCurveSet& curve, const TimingArrays& timing,
                           const ParameterBlock& params, InstanceState& state) {
  const Real target = LevelCurve(level, curve.points, curve.values);
  double kMaj, kMin, share;
  if (Real(state.cellMajor) + Real(state.cellMinor) > target) {
    TimingLookup(level, &kMaj, &kMin, &share, params, timing.points, timing.major, timing.minor);
  } else {
    FixedTiming(level, &kMaj, &kMin, &share, params);
  }
  state.cellMajor = static_cast<double>(Real(kMaj) * Real(state.cellMajor) +
                                        (Real(1.0) - Real(kMaj)) * (target * Real(share)));
  state.cellMinor =
      static_cast<double>(Real(kMin) * Real(state.cellMinor) +
                          (Real(1.0) - Real(kMin)) * (target * (Real(1.0) - Real(share))));
  const Real v = Real(state.cellMajor) + Real(state.cellMinor);
  const Single meter = static_cast<Single>(v);
  if (meter < Single(state.cellMin)) state.cellMin = static_cast<float>(meter);
  return {v, GainPolynomial(v, params)};
}

}  // namespace orvo

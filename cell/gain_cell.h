#pragma once

#include <cstring>

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/fixed_timing.h"
#include "primitives/gain_polynomial.h"
#include "primitives/level_curve.h"
#include "primitives/timing_lookup.h"

namespace orvo {

/// The tables one call's cell steps read: the level curve of the set chosen
/// for the call and the timing tables, each with a guide to its breakpoints.
struct CellTables {
  const float* levelPoints;
  const float* levelValues;
  const float* timingPoints;
  const float* timingMajor;
  const float* timingMinor;
  SegmentGuide levelGuide;
  SegmentGuide timingGuide;
#if ORVO_LANES
  LevelCurveSegments levelSegments;
  TimingSegments timingSegments;
#endif
};

/// The tables for a call: level curve set 1 exactly when blendMode is 1.
inline CellTables SelectCellTables(const ParameterBlock& params, const float* levelCurves,
                                   const float* timingTables) {
  constexpr int n = LevelCurveTables::kPoints;
  constexpr int m = TimingTables::kPoints;
  const int set = params.blendMode == 1 ? 1 : 0;
  CellTables t;
  t.levelPoints = levelCurves + n * set;
  t.levelValues = levelCurves + 2 * n + n * set;
  t.timingPoints = timingTables;
  t.timingMajor = timingTables + 2 * m;
  t.timingMinor = timingTables + 3 * m;
#if ORVO_LANES
  PrepareLevelCurve(t.levelSegments, t.levelPoints, t.levelValues);
  PrepareTimingLookup(t.timingSegments, t.timingPoints, t.timingMajor, t.timingMinor);
#else
  t.levelGuide = LevelCurveGuide(t.levelPoints);
  t.timingGuide = TimingLookupGuide(t.timingPoints);
#endif
  return t;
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
ORVO_INLINE CellOutput GainCell(Real level, const CellTables& tables, const ParameterBlock& params,
                           InstanceState& state) {
#if ORVO_LANES
  const Real target =
      LevelCurve(level, tables.levelPoints, tables.levelValues, tables.levelSegments);
#else
  const Real target =
      LevelCurve(level, tables.levelPoints, tables.levelValues, tables.levelGuide);
#endif
  // Both timings are worked out and one is taken without a branch: on quiet
  // input the comparison flips at random, and a mispredicted jump every other
  // frame would make silence cost more than music.
  double fallMaj, fallMin, fallShare, riseMaj, riseMin, riseShare;
#if ORVO_LANES
  TimingLookup(level, &fallMaj, &fallMin, &fallShare, params, tables.timingPoints,
               tables.timingMajor, tables.timingMinor, tables.timingSegments);
#else
  TimingLookup(level, &fallMaj, &fallMin, &fallShare, params, tables.timingPoints,
               tables.timingMajor, tables.timingMinor, tables.timingGuide);
#endif
  FixedTiming(level, &riseMaj, &riseMin, &riseShare, params);
#if ORVO_LANES
  // Lane 0 is cellMajor, lane 1 cellMinor; each follows its scalar update.
  const Real sum = Real(state.cellMajor) + Real(state.cellMinor);
  const Lanes k = WhereGreater(sum, target, Lanes{fallMaj, fallMin}, Lanes{riseMaj, riseMin});
  const double share = sum > target ? fallShare : riseShare;
  Lanes cells;
  std::memcpy(&cells, &state.cellMajor, sizeof cells);
  cells = k * cells + (1.0 - k) * (target * Lanes{share, 1.0 - share});
  std::memcpy(&state.cellMajor, &cells, sizeof cells);
#else
  const bool falling = Real(state.cellMajor) + Real(state.cellMinor) > target;
  const double kMaj = falling ? fallMaj : riseMaj;
  const double kMin = falling ? fallMin : riseMin;
  const double share = falling ? fallShare : riseShare;
  state.cellMajor = static_cast<double>(Real(kMaj) * Real(state.cellMajor) +
                                        (Real(1.0) - Real(kMaj)) * (target * Real(share)));
  state.cellMinor =
      static_cast<double>(Real(kMin) * Real(state.cellMinor) +
                          (Real(1.0) - Real(kMin)) * (target * (Real(1.0) - Real(share))));
#endif
  const Real v = Real(state.cellMajor) + Real(state.cellMinor);
  const Single meter = static_cast<Single>(v);
  if (meter < Single(state.cellMin)) state.cellMin = static_cast<float>(meter);
  return {v, GainPolynomial(v, params)};
}

}  // namespace orvo

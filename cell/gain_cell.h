#pragma once

#include "builds/lanes.h"
#include "frame/blocks.h"
#include "frame/frame_view.h"
#include "primitives/fixed_timing.h"
#include "primitives/gain_polynomial.h"
#include "primitives/level_curve.h"
#include "primitives/timing_lookup.h"

namespace orvo {

/// The tables one call's cell steps read: the level curve of the set chosen
/// for the call, and the timing tables.
struct CellTables {
  const float* levelPoints;
  const float* levelValues;
  const float* timingPoints;
  const float* timingMajor;
  const float* timingMinor;
};

/// The tables for a call: level curve set 1 exactly when blendMode is 1.
inline CellTables SelectCellTables(const ParameterBlock& params, const float* levelCurves,
                                   const float* timingTables) {
  constexpr int n = LevelCurveTables::kPoints;
  constexpr int m = TimingTables::kPoints;
  const int set = params.blendMode == 1 ? 1 : 0;
  return {levelCurves + n * set, levelCurves + 2 * n + n * set, timingTables,
          timingTables + 2 * m, timingTables + 3 * m};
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
ORVO_INLINE CellOutput GainCell(Real level, const CellTables& tables, const FrameView& frame,
                                InstanceState& state) {
  const Real target = LevelCurve(level, tables.levelPoints, tables.levelValues);

  // The smoothers as a pair (cellMajor, cellMinor), each through its own
  // scalar update. Both timings are worked out and the pair is updated with
  // each; the comparison then picks one result, without a branch: on quiet
  // input it flips at random, and the choice stays off the path from one
  // frame's cell to the next.
  const Pair falling =
      TimingLookup(level, frame, tables.timingPoints, tables.timingMajor, tables.timingMinor);
  const Pair rising = FixedTiming(frame);
  const Pair cells{state.cellMajor, state.cellMinor};
  const Pair targets = Pair{target, target} * Pair{kMajorShare, Real(1.0) - kMajorShare};
  const Pair fallen = falling * cells + (Real(1.0) - falling) * targets;
  const Pair risen = rising * cells + (Real(1.0) - rising) * targets;
  const Real sum = Real(state.cellMajor) + Real(state.cellMinor);
  const Pair next = RoundToDouble(WhereGreater(sum, target, fallen, risen));
  state.cellMajor = next[0];
  state.cellMinor = next[1];

  const Real v = Real(state.cellMajor) + Real(state.cellMinor);
  const Single meter = RoundToSingle(v);
  if (meter < Single(state.cellMin)) StoreSingle(state.cellMin, meter);
  return {v, GainPolynomial(v, frame)};
}

}  // namespace orvo

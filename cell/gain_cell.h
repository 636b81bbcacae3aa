#pragma once

#include "builds/lanes.h"
#include "primitives/fixed_timing.h"
#include "primitives/gain_polynomial.h"
#include "primitives/level_curve.h"
#include "primitives/timing_lookup.h"
#include "records/blocks.h"
#include "records/frame_view.h"

namespace orvo {

/// The tables one call's cell steps read: the level curve of the set chosen
/// for the call, and the timing tables, in memory or prepared
/// (primitives/lookup_table.h).
template <LookupTableOf<LevelCurveTables::kPoints, 1> LevelCurveTable,
          LookupTableOf<TimingTables::kPoints, 2> TimingTable>
struct CellTables {
  LevelCurveTable levelCurve;
  TimingTable timing;
};
using CellTablesInMemory = CellTables<LevelCurveInMemory, TimingTablesInMemory>;
using PreparedCellTables = CellTables<PreparedTable<LevelCurveTables::kPoints, 1>,
                                      PreparedTable<TimingTables::kPoints, 2>>;

/// What the cell's steps read of a call's tables: a CellTables of either form.
template <class T>
concept CellLookupTables = LookupTableOf<decltype(T::levelCurve), LevelCurveTables::kPoints, 1> &&
                           LookupTableOf<decltype(T::timing), TimingTables::kPoints, 2>;
static_assert(CellLookupTables<CellTablesInMemory> && CellLookupTables<PreparedCellTables>);

/// The tables for a call: level curve set 1 exactly when blendMode is 1.
inline CellTablesInMemory SelectCellTables(const ParameterBlock& params, const float* levelCurves,
                                           const float* timingTables) {
  constexpr int n = LevelCurveTables::kPoints;
  constexpr int m = TimingTables::kPoints;
  const int set = params.blendMode == 1 ? 1 : 0;
  return {{levelCurves + n * set, {levelCurves + 2 * n + n * set}},
          {timingTables, {timingTables + 2 * m, timingTables + 3 * m}}};
}

/// The tables as a call in which nothing writes to them reads them: prepared
/// where the build prepares tables (kPrepareTables), else where they are.
inline auto HeldTables(const CellTablesInMemory& tables) {
  if constexpr (kPrepareTables) {
    return PreparedCellTables{PreparedTable(tables.levelCurve), PreparedTable(tables.timing)};
  } else {
    return tables;
  }
}

/// The cell value that multiplies the signal and the band gain derived from it.
struct CellOutput {
  Real value;     // v, unclamped
  Real bandGain;  // g
};

/// What the cell step takes from the detector level: the level curve's
/// target and the level-dependent timing for a falling cell. Both depend on
/// the level alone, not on the cell.
struct CellTargets {
  Real target;         // T
  DoublePair falling;  // the timing lookup's (kMaj, kMin)
};

template <CellLookupTables Tables, FrameReads Frame>
ORVO_INLINE CellTargets CellTargetsFor(Real level, const Tables& tables, const Frame& frame) {
  return {LevelCurve(level, tables.levelCurve), TimingLookup(level, frame, tables.timing)};
}

/// One step of the light-dependent cell: two one-pole smoothers chase the
/// level curve's target, three quarters and one quarter of it. While the
/// target lies below the present cell value the cell falls with
/// level-dependent timing; otherwise (and when the comparison is unordered)
/// it rises with the fixed pair.
///
/// `cells` holds (cellMajor, cellMinor) as the previous step left them; the
/// step updates it and stores both in the instance state at once, then meters
/// the new cell value into cellMin.
template <FrameReads Frame>
ORVO_INLINE CellOutput GainCell(const CellTargets& t, DoublePair& cells, const Frame& frame,
                                InstanceState& state) {
  // The pair is updated with both timings and the comparison picks one
  // result, without a branch: on quiet input it flips at random, and the
  // choice stays off the path from one frame's cell to the next.
  const Pair now = cells;
  const Pair falling = t.falling;
  const Pair rising = FixedTiming(frame);
  const Pair targets = Pair{t.target, t.target} * Pair{kMajorShare, Real(1.0) - kMajorShare};
  const DoublePair fallen = RoundToDouble(falling * now + (Real(1.0) - falling) * targets);
  const DoublePair risen = RoundToDouble(rising * now + (Real(1.0) - rising) * targets);
  const Real sum = Real(cells[0]) + Real(cells[1]);
  cells = WhereGreater(sum, t.target, fallen, risen);
  state.cellMajor = cells[0];
  state.cellMinor = cells[1];

  const Real v = Real(cells[0]) + Real(cells[1]);
  const Single meter = RoundToSingle(v);
  if (meter < Single(state.cellMin)) StoreSingle(state.cellMin, meter);
  return {v, GainPolynomial(v, frame)};
}

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "primitives/lookup_table.h"
#include "records/blocks.h"
#include "records/frame_view.h"

namespace orvo {

/// The cell's coefficients (for cellMajor, cellMinor, rounded to double as a
/// primitive's results are) while it falls toward its target: both tables interpolated linearly
/// over the descending breakpoints X at u = clamp(timingScale*level, X[11], 1).
///
/// A u that lies above X[0] has no segment. That happens only when the table
/// breaks its invariant X[0] >= 1, or when u is not a number (an infinite level
/// with a zero scale, say). The lookup then holds the curve flat beyond its
/// first breakpoint and returns timingMajor[0] and timingMinor[0], the same
/// pair an input at X[0] gets, and reads nothing outside the three arrays.
/// `Table` is a TableInMemory or a PreparedTable of the breakpoints with the
/// major and the minor coefficients (primitives/lookup_table.h).
template <LookupTableOf<TimingTables::kPoints, 2> Table, FrameReads Frame>
ORVO_INLINE DoublePair TimingLookup(Real level, const Frame& frame, const Table& timing) {
  const Real m = LessOf(Real(1.0), frame.timingScale() * level);
  const Real u = GreaterOf(timing.Last(), m);
  if (!(timing.First() >= u)) return RoundToDouble(timing.ValueAtFirst());
  return RoundToDouble(timing.EndingAt(timing.template FirstPassing<Passes::kBelow>(u)).At(u));
}

using TimingTablesInMemory = TableInMemory<TimingTables::kPoints, 2>;

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "primitives/lookup_table.h"
#include "records/blocks.h"

namespace orvo {

/// The cell target for a detector level: linear interpolation over the 26
/// ascending breakpoints X, flat beyond both ends. Negative levels and levels
/// that are not numbers are taken as 0.
///
/// An inner input is evaluated on the segment that ends at the first X[i] >= v,
/// so the divisor is always positive. The search never passes the last
/// breakpoint, even when a table holding NaN defeats the end tests.
/// `Table` is a TableInMemory or a PreparedTable of the curve
/// (primitives/lookup_table.h).
template <LookupTableOf<LevelCurveTables::kPoints, 1> Table>
ORVO_INLINE Real LevelCurve(Real x, const Table& curve) {
  const Real v = GreaterOf(x, Real(0.0));
  if (v <= curve.First()) return curve.ValueAtFirst();
  if (v >= curve.Last()) return curve.ValueAtLast();
  return curve.EndingAt(curve.template FirstPassing<Passes::kAtLeast>(v)).At(v);
}

using LevelCurveInMemory = TableInMemory<LevelCurveTables::kPoints, 1>;

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "frame/blocks.h"
#include "primitives/segment_search.h"

namespace orvo {

/// The cell target for a detector level: linear interpolation over the 26
/// ascending breakpoints X, flat beyond both ends. Negative levels and levels
/// that are not numbers are taken as 0.
///
/// An inner input is evaluated on the segment that ends at the first X[i] >= v,
/// so the divisor is always positive. The search never passes the last
/// breakpoint, even when a table holding NaN defeats the end tests.
ORVO_INLINE Real LevelCurve(Real x, const float* X, const float* Y) {
  constexpr int kLast = LevelCurveTables::kPoints - 1;
  const Real v = GreaterOf(x, Real(0.0));
  if (v <= Widened(X[0])) return Widened(Y[0]);
  if (v >= Widened(X[kLast])) return Widened(Y[kLast]);
  const int i = FirstPassing<kLast, Passes::kAtLeast>(X, v);
  const Real t = (v - Widened(X[i - 1])) / ToReal(Single(X[i]) - Single(X[i - 1]));
  return Widened(Y[i - 1]) + ToReal(Single(Y[i]) - Single(Y[i - 1])) * t;
}

}  // namespace orvo

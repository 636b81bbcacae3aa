#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/segment_search.h"

namespace orvo {

/// The cell target for a detector level: linear interpolation over the 26
/// ascending breakpoints X, flat beyond both ends. Negative levels and levels
/// that are not numbers are taken as 0.
///
/// An inner input is evaluated on the segment that ends at the first X[i] >= v,
/// so the divisor is always positive. The search never passes the last
/// breakpoint, even when a table holding NaN defeats the end tests. A guide to
/// the breakpoints (LevelCurveGuide) lets the search start near the segment
/// instead of scanning.
ORVO_INLINE Real LevelCurve(Real x, const float* X, const float* Y,
                       const SegmentGuide& guide = SegmentGuide()) {
  constexpr int kLast = LevelCurveTables::kPoints - 1;
  const Real v = GreaterOf(x, Real(0.0));
  if (v <= Widened(X[0])) return Widened(Y[0]);
  if (v >= Widened(X[kLast])) return Widened(Y[kLast]);
  const int i = FindSegment<kLast>([&](int k) { return Real(X[k]) >= v; }, v, guide);
  const Real t = (v - Widened(X[i - 1])) / Real(Single(X[i]) - Single(X[i - 1]));
  return Widened(Y[i - 1]) + Real(Single(Y[i]) - Single(Y[i - 1])) * t;
}

/// The guide to breakpoints that ascend (ties allowed), as a well-kept table's do.
inline SegmentGuide LevelCurveGuide(const float* X) {
  return GuideFor(X, LevelCurveTables::kPoints, [](float a, float b) { return a <= b; });
}

#if ORVO_LANES
/// One call's level curve with the arithmetic a frame would repeat on table
/// entries done once: both end breakpoints widened, and for the segment ending
/// at breakpoint i the single-precision difference of its breakpoints, its
/// starting value and the single-precision difference of its values. The
/// segment search reads the breakpoints themselves.
struct LevelCurveSegments {
  static constexpr int n = LevelCurveTables::kPoints;
  double lowest, highest;  // X[0], X[n - 1]
  double span[n];          // float(X[i]) - float(X[i - 1]), from i = 1
  double start[n];         // Y[i - 1], from i = 1
  double step[n];          // float(Y[i]) - float(Y[i - 1]), from i = 1
  SegmentGuide guide;
};

/// Fills s from the breakpoints X and values Y of the set chosen for a call.
inline void PrepareLevelCurve(LevelCurveSegments& s, const float* X, const float* Y) {
  s.lowest = X[0];
  s.highest = X[LevelCurveSegments::n - 1];
#pragma GCC unroll 26
  for (int i = 1; i < LevelCurveSegments::n; ++i) {
    s.span[i] = X[i] - X[i - 1];
    s.start[i] = Y[i - 1];
    s.step[i] = Y[i] - Y[i - 1];
  }
  s.guide = LevelCurveGuide(X);
}

/// LevelCurve on the prepared segments of X and Y: the same comparisons and
/// the same arithmetic on the same values.
ORVO_INLINE Real LevelCurve(Real x, const float* X, const float* Y,
                            const LevelCurveSegments& s) {
  constexpr int kLast = LevelCurveTables::kPoints - 1;
  const Real v = GreaterOf(x, Real(0.0));
  if (v <= s.lowest) return Widened(Y[0]);
  if (v >= s.highest) return Widened(Y[kLast]);
  const int i = FindSegment<kLast>([&](int k) { return Real(X[k]) >= v; }, v, s.guide);
  const Real t = (v - Widened(X[i - 1])) / s.span[i];
  return s.start[i] + s.step[i] * t;
}
#endif

}  // namespace orvo

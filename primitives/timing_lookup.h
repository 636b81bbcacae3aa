#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/fixed_timing.h"
#include "primitives/segment_search.h"

namespace orvo {

/// The cell's coefficients while it falls toward its target: both tables
/// interpolated linearly over the descending breakpoints X at
/// u = clamp(timingScale*level, X[11], 1).
///
/// A u that lies above X[0] has no segment. That happens only when the table
/// breaks its invariant X[0] >= 1, or when u is not a number (an infinite level
/// with a zero scale, say). The lookup then holds the curve flat beyond its
/// first breakpoint and returns timingMajor[0] and timingMinor[0], the same
/// pair an input at X[0] gets, and reads nothing outside the three arrays.
/// A guide to the breakpoints (TimingLookupGuide) lets the search start near
/// the segment instead of scanning.
ORVO_INLINE void TimingLookup(Real level, double* kMaj, double* kMin, double* share,
                         const ParameterBlock& params, const float* X, const float* F,
                         const float* S, const SegmentGuide& guide = SegmentGuide()) {
  constexpr int kLast = TimingTables::kPoints - 1;
  const Real m = LessOf(Real(1.0), Widened(params.timingScale) * level);
  const Real u = GreaterOf(Widened(X[kLast]), m);
  *share = kMajorShare;
  if (!(Widened(X[0]) >= u)) {
    *kMaj = F[0];
    *kMin = S[0];
    return;
  }
  const int i = FindSegment<kLast>([&](int k) { return Real(X[k]) < u; }, u, guide);
  const Real t = (u - Widened(X[i - 1])) / Real(Single(X[i]) - Single(X[i - 1]));
  *kMaj = static_cast<double>(Widened(F[i - 1]) + Real(Single(F[i]) - Single(F[i - 1])) * t);
  *kMin = static_cast<double>(Widened(S[i - 1]) + Real(Single(S[i]) - Single(S[i - 1])) * t);
}

/// The guide to breakpoints that descend (ties allowed), as a well-kept table's do.
inline SegmentGuide TimingLookupGuide(const float* X) {
  return GuideFor(X, TimingTables::kPoints, [](float a, float b) { return a >= b; });
}

#if ORVO_LANES
/// One call's timing tables with everything a frame would widen done once: the
/// breakpoints, and for the segment ending at breakpoint i the single-precision
/// difference of its breakpoints, and of both tables (lane 0 timingMajor,
/// lane 1 timingMinor) their values at its start and their differences.
struct TimingSegments {
  static constexpr int n = TimingTables::kPoints;
  double points[n];  // X[i]
  double span[n];    // float(X[i]) - float(X[i - 1]), from i = 1
  Lanes start[n];    // F[i - 1], S[i - 1], from i = 1
  Lanes step[n];     // float(F[i]) - float(F[i - 1]), float(S[i]) - float(S[i - 1])
  SegmentGuide guide;
};

/// Fills s from the timing tables X, F and S for a call.
inline void PrepareTimingLookup(TimingSegments& s, const float* X, const float* F,
                                const float* S) {
  s.points[0] = X[0];
#pragma GCC unroll 26
  for (int i = 1; i < TimingSegments::n; ++i) {
    s.points[i] = X[i];
    s.span[i] = X[i] - X[i - 1];
    s.start[i] = Lanes{F[i - 1], S[i - 1]};
    s.step[i] = Lanes{F[i] - F[i - 1], S[i] - S[i - 1]};
  }
  s.guide = TimingLookupGuide(X);
}

/// TimingLookup on the prepared segments: the same comparisons and the same
/// arithmetic on the same values, both coefficients side by side.
ORVO_INLINE void TimingLookup(Real level, double* kMaj, double* kMin, double* share,
                              const ParameterBlock& params, const float* /*X*/, const float* F,
                              const float* S, const TimingSegments& s) {
  constexpr int kLast = TimingTables::kPoints - 1;
  const Real m = LessOf(Real(1.0), Widened(params.timingScale) * level);
  const Real u = GreaterOf(s.points[kLast], m);
  *share = kMajorShare;
  if (!(s.points[0] >= u)) {
    *kMaj = F[0];
    *kMin = S[0];
    return;
  }
  const int i = FindSegment<kLast>([&](int k) { return s.points[k] < u; }, u, s.guide);
  const Real t = (u - s.points[i - 1]) / s.span[i];
  const Lanes k = s.start[i] + s.step[i] * t;
  *kMaj = k[0];
  *kMin = k[1];
}
#endif

}  // namespace orvo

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

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "frame/blocks.h"
#include "frame/frame_view.h"
#include "primitives/segment_search.h"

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
ORVO_INLINE DoublePair TimingLookup(Real level, const FrameView& frame, const float* X,
                                    const float* F, const float* S) {
  constexpr int kLast = TimingTables::kPoints - 1;
  const Real m = LessOf(Real(1.0), Widened(frame.timingScale()) * level);
  const Real u = GreaterOf(Widened(X[kLast]), m);
  if (!(Widened(X[0]) >= u)) return RoundToDouble(Pair{Widened(F[0]), Widened(S[0])});
  const int i = FirstPassing<kLast, Passes::kBelow>(X, u);
  const Real t = (u - Widened(X[i - 1])) / ToReal(Single(X[i]) - Single(X[i - 1]));
  const Pair start{Widened(F[i - 1]), Widened(S[i - 1])};
  const Pair step{ToReal(Single(F[i]) - Single(F[i - 1])), ToReal(Single(S[i]) - Single(S[i - 1]))};
  return RoundToDouble(start + step * t);
}

}  // namespace orvo

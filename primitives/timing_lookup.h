#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/fixed_timing.h"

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
inline void TimingLookup(Real level, double* kMaj, double* kMin, double* share,
                         const ParameterBlock& params, const float* X, const float* F,
                         const float* S) {
  constexpr int kLast = TimingTables::kPoints - 1;
  Real m = Real(params.timingScale) * level;
  if (m > Real(1.0)) m = Real(1.0);
  const Real u = Real(X[kLast]) > m ? Real(X[kLast]) : m;
  *share = kMajorShare;
  if (!(Real(X[0]) >= u)) {
    *kMaj = F[0];
    *kMin = S[0];
    return;
  }
  int i = 1;
  while (i < kLast && !(Real(X[i]) < u)) ++i;
  const Real t = (u - Real(X[i - 1])) / Real(Single(X[i]) - Single(X[i - 1]));
  *kMaj = static_cast<double>(Real(F[i - 1]) + Real(Single(F[i]) - Single(F[i - 1])) * t);
  *kMin = static_cast<double>(Real(S[i - 1]) + Real(Single(S[i]) - Single(S[i - 1])) * t);
}

}  // namespace orvo

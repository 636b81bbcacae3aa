#pragma once

#include "builds/settings.h"

namespace orvo {

/// What a lookup knows about its breakpoints for one call: whether they are
/// in order, and if so how to guess an input's segment from its value.
struct SegmentGuide {
  bool ordered = false;
  double first = 0.0;  // X[0]
  double scale = 0.0;  // segments per unit of input, as if evenly spaced
};

/// A guide for n breakpoints X, in order when before(X[i], X[i + 1]) holds for
/// every neighbouring pair (a NaN anywhere fails it).
template <class Before>
SegmentGuide GuideFor(const float* X, int n, Before before) {
  SegmentGuide g;
  g.ordered = true;
  for (int i = 0; i + 1 < n; ++i)
    if (!before(X[i], X[i + 1])) g.ordered = false;
  g.first = X[0];
  const double span = double(X[n - 1]) - double(X[0]);
  g.scale = span != 0.0 ? (n - 1) / span : 0.0;
  return g;
}

/// The smallest i from 1 to kLast for which found(i) holds, or kLast when none
/// does: what a scan from the low end finds, for a table whose found(0) is
/// false. In a table that is in order, found is false up to some index and
/// true from there on, so a walk from any starting index reaches the same i;
/// starting where evenly spaced breakpoints would put `value` makes it a step
/// or two. Any other table is scanned.
template <int kLast, class Found>
ORVO_INLINE int FindSegment(Found found, Real value, const SegmentGuide& guide) {
  if (!guide.ordered) {
    int i = 1;
    while (i < kLast && !found(i)) ++i;
    return i;
  }
  // The guess stays in [1, kLast] before it becomes an integer, whatever the
  // value; a NaN ends at 1.
  const Real position = (value - Real(guide.first)) * Real(guide.scale) + Real(1.0);
  int i = int(LessOf(GreaterOf(position, Real(1.0)), Real(kLast)));
  if (found(i)) {
    while (i > 1 && found(i - 1)) --i;
  } else {
    while (i < kLast && !found(i)) ++i;
  }
  return i;
}

}  // namespace orvo

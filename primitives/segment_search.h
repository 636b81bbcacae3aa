#pragma once

namespace orvo {

/// True when before(X[i], X[i + 1]) holds for every neighbouring pair of the
/// n breakpoints; a NaN anywhere fails it.
template <class Before>
bool InOrder(const float* X, int n, Before before) {
  for (int i = 0; i + 1 < n; ++i)
    if (!before(X[i], X[i + 1])) return false;
  return true;
}

/// The smallest i from 1 to kLast for which found(i) holds, or kLast when none
/// does: what a scan from the low end finds, for a table whose found(0) is
/// false. In a table that is in order found is false up to some index and
/// true from there on, so the largest index where it is false can be built
/// from powers of two in a fixed number of steps, with the same result; any
/// other table is scanned.
template <int kLast, class Found>
int FindSegment(Found found, bool ordered) {
  if (!ordered) {
    int i = 1;
    while (i < kLast && !found(i)) ++i;
    return i;
  }
  int i = 0;  // found(i) is false
  for (int step = 16; step > 0; step /= 2) {
    if (step > kLast) continue;
    const int j = i + step < kLast ? i + step : kLast;
    i = found(j) ? i : j;
  }
  return i < kLast ? i + 1 : kLast;
}

}  // namespace orvo

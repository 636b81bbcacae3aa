// What the plug-in benchmarks share: a control's second value to move it
// between, a call's time per call, and the median of the pairs' ratios.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "kit/control_table.h"

namespace orvo::bench {

// A second value for a control, near its default: the two alternate.
inline double Other(const kit::ControlDescriptor& c) {
  const double d = c.Default();
  if (c.kind != kit::ControlKind::kNumber) return d == c.minimum ? d + 1 : d - 1;
  const double step = (c.maximum - c.minimum) / 40;
  return d + step <= c.maximum ? d + step : d - step;
}

inline double NsPerCall(const std::function<void()>& call, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace orvo::bench

// A control's value on its way to a new target: two one-pole stages in
// cascade, so that not only the value but also its slope stays continuous
// when the target moves again (automation moves it every block). A straight
// ramp restarted at each move leaves a corner each time, and corners in a
// gain are heard as a buzz at the block rate. The glide ends exactly at its
// target once both stages are within a millionth of the move.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvo::kit {

struct Glide {
  double first = 0;  // the first stage
  double value = 0;  // the second, the value in use
  double target = 0;
  double tolerance = 0;
  bool moving = false;

  // Rests at `v`.
  void Rest(double v) {
    first = value = target = v;
    moving = false;
  }
  // Heads for `to` from wherever both stages stand.
  void Retarget(double to) {
    if (to == target && !moving) return;
    target = to;
    tolerance = 1e-6 * std::max(std::fabs(to), std::fabs(value));
    moving = tolerance > 0;
    if (!moving) Rest(to);
  }
  // Each frame, each stage moves by k = 1 - exp(-1 / (tau fs)) of its
  // distance to what it follows. So after n frames, with a = 1 - k, the first
  // stage's distance to the target is a^n times what it was, and the
  // second's a^n (e2 + n k e1): `decay` is a^n.
  double ValueAfter(uint32_t n, double decay, double k) const {
    return target + decay * ((value - target) + n * k * (first - target));
  }
  void Advance(uint32_t n, double decay, double k) {
    value = ValueAfter(n, decay, k);
    first = target + decay * (first - target);
  }
  // Whether it has arrived; if so it rests at the target itself.
  bool Settle() {
    if (moving && std::fabs(first - target) <= tolerance && std::fabs(value - target) <= tolerance) {
      Rest(target);
    }
    return !moving;
  }
};

// Its 10 % to 90 % time is 3.36 tau.
inline constexpr double kGlideTau = 0.004;

}  // namespace orvo::kit

#pragma once

#include "builds/lanes.h"
#include "primitives/sections.h"
#include "records/blocks.h"
#include "records/frame_view.h"

namespace orvo {

/// Scales the detector source by detectorGain and filters it through five
/// sections in series. The offset enters once at the input and in the output
/// sums of sections 1 to 4; section 5 adds none, so an all-zero block yields
/// exactly 0 while the memories hold the offset.
template <class V, class M, class C, FrameReads Frame>
ORVO_INLINE V DetectorCascade(V r, const Frame& frame, const SecondOrder<C> (&sections)[5],
                              M* slots) {
  V t = PlusEpsilon(r * frame.detectorGain());
  t = StepOlderFirst(sections[0], t, slots[slot::kDetector1W1], slots[slot::kDetector1W2]);
  t = StepOlderFirst(sections[1], t, slots[slot::kDetector2W1], slots[slot::kDetector2W2]);
  t = StepOlderFirst(sections[2], t, slots[slot::kDetector3W1], slots[slot::kDetector3W2]);
  t = StepOlderFirst(sections[3], t, slots[slot::kDetector4W1], slots[slot::kDetector4W2]);
  return StepOlderFirstNewestOut(sections[4], t, slots[slot::kDetector5W1],
                                 slots[slot::kDetector5W2]);
}

/// How many steps after a cascade in flight (CascadeInFlight) takes a frame's
/// source its output for that frame comes out: sections 2 and 3 take the
/// frame a step after section 1 does, and sections 4 and 5 a step after them.
constexpr uint32_t kCascadeFlightSteps = 2;

#if ORVO_LANES
/// One channel's cascade with its sections a frame apart, two to a register
/// (code generation only: each lane is its own section's arithmetic, on its
/// own section's frame). In one step, sections 1 and 2 run side by side on
/// frames m and m - 1, then sections 3 and 4 on frames m - 1 and m - 2, and
/// section 5 on frame m - 2, so a frame's cascade is done two steps after it
/// began. Sections 1 to 4 share one summation order, which is what lets two
/// of them share the operations.
struct CascadeInFlight {
  // Pair 0 is sections 1 and 2, pair 1 sections 3 and 4: their coefficients
  // and memories side by side, and each pair's outputs of the last step.
  SecondOrder<Lanes> pairs[2];
  Lanes w1[2], w2[2];
  Lanes last[2];
};

inline CascadeInFlight TakeCascadeInFlight(const SecondOrder<double> (&sections)[5],
                                           const double* slots) {
  CascadeInFlight k;
  k.pairs[0] = SideBySide(sections[0], sections[1]);
  k.pairs[1] = SideBySide(sections[2], sections[3]);
  k.w1[0] = Lanes{slots[slot::kDetector1W1], slots[slot::kDetector2W1]};
  k.w2[0] = Lanes{slots[slot::kDetector1W2], slots[slot::kDetector2W2]};
  k.w1[1] = Lanes{slots[slot::kDetector3W1], slots[slot::kDetector4W1]};
  k.w2[1] = Lanes{slots[slot::kDetector3W2], slots[slot::kDetector4W2]};
  k.last[0] = k.last[1] = Lanes{0.0, 0.0};
  return k;
}

inline void GiveBackCascadeInFlight(const CascadeInFlight& k, double* slots) {
  slots[slot::kDetector1W1] = k.w1[0][0];
  slots[slot::kDetector2W1] = k.w1[0][1];
  slots[slot::kDetector1W2] = k.w2[0][0];
  slots[slot::kDetector2W2] = k.w2[0][1];
  slots[slot::kDetector3W1] = k.w1[1][0];
  slots[slot::kDetector4W1] = k.w1[1][1];
  slots[slot::kDetector3W2] = k.w2[1][0];
  slots[slot::kDetector4W2] = k.w2[1][1];
}

/// Lane `lane` of a pair run alone, as its own section.
ORVO_INLINE Real StepOneLane(const SecondOrder<double>& c, Real x, Lanes& w1, Lanes& w2, int lane) {
  double m1 = w1[lane], m2 = w2[lane];
  const Real y = StepOlderFirst(c, x, m1, m2);
  w1[lane] = m1;
  w2[lane] = m2;
  return y;
}

/// A step of the cascade in flight on the detector source r of frame m,
/// giving frame m - 2's output. `has[j]` says whether frame m - j is one of
/// the call's; with `kAll` all three are. At either end of a call the
/// sections with a frame run one by one, and the others leave their memories
/// as they are.
template <bool kAll, FrameReads Frame>
ORVO_INLINE Real CascadeInFlightStep(Real r, const Frame& frame,
                                     const SecondOrder<double> (&sections)[5], CascadeInFlight& k,
                                     double* slots,
                                     const bool (&has)[kCascadeFlightSteps + 1]) {
  Lanes a = k.last[0], b = k.last[1];
  const Real t = kAll || has[0] ? PlusEpsilon(r * frame.detectorGain()) : Real(0.0);
  if constexpr (kAll) {
    a = StepOlderFirst(k.pairs[0], PushedInto(t, k.last[0]),
                       k.w1[0], k.w2[0]);
    b = StepOlderFirst(k.pairs[1], HighThenLow(a, k.last[1]),
                       k.w1[1], k.w2[1]);
  } else {
    if (has[1]) a[1] = StepOneLane(sections[1], k.last[0][0], k.w1[0], k.w2[0], 1);
    if (has[0]) a[0] = StepOneLane(sections[0], t, k.w1[0], k.w2[0], 0);
    if (has[2]) b[1] = StepOneLane(sections[3], k.last[1][0], k.w1[1], k.w2[1], 1);
    if (has[1]) b[0] = StepOneLane(sections[2], a[1], k.w1[1], k.w2[1], 0);
  }
  k.last[0] = a;
  k.last[1] = b;
  if (!kAll && !has[2]) return 0.0;
  return StepOlderFirstNewestOut(sections[4], b[1], slots[slot::kDetector5W1],
                                 slots[slot::kDetector5W2]);
}
#endif

}  // namespace orvo

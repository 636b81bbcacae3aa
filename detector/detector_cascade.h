#pragma once

#include "builds/lanes.h"
#include "frame/blocks.h"
#include "frame/frame_view.h"
#include "primitives/sections.h"

namespace orvo {

/// Scales the detector source by detectorGain and filters it through five
/// sections in series. The offset enters once at the input and in the output
/// sums of sections 1 to 4; section 5 adds none, so an all-zero block yields
/// exactly 0 while the memories hold the offset.
template <class V, class M, class C, class Frame>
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

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "primitives/absolute_value.h"
#include "primitives/sections.h"
#include "records/blocks.h"

namespace orvo {

/// What the input stage hands on for one channel (or both, in lanes).
template <class V>
struct InputStageResult {
  // The double first: a 32-bit build aligns it to 4 only, and behind the
  // float it would straddle the 8-byte moves that copy the record, so that
  // reading a copy back would wait for both stores (code generation only).
  V stageSignal;            // u: the difference band of the input section
  SingleOf<V> inputSample;  // x: the raw sample with its input noise
};

/// Raises a max-hold meter to |x|: the stored value survives only when it is
/// strictly greater, so a NaN sample replaces it.
ORVO_INLINE void RaiseInputMeter(float& meter, Single magnitude) {
  if (!(Single(meter) > magnitude)) StoreSingle(meter, magnitude);
}

constexpr double kInputNoise = 1e-8;

/// Adds the input noise (a 1e-8 fraction of the channel's noise value n) to
/// the raw sample, meters the result, channel by channel, and runs the input
/// section, whose difference band is the signal the cell later acts on.
/// `first` is the channel of the value's first lane.
template <class V, class M, class C>
ORVO_INLINE InputStageResult<V> InputStage(V raw, V n, const FirstOrder<C>& section, M& s,
                                           InstanceState& state, int first) {
  const SingleOf<V> x = RoundToSingle(raw + n * Real(kInputNoise));

  const SingleOf<V> magnitude = AbsoluteValue(x);
  for (int c = 0; c < kLanes<V>; ++c) {
    RaiseInputMeter(state.inputPeak[first + c], Lane(magnitude, c));
    RaiseInputMeter(state.inputPeakAll, Lane(magnitude, c));
  }

  const V u = FirstOrderDifference(section, PlusEpsilon(AsReal(x)), s) * Real(0.5);
  return {u, x};
}

}  // namespace orvo

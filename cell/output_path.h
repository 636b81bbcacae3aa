#pragma once

#include <type_traits>

#include "builds/lanes.h"
#include "cell/saturation_stage.h"
#include "primitives/absolute_value.h"
#include "primitives/sections.h"
#include "records/blocks.h"
#include "records/frame_view.h"

namespace orvo {

/// The output path's coefficients, widened once per call: the sections' in the
/// form C (double, or Lanes), the saturation stage's as doubles.
template <class C>
struct OutputCoefficients {
  SecondOrder<C> section1, section2, noise;
  FirstOrder<C> split;
  SaturationCoefficients saturation;
#if ORVO_LANES
  // Section 2 and the noise section side by side, for one channel's path.
  SecondOrder<Lanes> section2AndNoise;
#endif
};

template <class C>
inline OutputCoefficients<C> WidenOutput(const ParameterBlock& p) {
  OutputCoefficients<C> c;
  c.section1 = Widen<C>(p.outputSection1);
  c.section2 = Widen<C>(p.outputSection2);
  c.noise = Widen<C>(p.noiseSection);
  c.split = Widen<C>(p.outputSplit);
  c.saturation = WidenSaturation(p);
#if ORVO_LANES
  if constexpr (std::is_same_v<C, double>) c.section2AndNoise = SideBySide(c.section2, c.noise);
#endif
  return c;
}

/// Output section 2 on o1 and the noise section on the noise input n, in
/// that order: one channel's two sections side by side in one register where
/// the build has lanes (code generation only), each on its own otherwise.
template <class V, class M, class C>
ORVO_INLINE void Section2AndNoise(const OutputCoefficients<C>& c, V o1, V n, M* slots, V& o2,
                                  V& noise) {
#if ORVO_LANES
  if constexpr (kLanes<V> == 1) {
    const Lanes y = StepNewerFirstSideBySide(
        c.section2AndNoise, Lanes{o1, n}, slots[slot::kOutputSection2W1],
        slots[slot::kOutputSection2W2], slots[slot::kNoiseSectionW1], slots[slot::kNoiseSectionW2]);
    o2 = y[0];
    noise = y[1];
    return;
  }
#endif
  o2 = StepNewerFirst(c.section2, o1, slots[slot::kOutputSection2W1],
                      slots[slot::kOutputSection2W2]);
  noise = StepNewerFirstNewestOut(c.noise, n, slots[slot::kNoiseSectionW1],
                                  slots[slot::kNoiseSectionW2]);
}

/// Raises a max-hold meter to |out|: a magnitude equal to or above the stored
/// value replaces it, so a NaN sample leaves the meter as it was.
ORVO_INLINE void RaiseOutputMeter(float& meter, Single magnitude) {
  if (magnitude >= Single(meter)) StoreSingle(meter, magnitude);
}

/// The sample the bypass writes and meters: the input sample, which the x87
/// builds keep unrounded and round to double here.
template <class S>
ORVO_INLINE S BypassSample(S x) {
  if constexpr (std::is_same_v<S, Real>) {
    return Real(RoundToDouble(x));
  } else {
    return x;
  }
}

/// From the gain-applied sample y to the signal before the saturation term:
/// two sections, the band split whose difference band follows the band gain
/// g, outputGain, the hum h and the noise n through its own section.
template <class V, class M, class C, FrameReads Frame>
ORVO_INLINE V ColouredOutput(V y, Real g, Real h, V n, const OutputCoefficients<C>& c,
                             const Frame& frame, M* slots) {
  const V o1 = StepOlderFirst(c.section1, PlusEpsilon(y), slots[slot::kOutputSection1W1],
                              slots[slot::kOutputSection1W2]);
  V o2, filteredNoise;
  Section2AndNoise(c, o1, PlusEpsilon(n), slots, o2, filteredNoise);
  const V p = FirstOrderStep(c.split, o2, slots[slot::kOutputSplit]);
  const V m = (((o2 + p) + g * (o2 - p)) * Real(0.5)) * frame.outputGain();
  const V z = h + m;
  const V q = filteredNoise * frame.noiseLevel();
  return z + q;
}

/// The start of the output path: the cell value v applied to each channel's
/// stage signal u. The product is what ColouredOutput colours, and what the
/// feedback detector hears in the next frame: it is kept as the instance
/// state now holds it (feedbackSample) and, widened, in `feedback`. `first`
/// is the channel of the value's first lane.
template <class V>
ORVO_INLINE V ApplyCell(Real v, V u, InstanceState& state, int first, V& feedback) {
  const V y = v * u;
  feedback = AsStoredSingle(y);
  for (int ch = 0; ch < kLanes<V>; ++ch) {
    StoreSingle(state.channels[first + ch].feedbackSample, Lane(feedback, ch));
  }
  return y;
}

/// The rest of the output path: subtracts the saturation term from the
/// coloured signal z when enabled, and writes and meters either that or, with
/// bypass set, the input sample x, channel by channel. Everything keeps
/// running under bypass; only the written sample changes. out[c] is the
/// output sample of lane c.
template <class V, class M, class C, FrameReads Frame>
ORVO_INLINE void WriteOutput(V z, SingleOf<V> x, const OutputCoefficients<C>& c,
                             const Frame& frame, M* slots, InstanceState& state, int first,
                             float* const* out) {
  if (frame.saturation()) {
    for (int ch = 0; ch < kLanes<V>; ++ch) {
      double m1 = Lane(slots[slot::kSatShelf1], ch);
      double m2 = Lane(slots[slot::kSatShelf2], ch);
      const Real term = Real(SaturationStage(Lane(z, ch), c.saturation, frame, m1, m2));
      SetLane(z, ch, Lane(z, ch) - term);
      SetLane(slots[slot::kSatShelf1], ch, m1);
      SetLane(slots[slot::kSatShelf2], ch, m2);
    }
  }

  const SingleOf<V> sample = frame.bypass() ? BypassSample(x) : RoundToSingle(z);
  const SingleOf<V> magnitude = AbsoluteValue(sample);
  for (int ch = 0; ch < kLanes<V>; ++ch) {
    RaiseOutputMeter(state.outputPeak[first + ch], Lane(magnitude, ch));
    RaiseOutputMeter(state.outputPeakAll, Lane(magnitude, ch));
    StoreSample(out[ch], RoundedToFloat(Lane(sample, ch)));
  }
}

}  // namespace orvo

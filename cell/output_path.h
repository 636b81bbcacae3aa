#pragma once

#include "builds/settings.h"
#include "cell/saturation_stage.h"
#include "detector/detector_cascade.h"
#include "detector/input_stage.h"
#include "frame/blocks.h"
#include "primitives/absolute_value.h"

namespace orvo {

/// The output path's coefficients, widened once per call; the sections' as
/// doubles or (C = Lanes) spread over both lanes, the saturation stage's as
/// doubles, since it runs lane by lane.
template <class C>
struct OutputSections {
  SecondOrder<C> section1, section2, noise;
  FirstOrder<C> split;
  SaturationCoefficients saturation;
};
using OutputCoefficients = OutputSections<double>;

template <class C = double>
inline OutputSections<C> WidenOutput(const ParameterBlock& p) {
  return {Widen<C>(p.outputSection1), Widen<C>(p.outputSection2), Widen<C>(p.noiseSection),
          Widen<C>(p.outputSplit), WidenSaturation(p)};
}

/// What one channel's output path needs from the rest of the frame.
struct OutputFrame {
  Single inputSample;  // x, for the bypass
  Real stageSignal;    // u
  Real cellValue;      // v
  Real bandGain;       // g
  Real hum;            // h
  double noise;        // the channel's value of the noise pair
};

/// Raises a max-hold meter to |out|: a magnitude equal to or above the stored
/// value replaces it, so a NaN sample leaves the meter as it was.
ORVO_INLINE void RaiseOutputMeter(float& meter, Single magnitude) {
  if (magnitude >= Single(meter)) meter = static_cast<float>(magnitude);
}

/// From the gain-applied sample y to the signal before the saturation term:
/// two sections, the band split whose difference band follows the band gain
/// g, outputGain, the hum h and the noise n through its own section. V is one
/// channel's value (Real, memories M = double) or both channels' (Lanes).
template <class V, class M, class C>
ORVO_INLINE V ColouredOutput(V y, Real g, Real h, V n, const OutputSections<C>& c,
                             const ParameterBlock& params, M* slots) {
  M& s1w1 = slots[slot::kOutputSection1W1];
  M& s1w2 = slots[slot::kOutputSection1W2];
  const SecondOrder<C>& c1 = c.section1;
  const V w1 = (PlusEpsilon(y) - AsReal(c1.a2) * s1w2) - AsReal(c1.a1) * s1w1;
  const V o1 = (PlusEpsilon(AsReal(c1.b2) * s1w2) + AsReal(c1.b1) * s1w1) + AsReal(c1.b0) * w1;
  s1w2 = s1w1;
  s1w1 = static_cast<M>(w1);

  M& s2w1 = slots[slot::kOutputSection2W1];
  M& s2w2 = slots[slot::kOutputSection2W2];
  const SecondOrder<C>& c2 = c.section2;
  const V w2 = (o1 - AsReal(c2.a1) * s2w1) - AsReal(c2.a2) * s2w2;
  const V o2 = (PlusEpsilon(AsReal(c2.b1) * s2w1) + AsReal(c2.b0) * w2) + AsReal(c2.b2) * s2w2;
  s2w2 = s2w1;
  s2w1 = static_cast<M>(w2);

  M& s = slots[slot::kOutputSplit];
  const V ws = o2 - AsReal(c.split.c2) * s;
  const V p = AsReal(c.split.c1) * ws - AsReal(c.split.c0) * s;
  s = static_cast<M>(ws);

  const V m = (((o2 + p) + g * (o2 - p)) * Real(0.5)) * Widened(params.outputGain);
  V z = h + m;

  M& nw1 = slots[slot::kNoiseSectionW1];
  M& nw2 = slots[slot::kNoiseSectionW2];
  const SecondOrder<C>& cn = c.noise;
  const V wn = (PlusEpsilon(n) - AsReal(cn.a1) * nw1) - AsReal(cn.a2) * nw2;
  const V q = ((AsReal(cn.b0) * wn + AsReal(cn.b1) * nw1) + AsReal(cn.b2) * nw2) *
              Widened(params.noiseLevel);
  nw2 = nw1;
  nw1 = static_cast<M>(wn);
  return z + q;
}

/// Applies the cell to the channel's stage signal, keeps the product for the
/// feedback detector, colours it, subtracts the saturation term when enabled,
/// and writes and meters either that or, with bypass set, the input sample.
/// Everything keeps running under bypass; only the written sample changes.
ORVO_INLINE void OutputPath(const OutputFrame& f, const OutputCoefficients& c,
                       const ParameterBlock& params, int channel, double* slots,
                       InstanceState& state, float* out) {
  const Real y = f.cellValue * f.stageSignal;
  state.channels[channel].feedbackSample = static_cast<float>(y);

  Real z = ColouredOutput(y, f.bandGain, f.hum, Real(f.noise), c, params, slots);

  if (params.saturationEnable != 0) {
    z = z - Real(SaturationStage(z, c.saturation, params, slots[slot::kSatShelf1],
                                 slots[slot::kSatShelf2]));
  }

  // The x87 builds keep the input sample unrounded; what they write and meter
  // for the bypass is that value rounded to double.
  const Single sample = params.bypass != 0 ? Single(static_cast<double>(f.inputSample))
                                           : static_cast<Single>(z);
  const Single magnitude = AbsoluteValue(sample);
  RaiseOutputMeter(state.outputPeak[channel], magnitude);
  RaiseOutputMeter(state.outputPeakAll, magnitude);
  *out = static_cast<float>(sample);
}

#if ORVO_LANES
/// What both channels' output paths need from the rest of the frame.
struct OutputFrameLanes {
  Lanes inputSample;  // x of each channel, for the bypass
  Lanes stageSignal;  // u of each channel
  Real cellValue;     // v, shared
  Real bandGain;      // g, shared
  Real hum;           // h, shared
  Lanes noise;        // each channel's value of the noise pair
};

/// Both channels' output paths at once; the saturation stage, when enabled,
/// runs for channel 0 and then channel 1. Channel 0's sample is metered and
/// written before channel 1's, as two scalar paths would.
ORVO_INLINE void OutputPath(const OutputFrameLanes& f, const OutputSections<Lanes>& c,
                            const ParameterBlock& params, Lanes* slots, InstanceState& state,
                            float* out0, float* out1) {
  const Lanes y = f.cellValue * f.stageSignal;
  const __m128 feedback = _mm_cvtpd_ps(__m128d(y));
  _mm_store_ss(&state.channels[0].feedbackSample, feedback);
  state.channels[1].feedbackSample = SecondSingle(feedback);

  Lanes z = ColouredOutput(y, f.bandGain, f.hum, f.noise, c, params, slots);

  if (params.saturationEnable != 0) {
    for (int ch = 0; ch < 2; ++ch) {
      double m1 = slots[slot::kSatShelf1][ch];
      double m2 = slots[slot::kSatShelf2][ch];
      z[ch] = z[ch] - Real(SaturationStage(z[ch], c.saturation, params, m1, m2));
      slots[slot::kSatShelf1][ch] = m1;
      slots[slot::kSatShelf2][ch] = m2;
    }
  }

  const __m128 sample = _mm_cvtpd_ps(__m128d(params.bypass != 0 ? f.inputSample : z));
  const __m128 magnitude = SingleMagnitudes(sample);
  RaiseOutputMeter(state.outputPeak[0], _mm_cvtss_f32(magnitude));
  RaiseOutputMeter(state.outputPeakAll, _mm_cvtss_f32(magnitude));
  _mm_store_ss(out0, sample);
  RaiseOutputMeter(state.outputPeak[1], SecondSingle(magnitude));
  RaiseOutputMeter(state.outputPeakAll, SecondSingle(magnitude));
  *out1 = SecondSingle(sample);
}
#endif

}  // namespace orvo

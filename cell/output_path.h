#pragma once

#include "builds/settings.h"
#include "cell/saturation_stage.h"
#include "detector/detector_cascade.h"
#include "detector/input_stage.h"
#include "frame/blocks.h"
#include "primitives/absolute_value.h"

namespace orvo {

/// The output path's coefficients, widened once per call.
struct OutputCoefficients {
  SecondOrderCoefficients section1, section2, noise;
  FirstOrderCoefficients split;
  SaturationCoefficients saturation;
};

inline OutputCoefficients WidenOutput(const ParameterBlock& p) {
  return {Widen(p.outputSection1), Widen(p.outputSection2), Widen(p.noiseSection),
          Widen(p.outputSplit), WidenSaturation(p)};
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

/// Applies the cell to the channel's stage signal, keeps the product for the
/// feedback detector, colours it with two sections and a band split whose
/// difference band follows the band gain, adds the hum and the filtered noise,
/// subtracts the saturation term when enabled, and writes and meters either
/// that or, with bypass set, the input sample. Everything keeps running under
/// bypass; only the written sample changes.
ORVO_INLINE void OutputPath(const OutputFrame& f, const OutputCoefficients& c,
                       const ParameterBlock& params, int channel, double* slots,
                       InstanceState& state, float* out) {
  const Real y = f.cellValue * f.stageSignal;
  state.channels[channel].feedbackSample = static_cast<float>(y);

  double& s1w1 = slots[slot::kOutputSection1W1];
  double& s1w2 = slots[slot::kOutputSection1W2];
  const SecondOrderCoefficients& c1 = c.section1;
  const Real w1 = (PlusEpsilon(y) - Real(c1.a2) * s1w2) - Real(c1.a1) * s1w1;
  const Real o1 = (PlusEpsilon(Real(c1.b2) * s1w2) + Real(c1.b1) * s1w1) + Real(c1.b0) * w1;
  s1w2 = s1w1;
  s1w1 = static_cast<double>(w1);

  double& s2w1 = slots[slot::kOutputSection2W1];
  double& s2w2 = slots[slot::kOutputSection2W2];
  const SecondOrderCoefficients& c2 = c.section2;
  const Real w2 = (o1 - Real(c2.a1) * s2w1) - Real(c2.a2) * s2w2;
  const Real o2 = (PlusEpsilon(Real(c2.b1) * s2w1) + Real(c2.b0) * w2) + Real(c2.b2) * s2w2;
  s2w2 = s2w1;
  s2w1 = static_cast<double>(w2);

  double& s = slots[slot::kOutputSplit];
  const Real ws = o2 - Real(c.split.c2) * s;
  const Real p = Real(c.split.c1) * ws - Real(c.split.c0) * s;
  s = static_cast<double>(ws);

  const Real m = (((o2 + p) + f.bandGain * (o2 - p)) * Real(0.5)) * Real(params.outputGain);
  Real z = f.hum + m;

  double& nw1 = slots[slot::kNoiseSectionW1];
  double& nw2 = slots[slot::kNoiseSectionW2];
  const SecondOrderCoefficients& cn = c.noise;
  const Real wn = (PlusEpsilon(Real(f.noise)) - Real(cn.a1) * nw1) - Real(cn.a2) * nw2;
  const Real q = ((Real(cn.b0) * wn + Real(cn.b1) * nw1) + Real(cn.b2) * nw2) *
                 Real(params.noiseLevel);
  nw2 = nw1;
  nw1 = static_cast<double>(wn);
  z = z + q;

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

}  // namespace orvo

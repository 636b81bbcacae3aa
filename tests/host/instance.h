// A host's blocks for one instance, laid out as a host would allocate them,
// with a preset of ordinary musical coefficients to start from. Nothing here
// loads a deliverable, so the library's own unit tests use it too; a test
// that loads one includes tests/host/library.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "include/orvo.h"

namespace orvo::test {

constexpr double kPi = std::numbers::pi;

struct Instance {
  ParameterBlock params{};
  InstanceState state{};
  double store[2 * ORVO_SLOTS_PER_CHANNEL]{};
  LevelCurveTables curves{};
  TimingTables timing{};
  ResourceBlock resources{};
  BufferDescriptor inputs[2]{};
  BufferDescriptor outputs[2]{};

  Instance() {
    resources.filterStore = store;
    resources.levelCurves = &curves.levelPoints[0][0];
    resources.timingTables = timing.timingPoints;
  }
  Instance(const Instance& o) { *this = o; }
  Instance& operator=(const Instance& o) {
    std::memcpy(static_cast<void*>(this), &o, sizeof o);
    resources.filterStore = store;
    resources.levelCurves = &curves.levelPoints[0][0];
    resources.timingTables = timing.timingPoints;
    return *this;
  }

  // Planar buffers: channel c of a block of n frames at c*n, stride 1.
  void UsePlanar(std::vector<float>& in, std::vector<float>& out, int channels, int frames) {
    for (int c = 0; c < channels; ++c) {
      inputs[c].samples = in.data() + c * frames;
      inputs[c].stride = 1;
      outputs[c].samples = out.data() + c * frames;
      outputs[c].stride = 1;
    }
  }

  int32_t Call(OrvoProcFn proc, int32_t mode, int32_t frames, uint32_t reserved1 = 0,
               uint32_t reserved2 = 0) {
    int32_t reported = 0x5A5A5A5A;
    proc(inputs, reserved1, frames, outputs, mode, &reported, &params, &state, &resources,
         reserved2);
    return reported;
  }
};

// Filters a host would configure, designed with the bilinear transform.
inline void SetPassThrough(SecondOrderSection& s) { s = SecondOrderSection{0, 0, 1, 0, 0, 0}; }

// Second-order Butterworth high-pass at f0 for rate fs, in the record's
// coefficient order (the record's a-weights enter with a minus sign).
inline SecondOrderSection HighPass(double f0, double fs) {
  const double k = std::tan(kPi * f0 / fs);
  const double q = std::sqrt(0.5);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  SecondOrderSection s{};
  s.b0 = float(norm);
  s.b1 = float(-2.0 * norm);
  s.b2 = float(norm);
  s.a1 = float(2.0 * (k * k - 1.0) * norm);
  s.a2 = float((1.0 - k / q + k * k) * norm);
  return s;
}

inline SecondOrderSection LowPass(double f0, double fs) {
  const double k = std::tan(kPi * f0 / fs);
  const double q = std::sqrt(0.5);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  SecondOrderSection s{};
  s.b0 = float(k * k * norm);
  s.b1 = float(2.0 * k * k * norm);
  s.b2 = float(k * k * norm);
  s.a1 = float(2.0 * (k * k - 1.0) * norm);
  s.a2 = float((1.0 - k / q + k * k) * norm);
  return s;
}

// First-order allpass y/x = (c1 - c0 z^-1)/(1 + c2 z^-1) with c1 = c2 = a,
// c0 = -1, so the sum band is the low band below f0 and the difference band
// the high band.
inline FirstOrderSection Allpass(double f0, double fs) {
  const double t = std::tan(kPi * f0 / fs);
  const double a = (t - 1.0) / (t + 1.0);
  return FirstOrderSection{-1.0f, float(a), float(a)};
}

inline void MusicalPreset(Instance& in, double fs = 48000.0) {
  ParameterBlock& p = in.params;
  p = ParameterBlock{};
  const double w = 2.0 * kPi * 60.0 / fs;
  p.oscStepCos = float(std::cos(w));
  p.oscStepSin = float(std::sin(w));
  p.oscSquareGain = 1e-5f;
  p.oscLinearGain = 3e-5f;
  // Difference band of a 20 Hz split: the programme minus its sub-bass.
  p.inputSection = Allpass(20.0, fs);
  p.detectorGain = 2.0f;
  p.detectorSections[0] = HighPass(80.0, fs);
  SetPassThrough(p.detectorSections[1]);
  SetPassThrough(p.detectorSections[2]);
  p.detectorSections[3] = LowPass(12000.0, fs);
  SetPassThrough(p.detectorSections[4]);
  p.bandCompA.split = Allpass(200.0, fs);
  p.bandCompA.attackCoef = 0.99f;
  p.bandCompA.releaseCoef = 0.9995f;
  p.bandCompA.slope = 0.5f;
  p.bandCompA.thresholdDb = -12.0f;
  p.bandCompB = p.bandCompA;
  p.bandCompB.split = Allpass(4000.0, fs);
  p.timingScale = 1.0f;
  p.fixedCoefMajor = 0.9995f;
  p.fixedCoefMinor = 0.99995f;
  p.gainFloor = 0.2f;
  p.gainC0 = 0.1f;
  p.gainC1 = 0.9f;
  p.gainC2 = 0.0f;
  p.gainC3 = 0.0f;
  p.outputSection1 = HighPass(10.0, fs);
  p.outputSection2 = LowPass(20000.0, fs);
  p.outputSplit = Allpass(3000.0, fs);
  p.outputGain = 2.0f;
  p.noiseSection = LowPass(8000.0, fs);
  p.noiseLevel = 1e-5f;
  p.satShelf1 = Allpass(1000.0, fs);
  p.satShelf1Filtered = 0.3f;
  p.satShelf1Direct = 0.7f;
  p.satShelf2 = Allpass(5000.0, fs);
  p.satShelf2Filtered = 0.2f;
  p.satShelf2Direct = 0.8f;
  p.clipKnee = 1.0f;
  p.clipNegGain = 0.05f;
  p.clipPosGain = 0.07f;
  p.clipLinear = 0.06f;

  // The cell target falls from 1 at silence to 0.25 at full level, the same in
  // both sets but for a steeper set 1.
  for (int set = 0; set < 2; ++set) {
    for (int i = 0; i < LevelCurveTables::kPoints; ++i) {
      const double level = i / 25.0;
      in.curves.levelPoints[set][i] = float(0.04 * i);
      in.curves.levelValues[set][i] = float(1.0 - (set ? 0.8 : 0.75) * std::sqrt(level));
    }
  }
  // Faster release at high levels, slower near silence.
  for (int i = 0; i < TimingTables::kPoints; ++i) {
    in.timing.timingPoints[i] = float(1.0 - i / 11.0);
    in.timing.timingMajor[i] = float(0.999 + 0.0009 * i / 11.0);
    in.timing.timingMinor[i] = float(0.9999 + 0.00009 * i / 11.0);
  }
  in.state = InstanceState{};
  in.state.oscCos = 1.0f;
  in.state.cellMajor = 0.75;
  in.state.cellMinor = 0.25;
  in.state.cellMin = 1.0f;
}

// An instance whose first input read faults: the input samples are at the
// null address. Output goes to `out`, room for one frame of two channels.
inline Instance FaultingInstance(float (&out)[2]) {
  Instance in;
  MusicalPreset(in);
  in.inputs[0].samples = in.inputs[1].samples = nullptr;
  in.outputs[0].samples = out;
  in.outputs[1].samples = out + 1;
  return in;
}

// A programme-like test signal: two partials and a slow envelope.
inline std::vector<float> Programme(int channels, int frames, int offset = 0, double fs = 48000.0) {
  std::vector<float> v(size_t(channels) * frames);
  for (int c = 0; c < channels; ++c) {
    for (int n = 0; n < frames; ++n) {
      const double t = (n + offset) / fs;
      const double env = 0.5 + 0.45 * std::sin(2 * kPi * 3.0 * t);
      v[size_t(c) * frames + n] = float(
          env * (0.6 * std::sin(2 * kPi * (220.0 + 110 * c) * t) + 0.3 * std::sin(2 * kPi * 1870.0 * t)));
    }
  }
  return v;
}

}  // namespace orvo::test

// The configurations every benchmark measures: realistic coefficients that
// make the cell move, and the programme or silence a host feeds them.
#pragma once

#include <string>
#include <vector>

#include "tests/fixtures/instance.h"

namespace orvo::bench {

using test::Instance;

struct Configuration {
  const char* name;
  void (*apply)(Instance&);
};

inline const std::vector<Configuration>& Configurations() {
  static const std::vector<Configuration> all = {
      {"plain", [](Instance&) {}},
      {"feedback",
       [](Instance& in) {
         in.params.feedbackDetect = 1;
         in.params.blendMode = 1;
         in.params.blendAmount = 0.3f;
       }},
      {"bands-below",
       [](Instance& in) {
         in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
         in.params.bandCompA.thresholdDb = in.params.bandCompB.thresholdDb = 40.0f;
       }},
      {"bands-compressing",
       [](Instance& in) {
         in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
         in.params.bandCompA.thresholdDb = in.params.bandCompB.thresholdDb = -40.0f;
       }},
      {"saturation", [](Instance& in) { in.params.saturationEnable = 1; }},
      {"everything",
       [](Instance& in) {
         in.params.feedbackDetect = 1;
         in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
         in.params.bandCompA.thresholdDb = in.params.bandCompB.thresholdDb = -40.0f;
         in.params.saturationEnable = 1;
       }},
  };
  return all;
}

constexpr int kRate = 48000;

// An instance in the given configuration that has already processed a
// second of programme, as a host's would have when the measured blocks come.
inline Instance Prepared(OrvoProcFn proc, const Configuration& c, int channels) {
  Instance in;
  test::MusicalPreset(in, kRate);
  c.apply(in);
  std::vector<float> input = test::Programme(channels, kRate), output(input.size());
  in.UsePlanar(input, output, channels, kRate);
  in.Call(proc, channels, kRate);
  return in;
}

// What the measured blocks carry: more programme, or silence after it.
enum class Signal { kMusic, kSilence };

// A stretch of the signal long enough to cycle through without repeating a
// block too soon: planar, `frames` per channel.
inline std::vector<float> Material(Signal s, int channels, int frames) {
  if (s == Signal::kSilence) return std::vector<float>(size_t(channels) * frames, 0.0f);
  return test::Programme(channels, frames, kRate);
}

}  // namespace orvo::bench

// The plug-ins' ports, in index order: the kit's controls in its table's
// order, then the meters, then the audio inputs and the audio outputs. The
// plug-in and its Turtle description are both built from this, so a port's
// index means the same to a host and to the code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kit/control_table.h"
#include "kit/plugin_core.h"

namespace orvo::lv2 {

struct Variant {
  const char* uri;
  const char* name;
  const char* symbol;  // in the presets' URIs
  int channels;
};

inline constexpr Variant kVariants[] = {
    {"urn:orvo:lv2:mono", "Orvo optical compressor (mono)", "mono", 1},
    {"urn:orvo:lv2:stereo", "Orvo optical compressor (linked stereo)", "stereo", 2},
};

// Output controls for a host's meters, over each run() call, in every format
// (the peaks held, falling at kit::kPeakFallDbPerSecond).
struct Meter {
  const char* symbol;
  const char* name;
  double minimum;  // also what silence reads
  double maximum;
  const char* unit;
};

enum MeterIndex { kGainReduction, kInputPeak, kOutputPeak, kMeterCount };
inline constexpr Meter kMeters[kMeterCount] = {
    {"gain_reduction", "Gain reduction", 0, 40, "dB"},
    {"input_peak", "Input peak", -120, 6, "dB"},
    {"output_peak", "Output peak", -120, 6, "dB"},
};

// The core's meters in the meters' units: decibels, at the floor for
// silence, the reduction at most the meter's top; the peaks are the held
// ones, which a host that reads them once in a while still sees.
inline void MeterValues(const kit::CoreMeters& m, float (&values)[kMeterCount]) {
  const auto db = [](float linear, double floor) {
    if (!(linear > 0.0f)) return static_cast<float>(floor);
    return std::max(static_cast<float>(floor), 20.0f * std::log10(linear));
  };
  values[kGainReduction] =
      std::min(m.gainReductionDb, static_cast<float>(kMeters[kGainReduction].maximum));
  values[kInputPeak] = db(m.inputHeld, kMeters[kInputPeak].minimum);
  values[kOutputPeak] = db(m.outputHeld, kMeters[kOutputPeak].minimum);
}

inline constexpr uint32_t ControlCount() { return kit::kControlCount; }
inline constexpr uint32_t MeterPort(int meter) { return ControlCount() + static_cast<uint32_t>(meter); }
inline constexpr uint32_t AudioInPort(int channel) { return MeterPort(kMeterCount) + channel; }
inline constexpr uint32_t AudioOutPort(int channel, int channels) { return AudioInPort(channels) + channel; }
inline constexpr uint32_t PortCount(int channels) { return AudioOutPort(channels, channels); }

}  // namespace orvo::lv2

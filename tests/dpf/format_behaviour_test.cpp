// What the plug-in core promises a musician, heard through each format's
// plug-ins (tests/dpf/targets.h) as a host drives them: the meters, read
// as the host reads its output parameters, tell the peaks of what the host
// gave and got, held and falling at 12 dB a second, and the reduction the
// core reports for the same input in the same blocks; a steady tone gets
// the ratio the ratio control sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "lv2/ports.h"
#include "tests/dpf/targets.h"

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace test = orvo::test;

constexpr double kRate = 48000;
constexpr uint32_t kMaxFrames = 512;

std::size_t ControlIndex(const char* symbol) {
  const kit::ControlDescriptor* c = kit::FindControl(symbol);
  if (c == nullptr) throw std::runtime_error(symbol);
  return static_cast<std::size_t>(c - kit::ControlTable().data());
}

class FormatBehaviour : public ::testing::TestWithParam<test::Target> {
 protected:
  std::unique_ptr<test::PluginDriver> Open(double rate = kRate) const {
    auto d = GetParam().open(GetParam().path(), rate, kMaxFrames);
    EXPECT_EQ(d->Channels(), GetParam().channels);
    return d;
  }
};

// A meter's reading of a peak: dB, at the meter's floor for silence.
double MeterDb(double peak, int meter) {
  const double floor = lv2::kMeters[meter].minimum;
  return peak > 0 ? std::max(floor, 20 * std::log10(peak)) : floor;
}

// The largest finite magnitude: a sample that is not a number is no peak.
double FinitePeak(const std::vector<float>& x) {
  double peak = 0;
  for (float v : x) {
    if (std::isfinite(v)) peak = std::max(peak, std::fabs(double(v)));
  }
  return peak;
}

TEST_P(FormatBehaviour, MetersTellWhatTheHostGaveAndGotAndTheCoresReduction) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> controls;  // the table's values
    bool bypassed;
    double amplitude;  // channel 0's sine; channel 1's is 1.4 times it
    double badSample;  // at frame 5 of every block but the first few, if not 0
    double deepestAtLeast, deepestAtMost;  // the largest reduction of any block, dB
  };
  const Case cases[] = {
      // -6 dBFS over a threshold of -20: some reduction.
      {"defaults", {}, false, 0.5, 0, 1, 40},
      {"deep", {{"peak_reduction", 90}, {"ratio", 10}, {"output_gain", 6}}, false, 0.5, 0, 10, 40},
      // Bypassed, the meters still tell the peaks, and no reduction.
      {"bypassed", {{"peak_reduction", 90}}, true, 0.5, 0, 0, 0},
      {"silence", {{"peak_reduction", 90}}, false, 0, 0, 0, 0},
      {"below the floor", {}, false, 1e-7, 0, 0, 0},
      {"not a number", {{"peak_reduction", 60}}, false, 0.3, nan, 1, 40},
      {"infinity", {{"peak_reduction", 60}}, false, 0.3, -inf, 1, 40},
  };
  const int channels = GetParam().channels;
  const std::size_t enabled = ControlIndex("enabled");
  const uint32_t lengths[] = {256, kMaxFrames, 1, 77, 300};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto plugin = Open();
    kit::PluginCore core(kit::PickDeliverableForThisProcess(), GetParam().deliverables(),
                         channels, kRate);
    for (const auto& [symbol, value] : k.controls) {
      plugin->Set(plugin->Parameter(symbol), value);
      // What the plug-in's core gets: the float a host's parameter carries.
      core.SetControl(ControlIndex(symbol), static_cast<float>(value));
    }
    if (k.bypassed) {
      plugin->Set(plugin->BypassParameter(), 1);
      core.SetControl(enabled, 0);
    }
    const int gr = plugin->Parameter(lv2::kMeters[lv2::kGainReduction].symbol);
    const int inPeak = plugin->Parameter(lv2::kMeters[lv2::kInputPeak].symbol);
    const int outPeak = plugin->Parameter(lv2::kMeters[lv2::kOutputPeak].symbol);

    std::vector<float> in[2], out[2], coreOut[2];
    double deepest = 0;
    double shownIn = 0, shownOut = 0;  // what the peak meters hold
    uint64_t t = 0;
    for (int b = 0; b < 60; ++b) {
      const uint32_t n = lengths[b % std::size(lengths)];
      for (int c = 0; c < channels; ++c) {
        in[c].resize(n);
        out[c].assign(n, 0.0f);
        coreOut[c].assign(n, 0.0f);
        for (uint32_t i = 0; i < n; ++i) {
          in[c][i] = static_cast<float>(k.amplitude * (1 + 0.4 * c) *
                                        std::sin(2 * M_PI * 1000 * double(t + i) / kRate + c));
        }
        if (k.badSample != 0 && b >= 5 && n > 5) in[c][5] = static_cast<float>(k.badSample);
      }
      const float* ins[2] = {in[0].data(), in[1].data()};
      float* outs[2] = {out[0].data(), out[1].data()};
      plugin->Process(ins, outs, n);
      kit::HostBuffers buffers;
      for (int c = 0; c < channels; ++c) {
        buffers.in[c] = in[c].data();
        buffers.out[c] = coreOut[c].data();
      }
      core.Process(buffers, n);
      t += n;

      double gave = 0, got = 0;
      for (int c = 0; c < channels; ++c) {
        gave = std::max(gave, FinitePeak(in[c]));
        got = std::max(got, FinitePeak(out[c]));
        for (float v : out[c]) ASSERT_TRUE(std::isfinite(v)) << "block " << b;
      }
      // A peak meter shows the block's peak or what it showed fallen by
      // 12 dB a second over the block, whichever is higher.
      const double fall = std::pow(10, -12.0 / 20 * n / kRate);
      shownIn = std::max(gave, shownIn * fall);
      shownOut = std::max(got, shownOut * fall);
      SCOPED_TRACE(testing::Message() << "block " << b << " of " << n << " frames");
      EXPECT_NEAR(plugin->Get(inPeak), MeterDb(shownIn, lv2::kInputPeak), 1e-4);
      EXPECT_NEAR(plugin->Get(outPeak), MeterDb(shownOut, lv2::kOutputPeak), 1e-4);
      const float reduction =
          std::min(core.meters().gainReductionDb,
                   static_cast<float>(lv2::kMeters[lv2::kGainReduction].maximum));
      EXPECT_EQ(plugin->Get(gr), reduction);
      deepest = std::max(deepest, plugin->Get(gr));
    }
    EXPECT_GE(deepest, k.deepestAtLeast);
    EXPECT_LE(deepest, k.deepestAtMost);
  }
}

// The ratio set is the ratio a steady tone gets: a 1 kHz sine at the default
// peak reduction (threshold -20 dBFS), at -12 and at 0 dBFS, each from a
// fresh instance, comes out 12 / ratio dB apart once settled (the output's
// level over the input's, over the last second of six), within a tenth of
// the ratio; the detector's modes set through the host's parameter too.
// Feedback gets at most about 4:1, as Controls::ratio says. The kit's
// EveryDetectorModeGivesTheRatioSet holds the library to the same.
TEST_P(FormatBehaviour, SteadyToneGetsTheRatioSet) {
  constexpr double kFeedbackCeiling = 4.0;
  const int channels = GetParam().channels;
  const auto settledGainDb = [&](double detector, double ratio, double toneDbfs) {
    auto plugin = Open();
    plugin->Set(plugin->Parameter("detector"), detector);
    plugin->Set(plugin->Parameter("ratio"), ratio);
    const double amplitude = std::pow(10, toneDbfs / 20);
    const uint32_t n = 256;
    const uint64_t frames = uint64_t(6 * kRate), from = frames - uint64_t(kRate);
    std::vector<float> in(n), out[2] = {std::vector<float>(n), std::vector<float>(n)};
    double inSum = 0, outSum = 0;
    for (uint64_t t = 0; t < frames; t += n) {
      for (uint32_t i = 0; i < n; ++i) {
        in[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 1000 * double(t + i) / kRate));
      }
      const float* ins[2] = {in.data(), in.data()};
      float* outs[2] = {out[0].data(), out[1].data()};
      plugin->Process(ins, outs, n);
      for (uint32_t i = 0; i < n; ++i) {
        if (t + i < from) continue;
        inSum += channels * double(in[i]) * in[i];
        for (int c = 0; c < channels; ++c) outSum += double(out[c][i]) * out[c][i];
      }
    }
    return 10 * std::log10(outSum / inSum);
  };
  const kit::ControlDescriptor& detector = kit::ControlTable()[ControlIndex("detector")];
  for (kit::DetectorMode mode :
       {kit::DetectorMode::kFeedForward, kit::DetectorMode::kFeedback, kit::DetectorMode::kBlend}) {
    kit::Controls c;
    c.detector = mode;
    const double value = detector.get(c);
    for (double ratio : {1.5, 4.0, 8.0, 20.0}) {
      const double rise = 12 + settledGainDb(value, ratio, 0) - settledGainDb(value, ratio, -12);
      const double promised =
          mode == kit::DetectorMode::kFeedback ? std::min(ratio, kFeedbackCeiling) : ratio;
      EXPECT_NEAR(12 / rise, promised, 0.1 * promised)
          << "detector " << detector.choices[static_cast<std::size_t>(value)].word << ", ratio "
          << ratio;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FormatBehaviour, ::testing::ValuesIn(test::kTargets),
                         [](const ::testing::TestParamInfo<test::Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// The plug-in's run() as a real-time host needs it: no allocation, no lock,
// no system call at all, whatever the controls and the input do
// (tests/realtime_guard.h). The rest checks the shell's own duties:
// controls that move take effect, meters are written, bad input stays out.
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "lv2/ports.h"
#include "tests/lv2/plugin_host.h"
#include "tests/realtime_guard.h"

namespace orvo::lv2 {

void PrintTo(const Variant& v, std::ostream* os) { *os << v.uri; }

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxFrames = 1000;

// A tone at `amplitude` from frame `start` into every input, then run().
void RunTone(PluginHost& host, uint32_t frames, float amplitude, uint32_t start = 0) {
  for (int c = 0; c < host.variant.channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      host.in[c][i] = amplitude * static_cast<float>(std::sin(0.05 * (start + i) + c));
    }
  }
  host.Run(frames);
}

bool OutputFinite(const PluginHost& host, uint32_t frames) {
  for (int c = 0; c < host.variant.channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      if (!std::isfinite(host.out[c][i])) return false;
    }
  }
  return true;
}

class PluginRun : public ::testing::TestWithParam<Variant> {};

TEST_P(PluginRun, NeverAllocatesLocksOrCallsTheSystem) {
  PluginHost host(GetParam(), kRate, kMaxFrames);
  ASSERT_NE(host.handle, nullptr) << dlerror();
  RunTone(host, 256, 0.5f);  // the first design happens here, as in any host

  EXPECT_TRUE(test::RunsInRealTime([&] {
    const auto settings = kit::NamedSettings();
    for (int i = 0; i < 60; ++i) {
      // Every control moves, through every named setting and past the ends
      // of the ranges, with blocks of every kind of length: glides, fades
      // and redesigns all run here.
      const kit::Controls c = settings[i % settings.size()].Apply();
      for (const kit::ControlDescriptor& d : kit::ControlTable()) {
        host.Control(d.symbol) = static_cast<float>(d.get(c));
      }
      if (i % 7 == 3) host.Control("ratio") = 1e9f;
      if (i % 7 == 5) host.Control("output_gain") = std::numeric_limits<float>::quiet_NaN();
      // The bypass fades both ways, also while the glides run.
      if (i % 4 >= 2) host.Control("enabled") = 0;
      RunTone(host, i % 3 == 0 ? kMaxFrames : i % 3 == 1 ? 1 : 0, 0.8f, i * 1000);
      if (i % 5 == 0) {
        host.in[0][7] = std::numeric_limits<float>::infinity();
        host.Run(64);
      }
    }
    return OutputFinite(host, 64);
  }));
}

TEST_P(PluginRun, ControlsActAndMetersReport) {
  PluginHost host(GetParam(), kRate, kMaxFrames);
  ASSERT_NE(host.handle, nullptr) << dlerror();
  // Quiet: no gain reduction, the meters read the tone's peak (-20 dBFS).
  host.Control("peak_reduction") = 0;
  for (int i = 0; i < 20; ++i) RunTone(host, 512, 0.1f, i * 512);
  EXPECT_NEAR(host.meters[kInputPeak], -20.0, 0.1);
  EXPECT_LT(host.meters[kGainReduction], 0.5);
  // A moved control takes effect at the next block: deep compression, shown
  // once the output's peak meter has fallen from the tone's peak to it.
  host.Control("peak_reduction") = 100;
  for (int i = 0; i < 150; ++i) RunTone(host, 512, 0.1f, i * 512);
  EXPECT_GT(host.meters[kGainReduction], 6.0);
  EXPECT_LT(host.meters[kOutputPeak], host.meters[kInputPeak] - 6.0);
  // Disabled, once the fade is over, the output is the input bit for bit,
  // however deep the cell is, and the meter shows no reduction.
  host.Control("enabled") = 0;
  RunTone(host, 512, 0.1f);
  RunTone(host, 512, 0.1f);
  for (int c = 0; c < host.variant.channels; ++c) {
    for (int i = 0; i < 512; ++i) ASSERT_EQ(host.out[c][i], host.in[c][i]) << i;
  }
  EXPECT_EQ(host.meters[kGainReduction], 0.0f);
  EXPECT_FALSE(std::signbit(host.meters[kGainReduction]));
  // In silence the peaks fall from the tone's at 12 dB a second, down to
  // the meters' floor, not to -inf.
  host.Control("enabled") = 1;
  const float tone = host.meters[kInputPeak];
  RunTone(host, 512, 0.0f);
  EXPECT_NEAR(host.meters[kInputPeak], tone - 12.0 * 512 / kRate, 1e-4);
  // The blocks of silence after which the fall is still above the floor.
  const int above = static_cast<int>((tone - kMeters[kInputPeak].minimum) / 12.0 * kRate / 512);
  for (int i = 1; i < above; ++i) RunTone(host, 512, 0.0f);
  EXPECT_GT(host.meters[kInputPeak], static_cast<float>(kMeters[kInputPeak].minimum)) << "fell too soon";
  RunTone(host, 512, 0.0f);
  EXPECT_EQ(host.meters[kInputPeak], static_cast<float>(kMeters[kInputPeak].minimum));
  EXPECT_EQ(host.meters[kOutputPeak], static_cast<float>(kMeters[kOutputPeak].minimum));
}

INSTANTIATE_TEST_SUITE_P(Bundle, PluginRun, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.symbol);
                         });

}  // namespace
}  // namespace orvo::lv2

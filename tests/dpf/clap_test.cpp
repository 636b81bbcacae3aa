// The CLAP plug-ins as a host loads them: a loader of our own over the CLAP
// headers DPF ships. Their parameters must be the kit's table, the enable the
// host's bypass (turned over), and their output the plug-in core's own, bit
// for bit, run over the same deliverable in the same blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "kit/control_table.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "lv2/ports.h"
#include "tests/dpf/clap_host.h"

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace test = orvo::test;

using test::ClapPlugin;
using test::Events;
using test::kRate;
constexpr uint32_t kBlock = test::kMaxFrames;

uint32_t ControlIndex(std::string_view symbol) {
  const kit::ControlDescriptor* c = kit::FindControl(symbol);
  EXPECT_NE(c, nullptr) << symbol;
  return static_cast<uint32_t>(c - kit::ControlTable().data());
}

using test::Variant;

class ClapTest : public ::testing::TestWithParam<Variant> {
 protected:
  std::string File() const { return test::ClapDir() + "/" + GetParam().file; }
  int Channels() const { return GetParam().channels; }
};

TEST_P(ClapTest, ParametersAreTheTableThenTheMeters) {
  ClapPlugin plugin(File(), Channels());
  const auto table = kit::ControlTable();
  ASSERT_EQ(plugin.params->count(plugin.plugin_), table.size() + lv2::kMeterCount);
  const uint32_t enabled = ControlIndex("enabled");
  for (uint32_t i = 0; i < table.size() + lv2::kMeterCount; ++i) {
    clap_param_info_t info{};
    ASSERT_TRUE(plugin.params->get_info(plugin.plugin_, i, &info));
    SCOPED_TRACE(info.name);
    EXPECT_EQ(info.id, i);
    if (i >= table.size()) {
      const lv2::Meter& m = lv2::kMeters[i - table.size()];
      EXPECT_STREQ(info.name, m.name);
      EXPECT_STREQ(info.module, m.symbol);
      EXPECT_TRUE(info.flags & CLAP_PARAM_IS_READONLY);
      EXPECT_EQ(info.min_value, static_cast<float>(m.minimum));
      EXPECT_EQ(info.max_value, static_cast<float>(m.maximum));
      continue;
    }
    const kit::ControlDescriptor& c = table[i];
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_READONLY);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_EQ(info.min_value, static_cast<float>(c.minimum));
    EXPECT_EQ(info.max_value, static_cast<float>(c.maximum));
    if (i == enabled) {
      // Bypass: 1 when bypassed, where the enable is 1 when processing.
      EXPECT_TRUE(info.flags & CLAP_PARAM_IS_BYPASS);
      EXPECT_EQ(info.default_value, 1.0 - c.Default());
      EXPECT_EQ(plugin.Value(i), 1.0 - c.Default());
      continue;
    }
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_BYPASS);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.module, c.symbol);
    EXPECT_EQ(info.default_value, static_cast<float>(c.Default()));
    EXPECT_EQ(plugin.Value(i), static_cast<float>(c.Default()));
    EXPECT_EQ(static_cast<bool>(info.flags & CLAP_PARAM_IS_STEPPED), c.kind != kit::ControlKind::kNumber);
  }
}

// The plug-in and the core side by side over a 1 kHz sine, block by block;
// `moves` gives, for a block, the parameter (by CLAP id and value) the host
// sets at its start, and the core gets the control it stands for.
struct Move {
  uint32_t block;
  uint32_t id;
  double parameter;
  double control;
};

class SideBySide {
 public:
  SideBySide(const std::string& file, int channels)
      : channels_(channels),
        plugin_(file, channels),
        core_(kit::PickDeliverableForThisProcess(), test::ClapDir(), channels, kRate) {}

  // Runs `blocks` blocks; returns whether the plug-in's output equalled the
  // core's throughout, and leaves the last block's input and output.
  void Run(uint32_t blocks, const std::vector<Move>& moves) {
    Events events;
    for (uint32_t b = 0; b < blocks; ++b) {
      // A block of odd length now and then, as hosts do.
      const uint32_t frames = b % 7 == 3 ? kBlock - 129 : kBlock;
      for (const Move& m : moves) {
        if (m.block != b) continue;
        events.Set(m.id, m.parameter);
        core_.SetControl(m.id, m.control);
      }
      for (int c = 0; c < channels_; ++c) {
        in_[c].resize(frames);
        out_[c].assign(frames, NAN);
        expected_[c].assign(frames, NAN);
        for (uint32_t i = 0; i < frames; ++i) {
          in_[c][i] = static_cast<float>((0.5 - 0.2 * c) * std::sin(2 * std::numbers::pi * 1000 * (t_ + i) / kRate));
        }
      }
      float* in[2] = {in_[0].data(), in_[1].data()};
      float* out[2] = {out_[0].data(), out_[1].data()};
      plugin_.Process(in, out, frames, events);
      kit::HostBuffers buffers;
      for (int c = 0; c < channels_; ++c) {
        buffers.in[c] = in_[c].data();
        buffers.out[c] = expected_[c].data();
      }
      core_.Process(buffers, frames);
      for (int c = 0; c < channels_; ++c) {
        ASSERT_EQ(std::memcmp(out_[c].data(), expected_[c].data(), frames * sizeof(float)), 0)
            << "block " << b << ", channel " << c;
      }
      t_ += frames;
    }
  }

  bool OutputIsInput() const {
    for (int c = 0; c < channels_; ++c) {
      if (std::memcmp(out_[c].data(), in_[c].data(), in_[c].size() * sizeof(float)) != 0) return false;
    }
    return true;
  }

  double Meter(int meter) const { return plugin_.Value(kit::kControlCount + meter); }
  const kit::CoreMeters& CoreMeters() const { return core_.meters(); }

 private:
  int channels_;
  ClapPlugin plugin_;
  kit::PluginCore core_;
  std::vector<float> in_[2], out_[2], expected_[2];
  uint64_t t_ = 0;
};

TEST_P(ClapTest, StillDefaultsAreTheCoresOutput) {
  SideBySide s(File(), Channels());
  ASSERT_NO_FATAL_FAILURE(s.Run(100, {}));
  EXPECT_FALSE(s.OutputIsInput());  // processed, not passed through
}

TEST_P(ClapTest, BypassPassesTheInputAfterTheFade) {
  SideBySide s(File(), Channels());
  const uint32_t enabled = ControlIndex("enabled");
  // Half a second in, the host bypasses: 10 ms of fade is two blocks.
  ASSERT_NO_FATAL_FAILURE(s.Run(52, {{50, enabled, 1.0, 0.0}}));
  EXPECT_TRUE(s.OutputIsInput());
  EXPECT_EQ(s.Meter(lv2::kGainReduction), 0.0);
  // And back.
  ASSERT_NO_FATAL_FAILURE(s.Run(5, {{2, enabled, 0.0, 1.0}}));
  EXPECT_FALSE(s.OutputIsInput());
}

TEST_P(ClapTest, PeakReductionShowsOnTheMeter) {
  SideBySide s(File(), Channels());
  ASSERT_NO_FATAL_FAILURE(s.Run(60, {{10, ControlIndex("peak_reduction"), 90.0, 90.0}}));
  const float reduction = s.CoreMeters().gainReductionDb;
  EXPECT_GT(reduction, 1.0f);
  EXPECT_EQ(s.Meter(lv2::kGainReduction), reduction);
  EXPECT_EQ(s.Meter(lv2::kOutputPeak), 20.0f * std::log10(s.CoreMeters().outputPeak));
}

INSTANTIATE_TEST_SUITE_P(Variants, ClapTest, ::testing::ValuesIn(test::kVariants), test::VariantName);

}  // namespace

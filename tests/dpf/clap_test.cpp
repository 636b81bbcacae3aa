// The CLAP plug-ins as a host loads them: a loader of our own over the CLAP
// headers DPF ships. Their parameters must be the kit's table, the enable the
// host's bypass (turned over), and their output the plug-in core's own, bit
// for bit, run over the same deliverable in the same blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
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
  // The core loads the deliverable from `dir`, as the plug-in does from its
  // own.
  SideBySide(const std::string& file, int channels, const std::string& dir = test::ClapDir())
      : channels_(channels),
        plugin_(file, channels),
        core_(kit::PickDeliverableForThisProcess(), dir, channels, kRate) {}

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
  EXPECT_EQ(s.Meter(lv2::kOutputPeak), 20.0f * std::log10(s.CoreMeters().outputHeld));
}

// Sine blocks through a plug-in, kept for comparing two instances.
std::vector<float> Render(ClapPlugin& plugin, int channels, uint32_t blocks) {
  std::vector<float> in[2], out[2], all;
  Events none;
  for (uint32_t b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      in[c].resize(kBlock);
      out[c].assign(kBlock, NAN);
      for (uint32_t i = 0; i < kBlock; ++i) {
        in[c][i] = static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * 440 * (b * kBlock + i) / kRate));
      }
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    plugin.Process(ins, outs, kBlock, none);
    for (int c = 0; c < channels; ++c) all.insert(all.end(), out[c].begin(), out[c].end());
  }
  return all;
}

// A host's session: every control away from its default (the bypass too, in
// one case), saved from one instance and loaded into a fresh one, which must
// hold the same values, and sound as an instance given them by the host.
TEST_P(ClapTest, StateRestoresEveryControlInAFreshInstance) {
  const uint32_t enabled = ControlIndex("enabled");
  for (const bool bypass : {false, true}) {
    SCOPED_TRACE(bypass ? "bypassed" : "processing");
    ClapPlugin first(File(), Channels());
    std::vector<double> values;
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      clap_param_info_t info{};
      ASSERT_TRUE(first.params->get_info(first.plugin_, i, &info));
      double v = info.flags & CLAP_PARAM_IS_STEPPED
                     ? (info.default_value == info.min_value ? info.max_value : info.min_value)
                     : info.min_value + 0.3 * (info.max_value - info.min_value);
      if (i == enabled) v = bypass ? 1.0 : 0.0;
      values.push_back(v);
    }
    Events moves, again;
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      moves.Set(i, values[i]);
      again.Set(i, values[i]);
    }
    float silence[kBlock] = {};
    float sink[2][kBlock];
    float* in[2] = {silence, silence};
    float* out[2] = {sink[0], sink[1]};
    ASSERT_NO_FATAL_FAILURE(first.Process(in, out, kBlock, moves));
    const std::vector<char> state = first.SaveState();
    // DPF reads a state 511 bytes at a time and misreads one split inside a
    // string: a state this short reaches it whole from a host that gives
    // what is asked for.
    EXPECT_LE(state.size(), 511u);

    ClapPlugin loaded(File(), Channels());
    ASSERT_TRUE(loaded.LoadState(state));
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      clap_param_info_t info{};
      ASSERT_TRUE(loaded.params->get_info(loaded.plugin_, i, &info));
      SCOPED_TRACE(info.name);
      EXPECT_EQ(loaded.Value(i), first.Value(i));
      if (i != enabled || bypass) {
        EXPECT_NE(loaded.Value(i), info.default_value);
      }
    }
    ClapPlugin told(File(), Channels());
    ASSERT_NO_FATAL_FAILURE(told.Process(in, out, 0, again));
    EXPECT_EQ(Render(loaded, Channels(), 40), Render(told, Channels(), 40));
  }
}

// What a session saved with this version holds, in DPF 1.6's form: values
// by symbol, so the parameters' order and any added later leave it loading.
// The symbols are part of every saved session and never change.
TEST_P(ClapTest, ASessionOfThisVersionLoads) {
  using namespace std::string_literals;
  const std::string saved =
      "__dpf_program__\0" "0\0"
      "__dpf_parameters_begin__\0"
      "peak_reduction\0" "72.5\0" "ratio\0" "8\0" "output_gain\0" "-3.25\0" "detector\0" "2\0"
      "blend_amount\0" "0.25\0" "emphasis\0" "6\0" "colour\0" "-0.5\0" "hum\0" "1\0"
      "hum_level\0" "-70\0" "noise_level\0" "-90\0" "drive\0" "0.75\0" "limit_bass\0" "1\0"
      "limit_treble\0" "1\0" "enabled\0" "1\0"
      "__dpf_parameters_end__\0" "\xfe"s;
  ClapPlugin plugin(File(), Channels());
  ASSERT_TRUE(plugin.LoadState(std::vector<char>(saved.begin(), saved.end() + 1)));
  const struct {
    const char* symbol;
    double parameter;
  } expected[] = {{"peak_reduction", 72.5}, {"ratio", 8},       {"output_gain", -3.25}, {"detector", 2},
                  {"blend_amount", 0.25},   {"emphasis", 6},    {"colour", -0.5},       {"hum", 1},
                  {"hum_level", -70},       {"noise_level", -90}, {"drive", 0.75},      {"limit_bass", 1},
                  {"limit_treble", 1},      {"enabled", 1}};
  for (const auto& e : expected) EXPECT_EQ(plugin.Value(ControlIndex(e.symbol)), e.parameter) << e.symbol;
}

// A plug-in folder whose path is not ASCII (a user's name, a language's
// folder names): the plug-in still finds and loads its deliverable there.
TEST_P(ClapTest, LoadsFromAFolderNamedInAnyLanguage) {
  namespace fs = std::filesystem;
  // Beside the plug-ins' own folder, in a place of this build's (a wine
  // prefix's temporary folder may not be there), named for that folder so
  // that the word sizes' runs keep apart.
  const fs::path plugins = fs::path(test::ClapDir());
  const fs::path dir = plugins.parent_path() / (fs::path(u8"orvo Ölçü ✓ 音 ").u8string() +
                                                plugins.filename().u8string());
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(plugins)) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  const std::u8string u8 = dir.u8string();
  const std::string utf8(u8.begin(), u8.end());
  {
    SideBySide s(utf8 + "/" + GetParam().file, Channels(), utf8);
    ASSERT_NO_FATAL_FAILURE(s.Run(20, {}));
    EXPECT_FALSE(s.OutputIsInput());
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Variants, ClapTest, ::testing::ValuesIn(test::kVariants), test::VariantName);

}  // namespace

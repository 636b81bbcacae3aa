// The VST3 plug-ins as a host loads them: a loader of our own over DPF's
// VST3 headers. Their parameters must be DPF's program change at ID 0, then
// the kit's table at ID 1 + index (the enable the host's bypass, turned
// over), then the meters; their output the plug-in core's own, bit for bit,
// run over the same deliverable in the same blocks; their state must bring a
// fresh instance to the same parameters and sound, and their programs must
// be the named settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/control_table.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "lv2/ports.h"
#include "tests/dpf/vst3_host.h"

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace test = orvo::test::vst3;

using test::kRate;
using test::ParameterChanges;
using test::Variant;
using test::Vst3Plugin;
constexpr int32_t kBlock = test::kMaxFrames;

uint32_t ControlIndex(std::string_view symbol) {
  const kit::ControlDescriptor* c = kit::FindControl(symbol);
  EXPECT_NE(c, nullptr) << symbol;
  return static_cast<uint32_t>(c - kit::ControlTable().data());
}
// The VST3 parameter ID of the table's control or of a meter.
v3_param_id ControlId(uint32_t index) { return index + 1; }
v3_param_id MeterId(int meter) { return ControlId(kit::kControlCount) + static_cast<v3_param_id>(meter); }

// DPF's parameters are floats: what a host reads back of a control.
double AsParameter(uint32_t index, double control) {
  const double v = index == ControlIndex("enabled") ? 1.0 - control : control;
  return static_cast<float>(v);
}

class Vst3Test : public ::testing::TestWithParam<Variant> {};

TEST_P(Vst3Test, ParametersAreTheProgramThenTheTableThenTheMeters) {
  Vst3Plugin plugin(GetParam());
  EXPECT_EQ(plugin.classCount(), 1);
  const auto table = kit::ControlTable();
  ASSERT_EQ(plugin.ParameterCount(), static_cast<int32_t>(1 + table.size() + lv2::kMeterCount));

  const v3_param_info program = plugin.Info(0);
  EXPECT_EQ(program.param_id, 0u);
  EXPECT_TRUE(program.flags & V3_PARAM_PROGRAM_CHANGE);
  EXPECT_FALSE(program.flags & V3_PARAM_IS_BYPASS);
  EXPECT_EQ(program.step_count, static_cast<int32_t>(kit::NamedSettings().size()));

  const uint32_t enabled = ControlIndex("enabled");
  int bypasses = 0;
  for (uint32_t i = 0; i < table.size() + lv2::kMeterCount; ++i) {
    const v3_param_info info = plugin.Info(static_cast<int32_t>(i + 1));
    const std::string title = test::Utf8(info.title);
    SCOPED_TRACE(title);
    // The ID goes into users' projects: it is 1 + the index, for ever.
    EXPECT_EQ(info.param_id, i + 1);
    const v3_param_id id = info.param_id;
    bypasses += (info.flags & V3_PARAM_IS_BYPASS) != 0;
    if (i >= table.size()) {
      const lv2::Meter& m = lv2::kMeters[i - table.size()];
      EXPECT_EQ(title, m.name);
      EXPECT_EQ(test::Utf8(info.units), m.unit);
      EXPECT_TRUE(info.flags & V3_PARAM_READ_ONLY);
      EXPECT_EQ(plugin.ToPlain(id, 0.0), static_cast<float>(m.minimum));
      EXPECT_EQ(plugin.ToPlain(id, 1.0), static_cast<float>(m.maximum));
      continue;
    }
    const kit::ControlDescriptor& c = table[i];
    EXPECT_FALSE(info.flags & V3_PARAM_READ_ONLY);
    EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
    EXPECT_EQ(plugin.ToPlain(id, 0.0), static_cast<float>(c.minimum));
    EXPECT_EQ(plugin.ToPlain(id, 1.0), static_cast<float>(c.maximum));
    EXPECT_EQ(plugin.ToPlain(id, info.default_normalised_value), AsParameter(i, c.Default()));
    EXPECT_EQ(plugin.Plain(id), AsParameter(i, c.Default()));
    switch (c.kind) {
      case kit::ControlKind::kNumber: EXPECT_EQ(info.step_count, 0); break;
      case kit::ControlKind::kToggle: EXPECT_EQ(info.step_count, 1); break;
      case kit::ControlKind::kChoice:
        EXPECT_EQ(info.step_count, static_cast<int32_t>(c.choices.size()) - 1);
        EXPECT_TRUE(info.flags & V3_PARAM_IS_LIST);
        for (std::size_t k = 0; k < c.choices.size(); ++k) {
          EXPECT_EQ(plugin.ValueString(id, plugin.ToNormalised(id, static_cast<double>(k))), c.choices[k].label);
        }
        break;
    }
    if (i == enabled) {
      // Bypass: 1 when bypassed, where the enable is 1 when processing.
      EXPECT_TRUE(info.flags & V3_PARAM_IS_BYPASS);
      EXPECT_EQ(title, "Bypass");
      continue;
    }
    EXPECT_EQ(title, c.name);
    // DPF 1.6 hands VST3 hosts ASCII only (strncpy_utf16 in
    // DistrhoPluginVST.hpp skips every byte from 0x80): a unit such as "×"
    // arrives empty, so only the ASCII units can be held to the table.
    const std::string_view unit = c.unit;
    if (std::all_of(unit.begin(), unit.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
      EXPECT_EQ(test::Utf8(info.units), unit);
    }
  }
  EXPECT_EQ(bypasses, 1);
}

// The plug-in and the core side by side over a 1 kHz sine, block by block;
// `moves` gives, for a block, the parameter (by table index, plain value) the
// host sets at its start, normalised by the controller as a host does; the
// core gets the control it stands for, as the controller reads the value back.
struct Move {
  uint32_t block;
  uint32_t index;
  double plain;
};

class SideBySide {
 public:
  explicit SideBySide(const Variant& v)
      : channels_(v.channels),
        plugin_(v),
        core_(kit::PickDeliverableForThisProcess(), test::BinaryDir(v), v.channels, kRate) {}

  void Run(uint32_t blocks, const std::vector<Move>& moves) {
    const uint32_t enabled = ControlIndex("enabled");
    for (uint32_t b = 0; b < blocks; ++b) {
      // A block of odd length now and then, as hosts do.
      const int32_t frames = b % 7 == 3 ? kBlock - 129 : kBlock;
      for (const Move& m : moves) {
        if (m.block != b) continue;
        const v3_param_id id = ControlId(m.index);
        const double normalised = plugin_.ToNormalised(id, m.plain);
        changes_.Set(id, normalised);
        const double plain = plugin_.ToPlain(id, normalised);
        core_.SetControl(m.index, m.index == enabled ? 1.0 - plain : plain);
      }
      for (int c = 0; c < channels_; ++c) {
        in_[c].resize(frames);
        out_[c].assign(frames, NAN);
        expected_[c].assign(frames, NAN);
        for (int32_t i = 0; i < frames; ++i) {
          in_[c][i] = static_cast<float>((0.5 - 0.2 * c) * std::sin(2 * std::numbers::pi * 1000 * (t_ + i) / kRate));
        }
      }
      float* in[2] = {in_[0].data(), in_[1].data()};
      float* out[2] = {out_[0].data(), out_[1].data()};
      ASSERT_EQ(plugin_.Run(in, out, frames, changes_), V3_OK);
      kit::HostBuffers buffers;
      for (int c = 0; c < channels_; ++c) {
        buffers.in[c] = in_[c].data();
        buffers.out[c] = expected_[c].data();
      }
      core_.Process(buffers, static_cast<uint32_t>(frames));
      for (int c = 0; c < channels_; ++c) {
        ASSERT_EQ(std::memcmp(out_[c].data(), expected_[c].data(), frames * sizeof(float)), 0)
            << "block " << b << ", channel " << c;
      }
      t_ += frames;
    }
  }

  // The host picks program k on the controller; the core gets the named
  // setting's controls (DPF's floats), all but the enable.
  void SelectProgram(int32_t k) {
    ASSERT_EQ(plugin_.SelectProgram(k), V3_OK);
    const kit::Controls controls = k == 0 ? kit::Controls{} : kit::NamedSettings()[k - 1].Apply();
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
      if (i != ControlIndex("enabled")) core_.SetControl(i, static_cast<float>(table[i].get(controls)));
    }
  }

  bool OutputIsInput() const {
    for (int c = 0; c < channels_; ++c) {
      if (std::memcmp(out_[c].data(), in_[c].data(), in_[c].size() * sizeof(float)) != 0) return false;
    }
    return true;
  }

  // A meter as the host last heard of it, in its units (NaN if never), and
  // the core's.
  double Meter(int meter) const {
    const double written = plugin_.Written(MeterId(meter));
    return std::isnan(written) ? written : plugin_.ToPlain(MeterId(meter), written);
  }
  float CoreMeter(int meter) const {
    float values[lv2::kMeterCount];
    lv2::MeterValues(core_.meters(), values);
    return values[meter];
  }
  const kit::CoreMeters& CoreMeters() const { return core_.meters(); }

 private:
  int channels_;
  Vst3Plugin plugin_;
  kit::PluginCore core_;
  ParameterChanges changes_;
  std::vector<float> in_[2], out_[2], expected_[2];
  int64_t t_ = 0;
};

TEST_P(Vst3Test, StillDefaultsAreTheCoresOutput) {
  SideBySide s(GetParam());
  ASSERT_NO_FATAL_FAILURE(s.Run(100, {}));
  EXPECT_FALSE(s.OutputIsInput());  // processed, not passed through
}

TEST_P(Vst3Test, MovedControlsAreTheCoresOutputAndShowOnTheMeters) {
  SideBySide s(GetParam());
  ASSERT_NO_FATAL_FAILURE(s.Run(60, {{10, ControlIndex("peak_reduction"), 90.0},
                                     {20, ControlIndex("detector"), 2.0},
                                     {25, ControlIndex("colour"), 0.3},
                                     {30, ControlIndex("limit_bass"), 1.0},
                                     {40, ControlIndex("output_gain"), -4.5}}));
  EXPECT_GT(s.CoreMeters().gainReductionDb, 1.0f);
  for (int m = 0; m < lv2::kMeterCount; ++m) {
    SCOPED_TRACE(lv2::kMeters[m].name);
    EXPECT_EQ(s.Meter(m), s.CoreMeter(m));
  }
}

TEST_P(Vst3Test, BypassPassesTheInputAfterTheFade) {
  SideBySide s(GetParam());
  const uint32_t enabled = ControlIndex("enabled");
  // Half a second in, the host bypasses: 10 ms of fade is two blocks.
  ASSERT_NO_FATAL_FAILURE(s.Run(52, {{50, enabled, 1.0}}));
  EXPECT_TRUE(s.OutputIsInput());
  EXPECT_EQ(s.Meter(lv2::kGainReduction), 0.0);
  // And back.
  ASSERT_NO_FATAL_FAILURE(s.Run(5, {{2, enabled, 0.0}}));
  EXPECT_FALSE(s.OutputIsInput());
}

// The same sine through two instances, block by block; whether their
// output was the same throughout.
::testing::AssertionResult SameOutput(Vst3Plugin& a, Vst3Plugin& b, int channels, int blocks) {
  std::vector<float> in[2], outA[2], outB[2];
  ParameterChanges none;
  for (int c = 0; c < channels; ++c) {
    in[c].resize(kBlock);
    outA[c].resize(kBlock);
    outB[c].resize(kBlock);
  }
  for (int block = 0; block < blocks; ++block) {
    for (int c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < kBlock; ++i) {
        in[c][i] = static_cast<float>(0.6 * std::sin(0.07 * (block * kBlock + i) + c));
      }
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outsA[2] = {outA[0].data(), outA[1].data()};
    float* outsB[2] = {outB[0].data(), outB[1].data()};
    if (a.Run(ins, outsA, kBlock, none) != V3_OK || b.Run(ins, outsB, kBlock, none) != V3_OK) {
      return ::testing::AssertionFailure() << "process failed in block " << block;
    }
    for (int c = 0; c < channels; ++c) {
      if (std::memcmp(outA[c].data(), outB[c].data(), kBlock * sizeof(float)) != 0) {
        return ::testing::AssertionFailure() << "block " << block << ", channel " << c << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_P(Vst3Test, StateBringsAFreshInstanceToTheSameParametersAndSound) {
  const Variant v = GetParam();
  Vst3Plugin first(v);
  // A program, and then controls moved away from it and from the defaults,
  // as a user would.
  ASSERT_EQ(first.SelectProgram(2), V3_OK);
  const std::vector<std::pair<uint32_t, double>> moves = {
      {ControlIndex("peak_reduction"), 63.5}, {ControlIndex("ratio"), 7.25},
      {ControlIndex("detector"), 1.0},        {ControlIndex("limit_treble"), 1.0},
      {ControlIndex("colour"), -0.35},        {ControlIndex("noise_level"), -75.0},
      {ControlIndex("hum"), 2.0},             {ControlIndex("hum_level"), -66.0}};
  ParameterChanges changes;
  for (const auto& [index, plain] : moves) {
    changes.Set(ControlId(index), first.ToNormalised(ControlId(index), plain));
  }
  std::vector<float> in[2], out[2];
  for (int c = 0; c < v.channels; ++c) {
    in[c].assign(kBlock, 0.25f);
    out[c].resize(kBlock);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  for (int block = 0; block < 10; ++block) ASSERT_EQ(first.Run(ins, outs, kBlock, changes), V3_OK);
  for (const auto& [index, plain] : moves) {
    ASSERT_NE(first.Plain(ControlId(index)), AsParameter(index, kit::ControlTable()[index].Default()));
  }

  const test::Vst3State state = first.GetState();
  ASSERT_FALSE(state.component.empty());
  Vst3Plugin second(v);
  second.SetState(state);
  EXPECT_TRUE(second.handler.restartFlags & V3_RESTART_PARAM_VALUES_CHANGED);
  // The controls, not the program parameter: DPF 1.6 loads the saved program
  // (DistrhoPluginVST3.cpp:1057) but leaves the value it reports for ID 0 at
  // the first program, so a host shows "Default" after a reload.
  for (uint32_t i = 0; i < kit::kControlCount; ++i) {
    SCOPED_TRACE(kit::ControlTable()[i].symbol);
    EXPECT_EQ(second.Plain(ControlId(i)), first.Plain(ControlId(i)));
  }

  // From rest, as a host resumes a project, the two sound the same.
  ASSERT_EQ(first.SetActive(false), V3_OK);
  ASSERT_EQ(first.SetActive(true), V3_OK);
  EXPECT_TRUE(SameOutput(first, second, v.channels, 40));
}

TEST_P(Vst3Test, ProgramsAreTheNamedSettingsAndLeaveTheBypass) {
  Vst3Plugin plugin(GetParam());
  const auto settings = kit::NamedSettings();
  const auto table = kit::ControlTable();
  ASSERT_TRUE(plugin.HasPrograms());
  EXPECT_EQ(plugin.ProgramParameter(), 0u);
  ASSERT_EQ(plugin.ProgramCount(), static_cast<int32_t>(1 + settings.size()));
  EXPECT_EQ(plugin.ProgramName(0), "Default");
  for (std::size_t k = 0; k < settings.size(); ++k) {
    EXPECT_EQ(plugin.ProgramName(static_cast<int32_t>(k + 1)), settings[k].label);
  }

  // Bypassed by the host, then through every program and back to the first:
  // a program is a sound, and the bypass stays the host's.
  const uint32_t enabled = ControlIndex("enabled");
  ParameterChanges changes;
  changes.Set(ControlId(enabled), 1.0);
  std::vector<float> in[2], out[2];
  for (int c = 0; c < GetParam().channels; ++c) {
    in[c].assign(kBlock, 0.0f);
    out[c].resize(kBlock);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  ASSERT_EQ(plugin.Run(ins, outs, kBlock, changes), V3_OK);
  for (int32_t step = 1; step <= plugin.ProgramCount(); ++step) {
    const int32_t k = step % plugin.ProgramCount();
    SCOPED_TRACE(plugin.ProgramName(k));
    plugin.handler.restartFlags = 0;
    ASSERT_EQ(plugin.SelectProgram(k), V3_OK);
    EXPECT_TRUE(plugin.handler.restartFlags & V3_RESTART_PARAM_VALUES_CHANGED);
    EXPECT_EQ(plugin.Plain(plugin.ProgramParameter()), k);
    const kit::Controls controls = k == 0 ? kit::Controls{} : settings[k - 1].Apply();
    for (uint32_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(table[i].symbol);
      EXPECT_EQ(plugin.Plain(ControlId(i)), i == enabled ? 1.0 : AsParameter(i, table[i].get(controls)));
    }
    ASSERT_EQ(plugin.Run(ins, outs, kBlock, changes), V3_OK);
  }
}

TEST_P(Vst3Test, ProgramsSoundAsTheirSettings) {
  SideBySide s(GetParam());
  ASSERT_NO_FATAL_FAILURE(s.Run(10, {}));
  for (int32_t k = 1; k <= static_cast<int32_t>(kit::NamedSettings().size()); ++k) {
    SCOPED_TRACE(k);
    ASSERT_NO_FATAL_FAILURE(s.SelectProgram(k));
    ASSERT_NO_FATAL_FAILURE(s.Run(12, {}));
  }
  ASSERT_NO_FATAL_FAILURE(s.SelectProgram(0));
  ASSERT_NO_FATAL_FAILURE(s.Run(12, {}));
}

INSTANTIATE_TEST_SUITE_P(Variants, Vst3Test, ::testing::ValuesIn(test::kVariants),
                         test::VariantName<::testing::TestParamInfo<Variant>>);

}  // namespace

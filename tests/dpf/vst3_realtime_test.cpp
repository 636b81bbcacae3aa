// The VST3 plug-ins' process() as a real-time host needs it, through our
// loader: no allocation, no lock, no system call (tests/realtime_guard.h)
// while every parameter moves through the named settings and past the ends
// of the normalised range, the bypass switches, blocks are empty, one frame
// long or the longest, and the input goes bad; the output stays finite and
// the meters are written throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "lv2/ports.h"
#include "tests/dpf/vst3_host.h"
#include "tests/realtime_guard.h"

namespace {

namespace kit = orvo::kit;
namespace test = orvo::test;
namespace vst3 = orvo::test::vst3;

class Vst3Realtime : public ::testing::TestWithParam<vst3::Variant> {};

TEST_P(Vst3Realtime, ProcessNeverAllocatesLocksOrCallsTheSystem) {
  const int channels = GetParam().channels;
  vst3::Vst3Plugin plugin(GetParam());
  std::vector<float> in[2], out[2];
  for (int c = 0; c < channels; ++c) {
    in[c].assign(vst3::kMaxFrames, 0.0f);
    out[c].assign(vst3::kMaxFrames, 0.0f);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  vst3::ParameterChanges changes;
  // The first design happens in the first block, as in any host.
  ASSERT_EQ(plugin.Run(ins, outs, vst3::kMaxFrames, changes), V3_OK);

  // Each named setting as a host sends it, normalised by the controller
  // beforehand (the controller is not the audio thread's).
  const auto table = kit::ControlTable();
  const auto settings = kit::NamedSettings();
  std::vector<std::vector<double>> normalised(settings.size());
  const uint32_t bypass = static_cast<uint32_t>(kit::FindControl("enabled") - table.data());
  for (std::size_t s = 0; s < settings.size(); ++s) {
    const kit::Controls c = settings[s].Apply();
    for (uint32_t i = 0; i < table.size(); ++i) {
      const double v = table[i].get(c);
      normalised[s].push_back(plugin.ToNormalised(i + 1, i == bypass ? 1.0 - v : v));
    }
  }
  const v3_param_id ratio = static_cast<v3_param_id>(kit::FindControl("ratio") - table.data()) + 1;
  const v3_param_id gain = static_cast<v3_param_id>(kit::FindControl("output_gain") - table.data()) + 1;
  const v3_param_id reduction = kit::kControlCount + 1 + orvo::lv2::kGainReduction;
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(test::RunsInRealTime([&] {
    bool good = true;
    for (int i = 0; i < 90; ++i) {
      const std::vector<double>& values = normalised[i % settings.size()];
      for (uint32_t id = 0; id < values.size(); ++id) changes.Set(id + 1, values[id]);
      // Past the ends of the normalised range, and no number at all.
      if (i % 7 == 3) changes.Set(ratio, 1e9);
      if (i % 7 == 4) changes.Set(ratio, -1e9);
      if (i % 7 == 5) changes.Set(gain, std::numeric_limits<double>::quiet_NaN());
      if (i % 11 == 6) changes.Set(gain, -inf);
      // The bypass fades both ways, also while the glides run.
      if (i % 4 >= 2) changes.Set(bypass + 1, 1.0);
      const int32_t frames = i % 3 == 0 ? vst3::kMaxFrames : i % 3 == 1 ? 1 : 0;
      for (int ch = 0; ch < channels; ++ch) {
        for (int32_t f = 0; f < frames; ++f) {
          in[ch][f] = 0.8f * static_cast<float>(std::sin(0.05 * (i * 1000 + f) + ch));
        }
        if (i % 5 == 0 && frames > 7) in[ch][7] = ch == 0 ? inf : -inf;
      }
      good &= plugin.Run(ins, outs, frames, changes) == V3_OK;
      for (int ch = 0; ch < channels; ++ch) {
        for (int32_t f = 0; f < frames; ++f) good &= std::isfinite(out[ch][f]);
      }
    }
    return good && !std::isnan(plugin.Written(reduction));
  }));
}

INSTANTIATE_TEST_SUITE_P(Variants, Vst3Realtime, ::testing::ValuesIn(vst3::kVariants),
                         vst3::VariantName<::testing::TestParamInfo<vst3::Variant>>);

}  // namespace

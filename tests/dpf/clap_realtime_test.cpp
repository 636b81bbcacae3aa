// The CLAP plug-ins' process() as a real-time host needs it, through our
// loader: no allocation, no lock, no system call (tests/realtime_guard.h)
// while every parameter moves through the named settings and past the ends
// of its range, the bypass switches, blocks are empty, one frame long or the
// longest, and the input goes bad; the output stays finite throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "tests/dpf/clap_host.h"
#include "tests/realtime_guard.h"

namespace {

namespace kit = orvo::kit;
namespace test = orvo::test;

class ClapRealtime : public ::testing::TestWithParam<test::Variant> {};

TEST_P(ClapRealtime, ProcessNeverAllocatesLocksOrCallsTheSystem) {
  const int channels = GetParam().channels;
  test::ClapPlugin plugin(test::ClapDir() + "/" + GetParam().file, channels);
  std::vector<float> in[2], out[2];
  for (int c = 0; c < channels; ++c) {
    in[c].assign(test::kMaxFrames, 0.0f);
    out[c].assign(test::kMaxFrames, 0.0f);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  test::Events events;
  events.values.reserve(2 * kit::kControlCount);  // no allocation in the child
  // The first design happens in the first block, as in any host.
  ASSERT_EQ(plugin.Run(ins, outs, test::kMaxFrames, events), CLAP_PROCESS_CONTINUE);

  const auto table = kit::ControlTable();
  const uint32_t bypass = static_cast<uint32_t>(kit::FindControl("enabled") - table.data());
  const uint32_t ratio = static_cast<uint32_t>(kit::FindControl("ratio") - table.data());
  const uint32_t gain = static_cast<uint32_t>(kit::FindControl("output_gain") - table.data());
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(test::RunsInRealTime([&] {
    bool good = true;
    const auto settings = kit::NamedSettings();
    for (int i = 0; i < 90; ++i) {
      const kit::Controls c = settings[i % settings.size()].Apply();
      for (uint32_t id = 0; id < table.size(); ++id) {
        const double v = table[id].get(c);
        events.Set(id, id == bypass ? 1.0 - v : v);
      }
      // Past the ends of the ranges, and no number at all.
      if (i % 7 == 3) events.Set(ratio, 1e9);
      if (i % 7 == 4) events.Set(ratio, -1e9);
      if (i % 7 == 5) events.Set(gain, std::numeric_limits<double>::quiet_NaN());
      if (i % 11 == 6) events.Set(gain, -inf);
      // The bypass fades both ways, also while the glides run.
      if (i % 4 >= 2) events.Set(bypass, 1.0);
      const uint32_t frames = i % 3 == 0 ? test::kMaxFrames : i % 3 == 1 ? 1 : 0;
      for (int ch = 0; ch < channels; ++ch) {
        for (uint32_t f = 0; f < frames; ++f) {
          in[ch][f] = 0.8f * static_cast<float>(std::sin(0.05 * (i * 1000 + f) + ch));
        }
        if (i % 5 == 0 && frames > 7) in[ch][7] = ch == 0 ? inf : -inf;
      }
      good &= plugin.Run(ins, outs, frames, events) == CLAP_PROCESS_CONTINUE;
      for (int ch = 0; ch < channels; ++ch) {
        for (uint32_t f = 0; f < frames; ++f) good &= std::isfinite(out[ch][f]);
      }
    }
    return good;
  }));
}

INSTANTIATE_TEST_SUITE_P(Variants, ClapRealtime, ::testing::ValuesIn(test::kVariants), test::VariantName);

}  // namespace

// What a host's protection against NaN and infinity must give, through the
// real deliverables: a channel whose state is poisoned comes back whole, and
// its detector hears again. (Bad samples in and out: the plug-in core's
// tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "kit/controls.h"
#include "kit/non_finite.h"
#include "kit/plugin_core.h"
#include "tests/host/deliverable_test.h"

namespace orvo::kit {
namespace {

using test::DeliverableName;
using test::DeliverableTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// A tone loud enough to drive the cell well into gain reduction, a different
// pitch per channel.
std::vector<float> Tone(int channels, int frames, int start, float amplitude) {
  std::vector<float> out(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double w = 2 * std::numbers::pi * (220.0 * (c + 1)) / kRate;
      out[static_cast<std::size_t>(i) * channels + c] =
          amplitude * static_cast<float>(std::sin(w * (start + i)));
    }
  }
  return out;
}

bool AllFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

double CellDb(const InstanceState& s) { return 20 * std::log10(s.cellMajor + s.cellMinor); }

struct Case {
  const char* name;
  int channels;
  DetectorMode detector;
};
constexpr Case kCases[] = {
    {"mono_ff", 1, DetectorMode::kFeedForward},
    {"mono_fb", 1, DetectorMode::kFeedback},
    {"mono_blend", 1, DetectorMode::kBlend},
    {"stereo_fb", 2, DetectorMode::kFeedback},
};

Controls Loud(DetectorMode detector) {
  Controls c;
  c.peakReduction = 70;
  c.detector = detector;
  c.limitBass = c.limitTreble = true;  // the band envelopes carry state too
  c.saturationDrive = 0.5;
  return c;
}

class NonFiniteTest : public DeliverableTest {};

// One block of interleaved frames in place.
void Process(PluginCore& core, std::vector<float>& frames) {
  HostBuffers b;
  b.stride = core.channels();
  for (int c = 0; c < core.channels(); ++c) b.in[c] = b.out[c] = frames.data() + c;
  core.Process(b, static_cast<uint32_t>(frames.size() / core.channels()));
}

TEST_P(NonFiniteTest, PoisonedChannelIsResetWholeAndHearsAgain) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    PluginCore core(Name(), ORVO_LIBRARY_DIR, k.channels, kRate);
    core.SetControls(Loud(k.detector));
    PluginCore reference(Name(), ORVO_LIBRARY_DIR, k.channels, kRate);
    reference.SetControls(Loud(k.detector));
    // Warm up, then poison the last channel's memories the way a NaN does:
    // one filter memory and the feedback sample. Alone, either would spread.
    std::vector<float> warm = Tone(k.channels, kBlock, 0, 0.05f);
    Process(core, warm);
    Blocks& b = core.blocks();
    const int poisoned = k.channels - 1;
    b.store[poisoned * ORVO_SLOTS_PER_CHANNEL + ORVO_SLOT_DETECTOR1_W1] = kNaN;
    b.state.channels[poisoned].feedbackSample = kNaN;
    const InstanceState before = b.state;

    std::vector<float> quiet = Tone(k.channels, kBlock, kBlock, 0.05f);
    Process(core, quiet);
    EXPECT_TRUE(AllFinite(quiet));
    for (int c = 0; c < k.channels; ++c) EXPECT_TRUE(ChannelIsFinite(b.state, b.store, c));
    if (k.channels == 2) {
      // The clean channel's own state went on as before the reset.
      EXPECT_NE(std::memcmp(&before.channels[0], &b.state.channels[0], sizeof(ChannelState)), 0);
      EXPECT_TRUE(std::any_of(b.store, b.store + ORVO_SLOTS_PER_CHANNEL,
                              [](double v) { return v != 0.0; }));
    }

    // Now a loud passage: the detector must close the cell as far as a fresh
    // instance's does (the same tone from rest).
    double deepest = 0, deepestFresh = 0;
    for (int i = 0; i < 40; ++i) {
      std::vector<float> loud = Tone(k.channels, kBlock, i * kBlock, 0.9f);
      std::vector<float> loud2 = loud;
      Process(core, loud);
      Process(reference, loud2);
      ASSERT_TRUE(AllFinite(loud));
      deepest = std::min(deepest, CellDb(b.state));
      deepestFresh = std::min(deepestFresh, CellDb(reference.blocks().state));
    }
    EXPECT_LT(deepestFresh, -6.0);
    EXPECT_NEAR(deepest, deepestFresh, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, NonFiniteTest, ::testing::ValuesIn(test::kDeliverables),
                         DeliverableName);

TEST(ResetChannel, LeavesTheOtherChannelAndAFiniteCellAlone) {
  Blocks b = Design(Controls{}, kRate);
  for (double& v : b.store) v = 0.125;
  b.state.channels[0].envelopeA = b.state.channels[1].envelopeA = 0.5f;
  b.state.cellMajor = 0.3;
  b.state.cellMinor = 0.1;
  b.state.inputPeak[0] = 0.25f;
  b.state.inputPeak[1] = 0.75f;
  b.state.inputPeakAll = 0.75f;
  b.store[ORVO_SLOTS_PER_CHANNEL + 3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ChannelIsFinite(b.state, b.store, 1));
  EXPECT_TRUE(ChannelIsFinite(b.state, b.store, 0));

  ResetChannel(b.params, b.curves, b.state, b.store, 1);
  EXPECT_TRUE(std::all_of(b.store, b.store + ORVO_SLOTS_PER_CHANNEL,
                          [](double v) { return v == 0.125; }));
  EXPECT_TRUE(std::all_of(b.store + ORVO_SLOTS_PER_CHANNEL, b.store + 2 * ORVO_SLOTS_PER_CHANNEL,
                          [](double v) { return v == 0.0; }));
  EXPECT_EQ(b.state.channels[0].envelopeA, 0.5f);
  EXPECT_EQ(b.state.channels[1].envelopeA, 0.0f);
  EXPECT_EQ(b.state.cellMajor, 0.3);
  EXPECT_EQ(b.state.inputPeak[1], 0.0f);
  EXPECT_EQ(b.state.inputPeakAll, 0.25f);

  // A cell that is not finite goes back to rest, split as the library splits
  // it: unity for these controls, so 0.75 and 0.25.
  b.state.cellMinor = std::numeric_limits<double>::infinity();
  ResetChannel(b.params, b.curves, b.state, b.store, 0);
  EXPECT_EQ(b.state.cellMajor, 0.75);
  EXPECT_EQ(b.state.cellMinor, 0.25);
}

}  // namespace
}  // namespace orvo::kit

// The plug-in core through the real deliverables, against the library driven
// directly: with still controls the core adds nothing to the library's own
// output, however the host splits its blocks and wherever it keeps its
// buffers; a moved output gain glides, the bypass crossfades, each as its
// documented ramp, and both end in exactly what the library gives for the
// new value; bad samples act as silence and never reach the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/non_finite.h"
#include "kit/plugin_core.h"
#include "tests/host/deliverable_test.h"

namespace orvo::kit {
namespace {

using test::DeliverableName;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Interleaved frames: a 1 kHz sine in channel 0, 330 Hz in channel 1.
std::vector<float> Sine(int channels, int frames, float amplitude) {
  std::vector<float> x(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double f = c == 0 ? 1000.0 : 330.0;
      x[static_cast<std::size_t>(i) * channels + c] =
          amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * f * i / kRate));
    }
  }
  return x;
}

// The library alone, one call for the whole signal.
std::vector<float> Library(OrvoProcFn proc, const Controls& controls, int channels,
                           const std::vector<float>& in) {
  Blocks b = Design(controls, kRate);
  std::vector<float> out(in.size());
  ProcessInterleaved(proc, b, in.data(), out.data(), channels,
                     static_cast<int32_t>(in.size() / channels));
  return out;
}

// Block lengths as a host might choose them, 0 and 1 among them.
struct Blocking {
  uint32_t state = 12345;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 24;
    return r < 8 ? r % 2 : r < 40 ? r : r * 3;
  }
};

// The whole signal through the core, interleaved in one buffer (in place or
// apart) or in separate channel buffers as a plug-in format has them, with
// `between` called at each block boundary with the frame it falls on.
enum class Layout { kApart, kInPlace, kSeparate };
template <typename Between>
std::vector<float> Core(PluginCore& core, Layout layout, const std::vector<float>& in,
                        Between between) {
  const int channels = core.channels();
  const uint32_t frames = static_cast<uint32_t>(in.size() / channels);
  std::vector<float> out(in.size()), source = in;
  std::vector<float> separateIn[2], separateOut[2];
  for (int c = 0; c < channels; ++c) {
    separateIn[c].resize(frames);
    separateOut[c].resize(frames);
    for (uint32_t i = 0; i < frames; ++i) separateIn[c][i] = in[i * channels + c];
  }
  if (layout == Layout::kInPlace) out = in;
  Blocking blocking;
  for (uint32_t done = 0; done < frames;) {
    between(done);
    const uint32_t n = std::min(blocking.Next(), frames - done);
    HostBuffers b;
    b.stride = layout == Layout::kSeparate ? 1 : channels;
    for (int c = 0; c < channels; ++c) {
      if (layout == Layout::kSeparate) {
        b.in[c] = separateIn[c].data() + done;
        b.out[c] = separateOut[c].data() + done;
      } else {
        b.in[c] = (layout == Layout::kInPlace ? out.data() : source.data()) + done * channels + c;
        b.out[c] = out.data() + done * channels + c;
      }
    }
    core.Process(b, n);
    done += n;
  }
  if (layout == Layout::kSeparate) {
    for (int c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < frames; ++i) out[i * channels + c] = separateOut[c][i];
    }
    for (int c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < frames; ++i) {
        EXPECT_EQ(std::memcmp(&separateIn[c][i], &in[i * channels + c], sizeof(float)), 0)
            << "the host's input was written";
      }
    }
  }
  if (layout == Layout::kApart) {
    EXPECT_EQ(std::memcmp(source.data(), in.data(), in.size() * sizeof(float)), 0)
        << "the host's input was written";
  }
  return out;
}

std::vector<float> Core(PluginCore& core, Layout layout, const std::vector<float>& in) {
  return Core(core, layout, in, [](uint32_t) {});
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0) {
  return a.size() == b.size() &&
         std::memcmp(a.data() + from, b.data() + from, (a.size() - from) * sizeof(float)) == 0;
}

class PluginCoreTest : public test::DeliverableTest {
 protected:
  PluginCore Make(int channels) { return PluginCore(Name(), ORVO_LIBRARY_DIR, channels, kRate); }
};

TEST_P(PluginCoreTest, StillControlsGiveTheLibrarysOwnOutput) {
  for (const NamedSetting& setting : NamedSettings()) {
    for (int channels : {1, 2}) {
      for (Layout layout : {Layout::kApart, Layout::kInPlace, Layout::kSeparate}) {
        SCOPED_TRACE(std::string(setting.symbol) + ", " + std::to_string(channels) +
                     " channel(s), layout " + std::to_string(static_cast<int>(layout)));
        const Controls controls = setting.Apply();
        const std::vector<float> in = Sine(channels, 6000, 0.5f);
        PluginCore core = Make(channels);
        core.SetControls(controls);
        EXPECT_TRUE(SameBits(Core(core, layout, in), Library(lib_.proc, controls, channels, in)));
      }
    }
  }
}

// Linear after the gain, with no hum, noise or saturation: each output sample
// is the unity-gain output times the glide's gain at that frame, two
// one-pole stages of kGlideTau in cascade.
TEST_P(PluginCoreTest, OutputGainGlidesAndEndsInTheLibrarysOwnGain) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    Controls unity;
    unity.peakReduction = 60;  // the cell is working while the gain moves
    Controls louder = unity;
    louder.outputGainDb = 12;
    const int frames = 12000;
    const std::vector<float> in = Sine(channels, frames, 0.5f);
    const std::vector<float> atUnity = Library(lib_.proc, unity, channels, in);
    const std::vector<float> atLouder = Library(lib_.proc, louder, channels, in);

    PluginCore core = Make(channels);
    core.SetControls(unity);
    uint32_t moved = 0;
    const std::vector<float> out = Core(core, Layout::kSeparate, in, [&](uint32_t frame) {
      if (moved == 0 && frame >= 2000) {
        moved = frame;
        core.SetControl(2, 12.0);  // output gain
      }
    });
    ASSERT_EQ(std::string(ControlTable()[2].symbol), "output_gain");
    ASSERT_GT(moved, 0u);
    for (uint32_t i = 0; i < moved; ++i) {
      for (int c = 0; c < channels; ++c) {
        ASSERT_EQ(out[i * channels + c], atUnity[i * channels + c]) << i;
      }
    }
    const double target = static_cast<float>(std::pow(10.0, 12.0 / 20));
    const double k = 1 - std::exp(-1 / (kGlideTau * kRate));
    double first = 1, gain = 1;
    uint32_t tenth = 0, ninetieth = 0, i = moved;
    for (; std::fabs(gain - target) > 1e-6 * target; ++i) {
      first += k * (target - first);
      gain += k * (first - gain);
      if (tenth == 0 && gain >= 1 + 0.1 * (target - 1)) tenth = i;
      if (ninetieth == 0 && gain >= 1 + 0.9 * (target - 1)) ninetieth = i;
      for (int c = 0; c < channels; ++c) {
        const std::size_t at = i * channels + c;
        ASSERT_NEAR(out[at], atUnity[at] * gain, 2e-6 * std::fabs(atUnity[at] * gain) + 1e-9)
            << "frame " << i - moved << " of the glide";
      }
    }
    // 10 % to 90 % in about 13 ms, and over within the next block.
    EXPECT_NEAR((ninetieth - tenth) / kRate, 0.0134, 0.0005);
    ASSERT_LT(i + 256, static_cast<uint32_t>(frames));
    EXPECT_TRUE(SameBits(out, atLouder, (i + 256) * channels));
  }
}

// The bypass crossfades over kFadeSeconds each way between the processed
// output, which keeps running, and the input; in between it is the input.
TEST_P(PluginCoreTest, BypassCrossfadesAndIsTheInputBitForBit) {
  const uint32_t fade = static_cast<uint32_t>(std::lround(kFadeSeconds * kRate));
  const std::size_t enabled = FindControl("enabled") - ControlTable().data();
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    Controls controls;
    controls.peakReduction = 70;
    controls.outputGainDb = 6;
    const std::vector<float> in = Sine(channels, 9000, 0.5f);
    const std::vector<float> wet = Library(lib_.proc, controls, channels, in);

    PluginCore core = Make(channels);
    core.SetControls(controls);
    uint32_t off = 0, on = 0;
    float meterWhileBypassed = -1;
    const std::vector<float> out = Core(core, Layout::kInPlace, in, [&](uint32_t frame) {
      if (off == 0 && frame >= 2000) {
        off = frame;
        core.SetControl(enabled, 0.0);
      } else if (off != 0 && on == 0 && frame >= 5000) {
        meterWhileBypassed = core.meters().gainReductionDb;
        on = frame;
        core.SetControl(enabled, 1.0);
      }
    });
    ASSERT_GT(on, off + fade);
    const auto expect = [&](uint32_t from, uint32_t to, auto share) {
      for (uint32_t i = from; i < to; ++i) {
        for (int c = 0; c < channels; ++c) {
          const std::size_t at = i * channels + c;
          const double a = share(i);
          if (a == 0.0 || a == 1.0) {
            ASSERT_EQ(out[at], a == 0.0 ? wet[at] : in[at]) << "frame " << i;
          } else {
            ASSERT_NEAR(out[at], wet[at] * (1 - a) + in[at] * a, 1e-6) << "frame " << i;
          }
        }
      }
    };
    expect(0, off, [](uint32_t) { return 0.0; });
    expect(off, on, [&](uint32_t i) { return std::min(1.0, (i - off + 1.0) / fade); });
    expect(on, 9000, [&](uint32_t i) { return std::max(0.0, 1.0 - (i - on + 1.0) / fade); });
    EXPECT_EQ(meterWhileBypassed, 0.0f);
    EXPECT_FALSE(std::signbit(meterWhileBypassed));
    EXPECT_GT(core.meters().gainReductionDb, 3.0f);
  }
}

TEST_P(PluginCoreTest, BadSamplesActAsSilenceAndNeverReachTheHost) {
  for (int channels : {1, 2}) {
    for (Layout layout : {Layout::kApart, Layout::kInPlace, Layout::kSeparate}) {
      SCOPED_TRACE(std::to_string(channels) + " channel(s), layout " +
                   std::to_string(static_cast<int>(layout)));
      Controls controls;
      controls.peakReduction = 70;
      controls.detector = DetectorMode::kFeedback;
      controls.limitBass = controls.limitTreble = true;
      std::vector<float> in = Sine(channels, 4000, 0.9f), silenced = in;
      const float bad[] = {kNaN, kInf, -kInf, -kNaN};
      for (std::size_t i = 1000; i < 2000; i += 37) {
        in[i] = bad[i % 4];
        silenced[i] = 0.0f;
      }
      PluginCore core = Make(channels);
      core.SetControls(controls);
      EXPECT_TRUE(
          SameBits(Core(core, layout, in), Library(lib_.proc, controls, channels, silenced)));
    }
  }
}

TEST_P(PluginCoreTest, OverflowingOutputNeverReachesTheHost) {
  Controls controls;
  controls.outputGainDb = 30;
  std::vector<float> huge(2048, std::numeric_limits<float>::max());
  for (std::size_t i = 0; i < huge.size(); i += 2) huge[i] = -huge[i];
  const std::vector<float> unguarded = Library(lib_.proc, controls, 1, huge);
  ASSERT_FALSE(std::all_of(unguarded.begin(), unguarded.end(),
                           [](float x) { return std::isfinite(x); }));  // what the host is kept from
  PluginCore core = Make(1);
  core.SetControls(controls);
  const std::vector<float> out = Core(core, Layout::kApart, huge);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }));
  EXPECT_TRUE(std::isfinite(core.meters().outputPeak));
  for (int c = 0; c < 1; ++c) EXPECT_TRUE(ChannelIsFinite(core.blocks().state, core.blocks().store, c));
}

// Under automation the level curves, the dearest part to design, follow at
// most once every kCurveSeconds, and always end on the last value set.
TEST_P(PluginCoreTest, CurvesFollowAutomationAtMostOnceAnIntervalAndEndOnTheLastValue) {
  const uint32_t interval = static_cast<uint32_t>(std::lround(kCurveSeconds * kRate));
  const std::size_t ratio = FindControl("ratio") - ControlTable().data();
  PluginCore core = Make(1);
  std::vector<float> in(64, 0.25f), out(64);
  HostBuffers b;
  b.in[0] = in.data();
  b.out[0] = out.data();
  core.Process(b, 64);
  const auto same = [](const LevelCurveTables& x, const LevelCurveTables& y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
  };
  LevelCurveTables last = core.blocks().curves;
  uint32_t frame = 64, changed = 0, designs = 0;
  double value = 4;
  for (int block = 0; block < 40; ++block) {
    value = 4 + 0.25 * block;  // never the same twice
    core.SetControl(ratio, value);
    core.Process(b, 64);
    frame += 64;
    if (!same(core.blocks().curves, last)) {
      if (designs > 0) {
        EXPECT_GE(frame - changed, interval) << "at frame " << frame;
      }
      changed = frame;
      ++designs;
      last = core.blocks().curves;
    }
  }
  EXPECT_GE(designs, 40u * 64 / (interval + 64));
  for (uint32_t waited = 0; waited <= interval; waited += 64) core.Process(b, 64);
  Controls final;
  final.ratio = value;
  EXPECT_TRUE(same(core.blocks().curves, Design(final, kRate).curves));
}

// What the meters say of a call: the peaks of what the host gave and got,
// and the cell's reduction, which reads +0 at rest.
TEST_P(PluginCoreTest, MetersTellWhatTheHostGaveAndGot) {
  PluginCore core = Make(2);
  Controls controls;
  controls.peakReduction = 80;
  core.SetControls(controls);
  std::vector<float> in = Sine(2, 512, 0.5f);
  in[301] = 0.75f;
  in[300] = kNaN;  // not a peak
  std::vector<float> out(in.size());
  HostBuffers b;
  b.stride = 2;
  b.in[0] = in.data();
  b.in[1] = in.data() + 1;
  b.out[0] = out.data();
  b.out[1] = out.data() + 1;
  core.Process(b, 256);
  EXPECT_EQ(core.meters().inputPeak, 0.75f);
  float peak = 0;
  for (std::size_t i = 0; i < 512; ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_EQ(core.meters().outputPeak, peak);
  EXPECT_NEAR(core.meters().gainReductionDb, GainReductionDb(core.meters().cellMin), 1e-4);

  PluginCore quiet = Make(1);
  std::vector<float> silence(256, 0.0f);
  b.stride = 1;
  b.in[0] = silence.data();
  b.out[0] = silence.data();
  quiet.Process(b, 256);
  EXPECT_EQ(quiet.meters().gainReductionDb, 0.0f);
  EXPECT_FALSE(std::signbit(quiet.meters().gainReductionDb));
}

// A single full-scale sample after a loud sine, then silence: the shown
// input peak holds it and falls from it at kPeakFallDbPerSecond, so a host
// that reads its meter only now and then sees it at exactly the fallen
// level of then (to a float's rounding), whatever the rate and blocks (here longer than the core's
// chunks too); the shown output peak follows the same law over the output's
// own peaks; the reduction is each call's own, the library's reading of its
// cell over the same frames, with no hold.
TEST_P(PluginCoreTest, PeakMetersHoldAShortPeakAndFallAtTheirRate) {
  struct Case {
    double rate;
    uint32_t block;
    int channels;
  };
  for (const Case& k : {Case{48000, 64, 1}, Case{96000, 1000, 2}}) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, blocks of " << k.block);
    const int channels = k.channels;
    Controls controls;
    controls.peakReduction = 80;
    PluginCore core(Name(), ORVO_LIBRARY_DIR, channels, k.rate);
    core.SetControls(controls);
    Blocks library = Design(controls, k.rate);
    const uint32_t sineBlocks = static_cast<uint32_t>(0.5 * k.rate / k.block);
    const uint32_t spikeBlock = sineBlocks;
    const uint32_t blocks = spikeBlock + static_cast<uint32_t>(1.5 * k.rate / k.block);
    const double perBlock = std::pow(10.0, -12.0 / 20 * k.block / k.rate);
    std::vector<float> in(k.block * channels), out(in.size()), libraryOut(in.size());
    double shownOut = 0, deepest = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
      for (uint32_t i = 0; i < k.block; ++i) {
        for (int c = 0; c < channels; ++c) {
          const double t = double(b) * k.block + i;
          in[i * channels + c] =
              b < sineBlocks ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * t / k.rate))
                             : 0.0f;
        }
      }
      if (b == spikeBlock) in[(k.block / 3) * channels + channels - 1] = -1.0f;
      HostBuffers hb;
      hb.stride = channels;
      for (int c = 0; c < channels; ++c) {
        hb.in[c] = in.data() + c;
        hb.out[c] = out.data() + c;
      }
      core.Process(hb, k.block);
      ProcessInterleaved(lib_.proc, library, in.data(), libraryOut.data(), channels,
                         static_cast<int32_t>(k.block));
      const CoreMeters& m = core.meters();
      SCOPED_TRACE(testing::Message() << "block " << b);

      double outPeak = 0;
      for (float y : out) outPeak = std::max(outPeak, std::fabs(double(y)));
      shownOut = std::max(outPeak, shownOut * perBlock);
      EXPECT_NEAR(m.outputHeld, shownOut, std::ldexp(shownOut, -24));
      if (b >= spikeBlock) {
        const double fallen = std::pow(10.0, -12.0 * ((b - spikeBlock) * double(k.block) / k.rate) / 20);
        EXPECT_NEAR(m.inputHeld, fallen, std::ldexp(fallen, -24));
        if (b > spikeBlock) {
          ASSERT_EQ(m.inputPeak, 0.0f) << "the call's own peak is of silence";
        }
      }
      const float cellMin = TakeMeters(library.state).cellMin;
      EXPECT_NEAR(m.gainReductionDb, GainReductionDb(cellMin), 1e-4);
      deepest = std::max(deepest, double(m.gainReductionDb));
    }
    EXPECT_GT(deepest, 3) << "the reduction meter had something to show";
    EXPECT_GT(core.meters().gainReductionDb, 0.01f) << "the cell was still letting go";
    EXPECT_LT(core.meters().gainReductionDb, deepest - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, PluginCoreTest, ::testing::ValuesIn(test::kDeliverables),
                         DeliverableName);

}  // namespace
}  // namespace orvo::kit

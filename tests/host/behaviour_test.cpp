// The behaviours hosts rely on, observed through OrvoProc of every
// deliverable: what reaches the output, the meters and the state, call after
// call. Exact where the builds agree by construction; the numbers a single
// build must produce to the bit are the reference model's business.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

constexpr double kEps = double(1e-30f);

bool AddsEpsilon(const std::string& d) { return d != "dsp_generic_multicore"; }
bool IsX87(const std::string& d) { return d == "dsp_athlon" || d == "dsp_generic"; }

// The noise pair for a seed, computed from the generator's definition.
struct NoisePair {
  double first, second;
  int32_t next;
};
NoisePair Noise(int32_t seed) {
  const uint32_t u1 = uint32_t(seed) * 10368889u + 1u;
  const uint32_t u2 = u1 * 10368889u + 1u;
  const double z1 = double(int32_t(u1)) * 4.656612873077e-10;
  const double z2 = double(int32_t(u2)) * 4.656612873077e-10;
  return {(z1 + z2) * 0.25, (z1 - z2) * 0.25, int32_t(u2)};
}

class Behaviour : public DeliverableTest {
 protected:
  void SetUp() override {
    DeliverableTest::SetUp();
    savedMxcsr_ = GetMxcsr();
    SetMxcsr(kDefaultMxcsr);
  }
  void TearDown() override { SetMxcsr(savedMxcsr_); }

  // Runs one call over planar buffers and returns the output.
  std::vector<float> Run(Instance& in, int channels, const std::vector<float>& input,
                         int frames) {
    std::vector<float> in_copy = input, out(size_t(channels) * frames, 0.0f);
    in.UsePlanar(in_copy, out, channels, frames);
    in.Call(lib_.proc, channels, frames);
    return out;
  }
  uint32_t savedMxcsr_ = 0;
};

bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// --- the offset, seen in the memories -----------------------------------------

// Nothing but the offset drives the chain: the output is exactly 0 and the
// detector sections' memories hold the offset.
TEST_P(Behaviour, AllZeroBlockGivesExactZeroWhileTheMemoriesHoldTheOffset) {
  Instance in;  // every field, table and memory 0
  const std::vector<float> out = Run(in, 1, std::vector<float>(64, 0.0f), 64);
  for (float s : out) EXPECT_EQ(s, 0.0f);
  const double e = AddsEpsilon(Name()) ? kEps : 0.0;
  for (int k : {ORVO_SLOT_DETECTOR1_W1, ORVO_SLOT_DETECTOR2_W1, ORVO_SLOT_DETECTOR3_W1,
                ORVO_SLOT_DETECTOR4_W1, ORVO_SLOT_DETECTOR5_W1, ORVO_SLOT_DETECTOR1_W2,
                ORVO_SLOT_DETECTOR5_W2}) {
    EXPECT_EQ(in.store[k], e) << "slot " << k;
  }
  EXPECT_EQ(in.store[ORVO_SLOT_OUTPUT_SECTION1_W1], e);
  EXPECT_NE(in.store[ORVO_SLOT_NOISE_SECTION_W1], 0.0);  // the noise itself runs on
}

// With detectorGain 0 the cascade sees the offset alone; through five
// pass-through sections each section's input carries one offset more.
TEST_P(Behaviour, PassThroughCascadeAccumulatesOneOffsetPerSection) {
  Instance in;
  for (SecondOrderSection& s : in.params.detectorSections) SetPassThrough(s);
  Run(in, 1, {0.25f}, 1);
  const double e = AddsEpsilon(Name()) ? kEps : 0.0;
  const int w1[] = {ORVO_SLOT_DETECTOR1_W1, ORVO_SLOT_DETECTOR2_W1, ORVO_SLOT_DETECTOR3_W1,
                    ORVO_SLOT_DETECTOR4_W1, ORVO_SLOT_DETECTOR5_W1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(in.store[w1[k]], (k + 1) * e) << "section " << k + 1;
}

// An all-zero compressor record passes the offset through with unit gain:
// p = e, both bands e/2, envelope e/2.
TEST_P(Behaviour, AllZeroBandCompressorRecordsPassTheOffset) {
  Instance in;
  in.params.bandCompA.enable = 1;
  in.params.bandCompB.enable = 1;
  Run(in, 1, {0.0f}, 1);
  const double e = AddsEpsilon(Name()) ? kEps : 0.0;
  EXPECT_EQ(in.store[ORVO_SLOT_BAND_COMP_A_SPLIT], e);
  EXPECT_EQ(in.state.channels[0].envelopeA, float(e / 2));
  // Stage B sees A's output e plus its own offset.
  EXPECT_EQ(in.store[ORVO_SLOT_BAND_COMP_B_SPLIT], 2 * e);
  EXPECT_EQ(in.state.channels[0].envelopeB, float(e));
}

// --- generators -----------------------------------------------------------------

TEST_P(Behaviour, NoiseSequenceFromSeedZeroAndItsUseAsInputNoise) {
  Instance in;
  in.params.bypass = 1;
  const std::vector<float> out = Run(in, 2, {0.0f, 0.0f, 0.0f, 0.0f}, 2);
  EXPECT_EQ(in.state.noiseSeed, -2079585324);
  const NoisePair n0 = Noise(0), n1 = Noise(n0.next);
  EXPECT_EQ(n0.next, 10368890);
  EXPECT_EQ(n0.first, 0.0012070977827533063);
  EXPECT_EQ(n0.second, -0.0012070975499226626);
  // Bypassed output: the input sample with 1e-8 of the channel's noise value.
  EXPECT_FLOAT_EQ(out[0], float(n0.first * 1e-8));
  EXPECT_FLOAT_EQ(out[1], float(n1.first * 1e-8));
  EXPECT_FLOAT_EQ(out[2], float(n0.second * 1e-8));
  EXPECT_FLOAT_EQ(out[3], float(n1.second * 1e-8));
  if (!IsX87(Name())) {
    EXPECT_EQ(out[0], float(n0.first * 1e-8));
  }
}

TEST_P(Behaviour, GeneratorsAdvanceOncePerFrameInBothModes) {
  Instance mono, stereo;
  MusicalPreset(mono);
  mono.state.noiseSeed = 12345;
  stereo = mono;
  Run(mono, 1, Programme(1, 333), 333);
  Run(stereo, 2, Programme(2, 333), 333);
  EXPECT_EQ(mono.state.noiseSeed, stereo.state.noiseSeed);
  EXPECT_EQ(mono.state.oscCos, stereo.state.oscCos);
  EXPECT_EQ(mono.state.oscSin, stereo.state.oscSin);
  int32_t seed = 12345;
  for (int i = 0; i < 333; ++i) seed = Noise(seed).next;
  EXPECT_EQ(mono.state.noiseSeed, seed);
}

// The hum is the only thing left when the programme path is silenced: a
// 1 kHz tone whose phase advances by the rotation each frame.
TEST_P(Behaviour, HumFollowsTheOscillatorRotation) {
  Instance in;
  const double w = 2 * kPi * 1000.0 / 48000.0;
  in.params.oscStepCos = float(std::cos(w));
  in.params.oscStepSin = float(std::sin(w));
  in.params.oscLinearGain = 0.5f;
  in.state.oscCos = 1.0f;
  const std::vector<float> out = Run(in, 1, std::vector<float>(4800, 0.0f), 4800);
  const double step = std::atan2(double(in.params.oscStepSin), double(in.params.oscStepCos));
  for (int n = 0; n < 4800; n += 97) EXPECT_NEAR(out[n], 0.5 * std::sin(step * (n + 1)), 2e-5);
  EXPECT_NEAR(std::hypot(in.state.oscCos, in.state.oscSin), 1.0, 1e-6);
}

// The input sample with its input noise is a float everywhere but in the x87
// builds, which keep it at the unit's precision: the detector, fed forward,
// sees the difference in its first memory.
TEST_P(Behaviour, InputSampleIsSinglePrecisionExceptInTheX87Builds) {
  Instance in;
  for (SecondOrderSection& s : in.params.detectorSections) SetPassThrough(s);
  in.params.detectorGain = 1.0f;
  in.params.bypass = 1;
  const std::vector<float> out = Run(in, 1, {0.0f}, 1);
  const double exact = Noise(0).first * 1e-8;
  const double rounded = double(float(exact));
  ASSERT_NE(exact, rounded);
  if (IsX87(Name())) {
    EXPECT_DOUBLE_EQ(in.store[ORVO_SLOT_DETECTOR1_W1], exact);
    EXPECT_NE(in.store[ORVO_SLOT_DETECTOR1_W1], rounded);
  } else {
    EXPECT_EQ(in.store[ORVO_SLOT_DETECTOR1_W1], rounded);
  }
  EXPECT_EQ(out[0], float(exact));  // what the bypass writes is a float in every build
}

// --- detector source --------------------------------------------------------

struct SourceRun {
  std::vector<float> out;
  Instance after;
};

class DetectorSource : public Behaviour {
 protected:
  SourceRun Source(int32_t feedback, int32_t blendMode, float blendAmount, float hostFeedback) {
    Instance in;
    MusicalPreset(in);
    in.curves.levelPoints[1][0] = in.curves.levelPoints[0][0];  // both sets alike
    std::memcpy(in.curves.levelValues[1], in.curves.levelValues[0], sizeof in.curves.levelValues[0]);
    in.params.feedbackDetect = feedback;
    in.params.blendMode = blendMode;
    in.params.blendAmount = blendAmount;
    in.state.channels[0].feedbackSample = hostFeedback;
    SourceRun r{Run(in, 1, Programme(1, 512), 512), in};
    return r;
  }
};

TEST_P(DetectorSource, FeedForwardIgnoresTheBlendSettings) {
  const SourceRun a = Source(0, 0, 0.3f, 0.0f), b = Source(0, 1, 0.9f, 0.7f), c = Source(0, 2, 0.0f, 0.0f);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, c.out);
}

TEST_P(DetectorSource, FeedbackBlendModeOtherThanOneIsPureFeedback) {
  const SourceRun pure = Source(1, 0, 0.3f, 0.2f);
  EXPECT_EQ(Source(1, 2, 0.3f, 0.2f).out, pure.out);
  EXPECT_EQ(Source(1, -1, 0.8f, 0.2f).out, pure.out);
  // A blend that gives all its weight to the feedback sample is pure feedback.
  EXPECT_EQ(Source(1, 1, 0.0f, 0.2f).out, pure.out);
  // The three sources really differ.
  EXPECT_NE(Source(0, 0, 0.0f, 0.2f).out, pure.out);
  EXPECT_NE(Source(1, 1, 0.5f, 0.2f).out, pure.out);
}

// The feedback detector listens one frame behind: the first frame of a call
// hears what the host (or the previous call) left in feedbackSample.
TEST_P(DetectorSource, FeedbackHearsThePreviousFramesGainAppliedSample) {
  const SourceRun quiet = Source(1, 0, 0.0f, 0.0f), loud = Source(1, 0, 0.0f, 0.9f);
  EXPECT_NE(quiet.after.state.cellMajor, loud.after.state.cellMajor);
  // Frame by frame, the first frame's cell already differs, the input section
  // does not.
  Instance a, b;
  MusicalPreset(a);
  a.params.feedbackDetect = 1;
  a.params.detectorGain = 1.0f;
  b = a;
  b.state.channels[0].feedbackSample = 0.9f;
  Run(a, 1, {0.1f}, 1);
  Run(b, 1, {0.1f}, 1);
  EXPECT_NE(a.state.cellMajor, b.state.cellMajor);
  EXPECT_EQ(a.store[ORVO_SLOT_INPUT_SECTION], b.store[ORVO_SLOT_INPUT_SECTION]);
}

// --- linked stereo -------------------------------------------------------------

// While channel 0's detector is the louder in every frame, the shared cell
// follows it exactly as a mono instance on channel 0 would.
TEST_P(Behaviour, StereoDrivenByChannelZeroEqualsMonoOnChannelZero) {
  Instance mono;
  MusicalPreset(mono);
  mono.params.bandCompA.enable = 1;
  mono.params.saturationEnable = 1;
  Instance stereo = mono;
  const int n = 2048;
  std::vector<float> input = Programme(2, n);
  for (int i = 0; i < n; ++i) input[n + i] = input[i] * 1e-3f;  // channel 1 near silence
  const std::vector<float> s = Run(stereo, 2, input, n);
  const std::vector<float> m = Run(mono, 1, std::vector<float>(input.begin(), input.begin() + n), n);
  EXPECT_TRUE(std::equal(m.begin(), m.end(), s.begin()));
  EXPECT_EQ(stereo.state.cellMajor, mono.state.cellMajor);
  EXPECT_EQ(stereo.state.cellMinor, mono.state.cellMinor);
  EXPECT_EQ(stereo.state.cellMin, mono.state.cellMin);
  EXPECT_TRUE(SameBytes(stereo.store, mono.store, 22 * sizeof(double)));
  EXPECT_LT(stereo.state.cellMin, 0.9f);  // the cell did work
}

// Both channels get the one gain: a channel that is a scaled copy of the other
// comes out as the same scaled copy, whichever channel is the louder.
TEST_P(Behaviour, StereoGivesBothChannelsTheSameGain) {
  for (int loud : {0, 1}) {
    Instance in;
    MusicalPreset(in);
    in.params.oscLinearGain = in.params.oscSquareGain = 0.0f;
    in.params.noiseLevel = 0.0f;
    const int n = 4096;
    std::vector<float> input = Programme(1, n), both(2 * n);
    for (int i = 0; i < n; ++i) {
      both[loud * n + i] = input[i];
      both[(1 - loud) * n + i] = input[i] * 0.125f;
    }
    const std::vector<float> out = Run(in, 2, both, n);
    EXPECT_LT(in.state.cellMin, 0.9f);
    for (int i = n / 2; i < n; i += 13) {
      EXPECT_NEAR(out[(1 - loud) * n + i], 0.125f * out[loud * n + i], 2e-6) << i;
    }
  }
}

// --- the gain cell ------------------------------------------------------------

// A flat level curve at 0.5 and distinct pairs: fixed timing 0.5, looked-up
// timing 0.9, so each step shows which pair moved the cell.
struct TimingCase {
  double major, minor;
  bool lookedUp;
};

TEST_P(Behaviour, CellFallsWithLookedUpTimingAndRisesOrHoldsWithFixedTiming) {
  for (TimingCase c : {TimingCase{0.3, 0.2, false}, TimingCase{0.3, 0.25, true},
                       TimingCase{0.3, 0.15, false}}) {
    Instance in;
    for (int set = 0; set < 2; ++set)
      for (int i = 0; i < 26; ++i) {
        in.curves.levelPoints[set][i] = float(i);
        in.curves.levelValues[set][i] = 0.5f;
      }
    for (int i = 0; i < 12; ++i) {
      in.timing.timingPoints[i] = float(1.0 - i / 11.0);
      in.timing.timingMajor[i] = in.timing.timingMinor[i] = 0.9f;
    }
    in.params.fixedCoefMajor = in.params.fixedCoefMinor = 0.5f;
    in.params.timingScale = 1.0f;
    in.state.cellMajor = c.major;
    in.state.cellMinor = c.minor;
    in.state.cellMin = 2.0f;
    Run(in, 1, {0.3f}, 1);
    const double k = c.lookedUp ? double(0.9f) : 0.5;
    const double major = k * c.major + (1 - k) * (0.5 * 0.75);
    const double minor = k * c.minor + (1 - k) * (0.5 * (1 - 0.75));
    if (IsX87(Name()) || Name() == "dsp_athlon4") {
      EXPECT_DOUBLE_EQ(in.state.cellMajor, major);
      EXPECT_DOUBLE_EQ(in.state.cellMinor, minor);
    } else {
      EXPECT_EQ(in.state.cellMajor, major);
      EXPECT_EQ(in.state.cellMinor, minor);
    }
    EXPECT_EQ(in.state.cellMin, float(in.state.cellMajor + in.state.cellMinor));
  }
}

// The looked-up pair is interpolated at the scaled level, and a level at or
// above the top of the curve takes its last value.
TEST_P(Behaviour, TimingIsLookedUpAtTheScaledLevel) {
  Instance in;
  for (int set = 0; set < 2; ++set)
    for (int i = 0; i < 26; ++i) {
      in.curves.levelPoints[set][i] = float(i) / 100.0f;
      in.curves.levelValues[set][i] = 0.125f;
    }
  for (int i = 0; i < 12; ++i) {
    in.timing.timingPoints[i] = float(1.0 - i * 0.0625);
    in.timing.timingMajor[i] = float(0.5 + i * 0.03125);
    in.timing.timingMinor[i] = float(0.25 + i * 0.03125);
  }
  in.params.timingScale = 0.5f;
  for (SecondOrderSection& s : in.params.detectorSections) SetPassThrough(s);
  in.params.detectorGain = 1.0f;
  in.state.cellMajor = 0.75;
  in.state.cellMinor = 0.25;
  Run(in, 1, {0.8125f}, 1);  // level 0.8125 (+ noise), scaled 0.40625: X[9] = 0.4375 > u > X[10]
  const double u = 0.40625, t = (u - 0.4375) / (0.375 - 0.4375);
  const double kMaj = 0.78125 + 0.03125 * t, kMin = 0.53125 + 0.03125 * t;
  EXPECT_NEAR(in.state.cellMajor, kMaj * 0.75 + (1 - kMaj) * (0.125 * 0.75), 1e-8);
  EXPECT_NEAR(in.state.cellMinor, kMin * 0.25 + (1 - kMin) * (0.125 * 0.25), 1e-8);
}

// blendMode 1 picks set 1 of the level curves for the whole call, and any
// other value set 0.
TEST_P(Behaviour, LevelCurveSetFollowsBlendModeExactlyOne) {
  Instance base;
  MusicalPreset(base);
  for (int i = 0; i < 26; ++i) base.curves.levelValues[1][i] = 0.5f * base.curves.levelValues[0][i];
  auto run = [&](int32_t blendMode, bool swapSets) {
    Instance in = base;
    in.params.blendMode = blendMode;
    if (swapSets) std::swap(in.curves.levelValues[0], in.curves.levelValues[1]);
    return Run(in, 1, Programme(1, 1024), 1024);
  };
  EXPECT_EQ(run(1, false), run(0, true));
  EXPECT_EQ(run(2, false), run(0, false));
  EXPECT_NE(run(1, false), run(0, false));
}

// --- state across calls ---------------------------------------------------------

// A block split into calls of any size gives the same samples and state as one
// call: every memory persists between calls, and nothing is reset.
TEST_P(Behaviour, SplittingABlockIntoCallsChangesNothing) {
  for (int channels : {1, 2}) {
    Instance whole;
    MusicalPreset(whole);
    whole.params.bandCompA.enable = whole.params.bandCompB.enable = 1;
    whole.params.feedbackDetect = 1;
    whole.params.blendMode = 1;
    whole.params.blendAmount = 0.4f;
    whole.params.saturationEnable = 1;
    Instance pieces = whole;
    const int n = 1000;
    const std::vector<float> input = Programme(channels, n);
    const std::vector<float> expected = Run(whole, channels, input, n);
    std::vector<float> got(expected.size());
    int at = 0;
    for (int len : {1, 7, 8, 19, 229, 0, 500, 236}) {
      std::vector<float> part(size_t(channels) * len);
      for (int c = 0; c < channels; ++c)
        std::copy_n(input.begin() + c * n + at, len, part.begin() + c * len);
      const std::vector<float> out = Run(pieces, channels, part, len);
      for (int c = 0; c < channels; ++c)
        std::copy_n(out.begin() + c * len, len, got.begin() + c * n + at);
      at += len;
    }
    ASSERT_EQ(at, n);
    EXPECT_EQ(got, expected) << channels << " channels";
    EXPECT_TRUE(SameBytes(&pieces.state, &whole.state, sizeof whole.state));
    EXPECT_TRUE(SameBytes(pieces.store, whole.store, sizeof whole.store));
  }
}

// New coefficients apply from the next call's first frame, to the memories the
// last call left.
TEST_P(Behaviour, CoefficientChangesKeepTheMemories) {
  Instance in;
  MusicalPreset(in);
  Run(in, 1, Programme(1, 300), 300);
  Instance restarted = in;  // what a host would rebuild from the stored blocks
  in.params.detectorSections[2] = LowPass(3000.0, 48000.0);
  restarted.params.detectorSections[2] = in.params.detectorSections[2];
  const std::vector<float> next = Programme(1, 200, 300);
  EXPECT_EQ(Run(in, 1, next, 200), Run(restarted, 1, next, 200));
  Instance zeroed = restarted;  // with the memories cleared the result differs
  std::fill(std::begin(zeroed.store), std::end(zeroed.store), 0.0);
  EXPECT_NE(Run(zeroed, 1, next, 200), Run(restarted, 1, next, 200));
}

// A stage switched off freezes its memories and picks them up again when it is
// switched back on.
TEST_P(Behaviour, SwitchedOffStagesFreezeAndResume) {
  Instance in;
  MusicalPreset(in);
  in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
  in.params.saturationEnable = 1;
  Run(in, 1, Programme(1, 400), 400);
  const Instance frozen = in;
  in.params.bandCompA.enable = in.params.bandCompB.enable = 0;
  in.params.saturationEnable = 0;
  Run(in, 1, Programme(1, 400, 400), 400);
  for (int k : {ORVO_SLOT_BAND_COMP_A_SPLIT, ORVO_SLOT_BAND_COMP_B_SPLIT, ORVO_SLOT_SAT_SHELF1,
                ORVO_SLOT_SAT_SHELF2})
    EXPECT_EQ(in.store[k], frozen.store[k]) << "slot " << k;
  EXPECT_EQ(in.state.channels[0].envelopeA, frozen.state.channels[0].envelopeA);
  EXPECT_EQ(in.state.channels[0].envelopeB, frozen.state.channels[0].envelopeB);
  EXPECT_NE(in.store[ORVO_SLOT_OUTPUT_SECTION1_W1], frozen.store[ORVO_SLOT_OUTPUT_SECTION1_W1]);

  // Switched on again, the stages start from the frozen values.
  Instance resumed = in, fresh = in;
  resumed.params.bandCompA.enable = resumed.params.bandCompB.enable = 1;
  resumed.params.saturationEnable = 1;
  fresh.params = resumed.params;
  for (int k : {ORVO_SLOT_BAND_COMP_A_SPLIT, ORVO_SLOT_BAND_COMP_B_SPLIT, ORVO_SLOT_SAT_SHELF1,
                ORVO_SLOT_SAT_SHELF2})
    fresh.store[k] = 0.0;
  fresh.state.channels[0].envelopeA = fresh.state.channels[0].envelopeB = 0.0f;
  const std::vector<float> next = Programme(1, 64, 800);
  EXPECT_NE(Run(resumed, 1, next, 64), Run(fresh, 1, next, 64));
}

// Memories that no stage touches in a call come back bit for bit, even a
// signalling NaN, which a copy through the x87 unit would quieten.
TEST_P(Behaviour, UntouchedMemoriesKeepTheirBitsEvenWhenTheyAreNotNumbers) {
  const uint64_t signalling = 0x7FF4000000000001ull;
  double snan;
  std::memcpy(&snan, &signalling, sizeof snan);
  for (int32_t frames : {0, 64}) {
    Instance in;
    MusicalPreset(in);  // band compressors and saturation off
    for (double& d : in.store) d = snan;
    const std::vector<float> input = Programme(2, 64);
    Run(in, 2, input, frames);
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < ORVO_SLOTS_PER_CHANNEL; ++k) {
        const bool frozen = k == ORVO_SLOT_BAND_COMP_A_SPLIT || k == ORVO_SLOT_BAND_COMP_B_SPLIT ||
                            k == ORVO_SLOT_SAT_SHELF1 || k == ORVO_SLOT_SAT_SHELF2;
        if (frames == 0 || frozen) {
          EXPECT_TRUE(SameBytes(&in.store[c * ORVO_SLOTS_PER_CHANNEL + k], &signalling, 8))
              << frames << " frames, channel " << c << " slot " << k;
        }
      }
    }
  }
}

// Bypass changes only the written sample: the cell, every memory and the
// feedback sample run on exactly as they would without it.
TEST_P(Behaviour, BypassKeepsEverythingRunning) {
  for (int channels : {1, 2}) {
    Instance on, off;
    MusicalPreset(on);
    on.params.bandCompA.enable = 1;
    on.params.saturationEnable = 1;
    on.params.feedbackDetect = 1;
    off = on;
    on.params.bypass = 1;
    const int n = 700;
    const std::vector<float> input = Programme(channels, n);
    const std::vector<float> bypassed = Run(on, channels, input, n);
    const std::vector<float> processed = Run(off, channels, input, n);
    EXPECT_TRUE(SameBytes(on.store, off.store, sizeof on.store));
    EXPECT_EQ(on.state.cellMajor, off.state.cellMajor);
    EXPECT_EQ(on.state.cellMin, off.state.cellMin);
    EXPECT_EQ(on.state.channels[0].feedbackSample, off.state.channels[0].feedbackSample);
    EXPECT_NE(bypassed, processed);
    // What is written is the input with its tiny input noise.
    for (size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(bypassed[i], input[i], 1e-8) << i;
  }
}

// --- meters ---------------------------------------------------------------------

TEST_P(Behaviour, MetersHoldTheirExtremesUntilTheHostResetsThem) {
  Instance in;
  MusicalPreset(in);
  in.state.cellMin = 10.0f;
  const int n = 512;
  float lastOutPeak = 0, lastInPeak = 0, lastCellMin = 10;
  for (int call = 0; call < 6; ++call) {
    if (call == 3) {  // the host starts a new measurement
      in.state.inputPeak[0] = in.state.inputPeakAll = 0.0f;
      in.state.outputPeak[0] = in.state.outputPeakAll = 0.0f;
      in.state.cellMin = 10.0f;
      lastOutPeak = lastInPeak = 0;
      lastCellMin = 10;
    }
    std::vector<float> input = Programme(1, n, call * n);
    for (float& s : input) s *= (call % 3 == 1) ? 0.25f : 1.0f;
    const std::vector<float> out = Run(in, 1, input, n);
    float outMax = 0, inMax = 0;
    for (float s : out) outMax = std::max(outMax, std::fabs(s));
    for (float s : input) inMax = std::max(inMax, std::fabs(s));
    EXPECT_EQ(in.state.outputPeak[0], std::max(lastOutPeak, outMax));
    EXPECT_EQ(in.state.outputPeakAll, in.state.outputPeak[0]);
    EXPECT_NEAR(in.state.inputPeak[0], std::max(lastInPeak, inMax), 1e-8);
    EXPECT_EQ(in.state.inputPeakAll, in.state.inputPeak[0]);
    EXPECT_LE(in.state.cellMin, lastCellMin);
    EXPECT_LE(in.state.cellMin, float(in.state.cellMajor + in.state.cellMinor));
    lastOutPeak = in.state.outputPeak[0];
    lastInPeak = in.state.inputPeak[0];
    lastCellMin = in.state.cellMin;
  }
}

TEST_P(Behaviour, StereoMetersEachChannelAndBothTogether) {
  Instance in;
  MusicalPreset(in);
  const int n = 512;
  std::vector<float> input = Programme(2, n);
  for (int i = 0; i < n; ++i) input[n + i] *= 0.5f;
  const std::vector<float> out = Run(in, 2, input, n);
  float peak[2] = {0, 0};
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i) peak[c] = std::max(peak[c], std::fabs(out[c * n + i]));
  EXPECT_EQ(in.state.outputPeak[0], peak[0]);
  EXPECT_EQ(in.state.outputPeak[1], peak[1]);
  EXPECT_EQ(in.state.outputPeakAll, std::max(peak[0], peak[1]));
  EXPECT_EQ(in.state.inputPeakAll, std::max(in.state.inputPeak[0], in.state.inputPeak[1]));
  EXPECT_GT(in.state.inputPeak[0], in.state.inputPeak[1]);
}

// --- buffers ----------------------------------------------------------------------

// Interleaved, reversed, in-place: the same samples wherever they live.
TEST_P(Behaviour, StridesAndInPlaceProcessingAddressTheSameSamples) {
  const int n = 300;
  Instance base;
  MusicalPreset(base);
  base.params.saturationEnable = 1;
  const std::vector<float> input = Programme(2, n);
  Instance planar = base;
  const std::vector<float> expected = Run(planar, 2, input, n);

  {  // interleaved: stride 2, the second record one sample after the first
    Instance in = base;
    std::vector<float> inter(2 * n), out(2 * n);
    for (int i = 0; i < n; ++i) {
      inter[2 * i] = input[i];
      inter[2 * i + 1] = input[n + i];
    }
    for (int c = 0; c < 2; ++c) {
      in.inputs[c] = {inter.data() + c, 2, {}};
      in.outputs[c] = {out.data() + c, 2, {}};
    }
    in.Call(lib_.proc, 2, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(out[2 * i], expected[i]);
      EXPECT_EQ(out[2 * i + 1], expected[n + i]);
    }
  }
  {  // reversed: negative strides from the last sample backwards
    Instance in = base;
    std::vector<float> rev(2 * n), out(2 * n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) rev[c * n + (n - 1 - i)] = input[c * n + i];
    for (int c = 0; c < 2; ++c) {
      in.inputs[c] = {rev.data() + c * n + n - 1, -1, {}};
      in.outputs[c] = {out.data() + c * n + n - 1, -1, {}};
    }
    in.Call(lib_.proc, 2, n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) EXPECT_EQ(out[c * n + (n - 1 - i)], expected[c * n + i]);
  }
  {  // in place, interleaved
    Instance in = base;
    std::vector<float> buf(2 * n);
    for (int i = 0; i < n; ++i) {
      buf[2 * i] = input[i];
      buf[2 * i + 1] = input[n + i];
    }
    for (int c = 0; c < 2; ++c) in.inputs[c] = in.outputs[c] = {buf.data() + c, 2, {}};
    in.Call(lib_.proc, 2, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(buf[2 * i], expected[i]);
      EXPECT_EQ(buf[2 * i + 1], expected[n + i]);
    }
  }
}

// Stride 0 reads one sample for every frame and leaves only the last frame's
// output behind.
TEST_P(Behaviour, StrideZeroReadsAndWritesOneSample) {
  const int n = 64;
  Instance base;
  MusicalPreset(base);
  Instance spread = base, still = base;
  const std::vector<float> expected = Run(spread, 1, std::vector<float>(n, 0.3f), n);
  float sample = 0.3f, last = -1.0f;
  still.inputs[0] = {&sample, 0, {}};
  still.outputs[0] = {&last, 0, {}};
  still.Call(lib_.proc, 1, n);
  EXPECT_EQ(last, expected[n - 1]);
  EXPECT_EQ(sample, 0.3f);
}

// Coefficients are taken once per call, switches and the per-frame scalars
// every frame: a host that (against the rules) lets the output land on the
// parameter block shows which is which.
TEST_P(Behaviour, SwitchesAreReadEveryFrameAndCoefficientsOncePerCall) {
  const int n = 32;
  Instance base;
  MusicalPreset(base);
  const std::vector<float> input = Programme(1, n);
  {
    Instance plain = base, aliased = base;
    const std::vector<float> expected = Run(plain, 1, input, n);
    // Every output sample lands in the outputSection1 b0 coefficient.
    std::vector<float> in = input;
    aliased.inputs[0] = {in.data(), 1, {}};
    aliased.outputs[0] = {&aliased.params.outputSection1.b0, 0, {}};
    aliased.Call(lib_.proc, 1, n);
    EXPECT_EQ(aliased.params.outputSection1.b0, expected[n - 1]);
    EXPECT_TRUE(SameBytes(&aliased.state, &plain.state, sizeof plain.state));
  }
  {
    Instance plain = base, aliased = base;
    Run(plain, 1, input, n);
    // Every output sample lands in outputGain, which the next frame reads.
    std::vector<float> in = input;
    aliased.inputs[0] = {in.data(), 1, {}};
    aliased.outputs[0] = {&aliased.params.outputGain, 0, {}};
    aliased.Call(lib_.proc, 1, n);
    EXPECT_FALSE(SameBytes(&aliased.state.outputPeak, &plain.state.outputPeak, 4));
  }
}

INSTANTIATE_TEST_SUITE_P(All, Behaviour, ::testing::ValuesIn(kDeliverables), DeliverableName);
INSTANTIATE_TEST_SUITE_P(All, DetectorSource, ::testing::ValuesIn(kDeliverables), DeliverableName);

}  // namespace
}  // namespace orvo::test

namespace orvo::test {
namespace {

#if !defined(__x86_64__)
// The two x87-only deliverables differ in tuning only: under one x87 control
// word they compute the same bits, whatever runs.
TEST(Equivalence, AthlonAndGenericComputeTheSameBits) {
  const Library athlon = Library::Load("dsp_athlon"), generic = Library::Load("dsp_generic");
  ASSERT_TRUE(athlon.proc && generic.proc);
  const uint16_t savedCw = GetX87ControlWord();
  for (uint16_t cw : {uint16_t(0x037F), uint16_t(0x027F)}) {
    Instance a;
    MusicalPreset(a);
    a.params.bandCompA.enable = a.params.bandCompB.enable = 1;
    a.params.saturationEnable = 1;
    a.params.feedbackDetect = 1;
    Instance b = a;
    const int n = 1024;
    std::vector<float> input = Programme(2, n), outA(2 * n), outB(2 * n);
    SetX87ControlWord(cw);
    a.UsePlanar(input, outA, 2, n);
    a.Call(athlon.proc, 2, n);
    b.UsePlanar(input, outB, 2, n);
    b.Call(generic.proc, 2, n);
    SetX87ControlWord(savedCw);
    EXPECT_EQ(outA, outB) << std::hex << cw;
    EXPECT_TRUE(std::memcmp(&a.state, &b.state, sizeof a.state) == 0);
    EXPECT_TRUE(std::memcmp(a.store, b.store, sizeof a.store) == 0);
  }
}
#endif

}  // namespace
}  // namespace orvo::test

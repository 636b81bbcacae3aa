// A stage written once for a value V (builds/lanes.h), run over linked stereo
// in two lanes against the same stage run for one channel on each lane's
// inputs alone, channel 0 first: each lane's values, memories and output
// sample, and the instance state they share, bit for bit. Two results that
// are both NaN count as the same (which NaN operand an operation passes on
// depends on the registers it is given).
//
// A stage of the table is a type with
//   kName                      the stage, for the test's name;
//   Draw(r, p, state, ch, c)   channel c's inputs and memories into ch, and
//                              what else of the block and state it reads;
//   Run<V>(p, shared, v, m, out, state, first)
//                              the stage on values v and memories m of type
//                              V (Real, or Lanes for both channels), its
//                              results written back into v and m, its
//                              sample (if any) into out[lane].
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "abi/fp_mode_guard.h"
#include "builds/lanes.h"
#include "records/blocks.h"
#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"

namespace orvo::lanes_test {

using test::Random;

/// One channel's share of a stage's run.
struct Channel {
  static constexpr int kValues = 4;
  double values[kValues] = {};
  double memories[slot::kPerChannel] = {};
  float out = 0.0f;
};

/// What both channels of a frame share: the one cell's value and band gain,
/// the hum.
struct Shared {
  Real cell, bandGain, hum;
};

/// A value that breaks arithmetic about one time in `oddOneIn`, a plain one
/// in [-scale, scale) otherwise.
inline double Pick(Random& r, double scale = 1.0, uint32_t oddOneIn = 8) {
  static const double kOdd[] = {0.0,
                                -0.0,
                                1e-300,
                                -std::numeric_limits<double>::denorm_min(),
                                1e300,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  if (r.Below(oddOneIn) == 0) return kOdd[r.Below(std::size(kOdd))];
  return r.Uniform(-scale, scale);
}

/// Memories as a running filter leaves them: small, now and then odd.
inline void DrawMemories(Random& r, Channel& ch) {
  for (double& m : ch.memories) m = Pick(r, 0.5, 32);
}

inline bool SameBits(const void* a, const void* b, size_t size) {
  return std::memcmp(a, b, size) == 0;
}
inline bool Same(double a, double b) {
  return SameBits(&a, &b, sizeof a) || (std::isnan(a) && std::isnan(b));
}
inline bool Same(float a, float b) {
  return SameBits(&a, &b, sizeof a) || (std::isnan(a) && std::isnan(b));
}

/// The first field in which two states differ, or "".
inline const char* StateDifference(const InstanceState& a, const InstanceState& b) {
  if (a.noiseSeed != b.noiseSeed) return "noiseSeed";
  if (!Same(a.cellMajor, b.cellMajor) || !Same(a.cellMinor, b.cellMinor)) return "cell";
  const struct {
    const char* name;
    float a, b;
  } fields[] = {{"oscCos", a.oscCos, b.oscCos},
                {"oscSin", a.oscSin, b.oscSin},
                {"inputPeak[0]", a.inputPeak[0], b.inputPeak[0]},
                {"inputPeak[1]", a.inputPeak[1], b.inputPeak[1]},
                {"inputPeakAll", a.inputPeakAll, b.inputPeakAll},
                {"outputPeak[0]", a.outputPeak[0], b.outputPeak[0]},
                {"outputPeak[1]", a.outputPeak[1], b.outputPeak[1]},
                {"outputPeakAll", a.outputPeakAll, b.outputPeakAll},
                {"cellMin", a.cellMin, b.cellMin},
                {"feedbackSample[0]", a.channels[0].feedbackSample, b.channels[0].feedbackSample},
                {"feedbackSample[1]", a.channels[1].feedbackSample, b.channels[1].feedbackSample},
                {"envelopeA[0]", a.channels[0].envelopeA, b.channels[0].envelopeA},
                {"envelopeA[1]", a.channels[1].envelopeA, b.channels[1].envelopeA},
                {"envelopeB[0]", a.channels[0].envelopeB, b.channels[0].envelopeB},
                {"envelopeB[1]", a.channels[1].envelopeB, b.channels[1].envelopeB}};
  for (const auto& f : fields) {
    if (!Same(f.a, f.b)) return f.name;
  }
  return "";
}

/// The musical preset nudged at random, every switch either way, and a state
/// whose meters, envelopes and feedback samples differ between the channels.
inline void DrawBlocks(Random& r, ParameterBlock& p, InstanceState& state, Shared& shared) {
  test::Instance in;
  test::MusicalPreset(in);
  p = in.params;
  float* words = reinterpret_cast<float*>(&p);
  for (size_t k = 1; k < sizeof(ParameterBlock) / 4; ++k) {
    if (std::isfinite(words[k]) && r.Below(3) == 0) words[k] *= float(r.Uniform(0.9, 1.1));
  }
  p.feedbackDetect = r.Coin();
  p.blendMode = int32_t(r.Below(3));
  p.blendAmount = float(r.Unit());
  p.bandCompA.enable = p.bandCompB.enable = 1;
  p.bandCompA.thresholdDb = float(r.Uniform(-40, 0));
  p.bandCompB.thresholdDb = float(r.Uniform(-40, 0));
  p.saturationEnable = r.Coin();
  p.bypass = r.Below(4) == 0;
  state = in.state;
  for (int c = 0; c < 2; ++c) {
    state.inputPeak[c] = float(r.Unit());
    state.outputPeak[c] = float(r.Unit());
  }
  state.inputPeakAll = float(r.Unit());
  state.outputPeakAll = float(r.Unit());
  shared = {r.Uniform(0.0, 1.2), r.Uniform(0.2, 1.0), Pick(r, 1e-4, 16)};
}

#if ORVO_LANES

template <class Stage>
void ExpectLanesAreTheScalarStage(uint64_t seed, int trials = 4000) {
  FpModeGuard guard;
  Random r(seed);
  for (int trial = 0; trial < trials; ++trial) {
    ParameterBlock p;
    InstanceState state;
    Shared shared;
    DrawBlocks(r, p, state, shared);
    Channel given[2];
    for (int c = 0; c < 2; ++c) Stage::Draw(r, p, state, given[c], c);

    // One channel at a time, channel 0 first, on one state.
    Channel scalar[2] = {given[0], given[1]};
    InstanceState scalarState = state;
    for (int c = 0; c < 2; ++c) {
      float* out[1] = {&scalar[c].out};
      Stage::template Run<Real>(p, shared, scalar[c].values, scalar[c].memories, out, scalarState,
                                c);
    }

    // Both in the lanes of one value.
    Lanes v[Channel::kValues], m[slot::kPerChannel];
    for (int k = 0; k < Channel::kValues; ++k) v[k] = Lanes{given[0].values[k], given[1].values[k]};
    for (int k = 0; k < slot::kPerChannel; ++k) {
      m[k] = Lanes{given[0].memories[k], given[1].memories[k]};
    }
    Channel lanes[2] = {given[0], given[1]};
    InstanceState lanesState = state;
    float* out[2] = {&lanes[0].out, &lanes[1].out};
    Stage::template Run<Lanes>(p, shared, v, m, out, lanesState, 0);
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < Channel::kValues; ++k) lanes[c].values[k] = v[k][c];
      for (int k = 0; k < slot::kPerChannel; ++k) lanes[c].memories[k] = m[k][c];
    }

    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < Channel::kValues; ++k) {
        ASSERT_TRUE(Same(lanes[c].values[k], scalar[c].values[k]))
            << "trial " << trial << ", lane " << c << ", value " << k << ": "
            << lanes[c].values[k] << " in lanes, " << scalar[c].values[k] << " alone";
      }
      for (int k = 0; k < slot::kPerChannel; ++k) {
        ASSERT_TRUE(Same(lanes[c].memories[k], scalar[c].memories[k]))
            << "trial " << trial << ", lane " << c << ", memory " << k;
      }
      ASSERT_TRUE(Same(lanes[c].out, scalar[c].out)) << "trial " << trial << ", lane " << c;
    }
    ASSERT_STREQ(StateDifference(lanesState, scalarState), "") << "trial " << trial;
  }
}

#endif

/// Names each instance of a typed suite after its stage.
struct StageName {
  template <class Stage>
  static std::string GetName(int) {
    return Stage::kName;
  }
};

}  // namespace orvo::lanes_test

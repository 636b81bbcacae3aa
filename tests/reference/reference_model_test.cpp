// Checks the reference model against the values the design fixes exactly,
// before it is trusted as the oracle for the shared libraries.
#include "reference_model.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace orvo_ref;

// Each test builds the byte blocks by hand, writing fields at the header's offsets, then calls
// either one leaf function or a whole call and reads the results back from the same bytes. For
// whole calls, Host owns the blocks, filter memories and tables, and its run() makes one call on
// contiguous buffers. State carries over between calls on one Host, so results are comparable only
// if the runs start from fresh or copied instances. Most inputs are picked so that the expected
// value is exact and plain equality can be used; tolerances appear where rounding builds up.
constexpr double kEps = kEpsilon;

// Copying through memcpy makes an access valid at any offset, whatever the alignment of the byte
// array, and avoids aliasing trouble. There is no bounds check: at + 4, or at + 8 for a double,
// has to stay inside the block.
void putF(std::uint8_t* block, std::size_t at, float v) { std::memcpy(block + at, &v, 4); }
void putI(std::uint8_t* block, std::size_t at, std::int32_t v) { std::memcpy(block + at, &v, 4); }
void putD(std::uint8_t* block, std::size_t at, double v) { std::memcpy(block + at, &v, 8); }
float getF(const std::uint8_t* block, std::size_t at) {
  float v;
  std::memcpy(&v, block + at, 4);
  return v;
}
// Also used on float fields when two states are compared bit by bit. Unlike a float comparison,
// that tells 0.0 from -0.0.
std::int32_t getI(const std::uint8_t* block, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, block + at, 4);
  return v;
}
double getD(const std::uint8_t* block, std::size_t at) {
  double v;
  std::memcpy(&v, block + at, 8);
  return v;
}

// A host-side instance: blocks, tables and one separate buffer per channel.
struct Host {
  // The blocks start as zeros, so a test spells out only the fields it depends on. They are plain
  // arrays held by value, so copying a Host snapshots the complete instance; the before/after and
  // layout tests rely on that.
  std::array<std::uint8_t, kParamBlockBytes> params{};
  std::array<std::uint8_t, kInstanceStateBytes> state{};
  std::array<double, 2 * kSlotsPerChannel> store{};
  std::array<float, kLevelCurveFloats> levels{};
  std::array<float, kTimingTableFloats> timing{};
  ModelOptions options{};

  Host() {
    // Valid default tables: ascending level breakpoints, descending timing
    // breakpoints from 1 down to 0.
    for (int i = 0; i < 26; ++i) {
      // Both sets share the breakpoints 0 to 25/16 and differ only in their values, which fall to
      // 0.21875 in set 0 and 0.609375 in set 1. These fractions are exact in single precision.
      levels[tbl::levelPoints(0) + i] = static_cast<float>(i) / 16.0f;
      levels[tbl::levelPoints(1) + i] = static_cast<float>(i) / 16.0f;
      levels[tbl::levelValues(0) + i] = 1.0f - static_cast<float>(i) / 32.0f;
      levels[tbl::levelValues(1) + i] = 1.0f - static_cast<float>(i) / 64.0f;
    }
    for (int i = 0; i < 12; ++i) {
      // The last breakpoint is 1 - 11/11, exactly 0. Both coefficient rows are constant, so by
      // default the lookup gives the same pair at any level.
      timing[tbl::kTimingPoints + i] = 1.0f - static_cast<float>(i) / 11.0f;
      timing[tbl::kTimingMajor + i] = 0.9f;
      timing[tbl::kTimingMinor + i] = 0.99f;
    }
    // Cosine 1 with sine 0 is a unit vector at phase 0. With both at 0 the oscillator would stay
    // silent whatever its step.
    putF(state.data(), is::kOscCos, 1.0f);
    // The minimum only moves down. A start of 10 lies above the cell values these tables can
    // produce, so the first processed frame replaces it.
    putF(state.data(), is::kCellMin, 10.0f);
  }

  // Runs one call and returns the frame count it reports. `in` and `out` must hold a vector for
  // each channel up to min(mode, 2), with at least `frames` samples each. Modes of 0 or below
  // leave the cursors unset, which is fine only as long as the call does not read them.
  std::int32_t run(int mode, std::vector<float>* in, std::vector<float>* out, int frames) {
    ChannelBuffer ib[2], ob[2];
    for (int ch = 0; ch < mode && ch < 2; ++ch) {
      ib[ch] = {in[ch].data(), 1};
      ob[ch] = {out[ch].data(), 1};
    }
    std::int32_t reported = 0;
    runCall(ib, ob, frames, mode, &reported, params.data(), state.data(), store.data(),
            levels.data(), timing.data(), options);
    return reported;
  }

  // Channels lie one after the other in the store, so slot k of channel 1 is at 22 + k.
  double mem(int ch, int k) const { return store[kSlotsPerChannel * ch + k]; }
};

// Samples a sine at 48 kHz, with freq in Hz. The phase starts at 0, so the first sample equals the
// offset: tone(1, 0.5, 440, 0.25) is the single value 0.25.
std::vector<float> tone(int n, double amp, double freq, double offset = 0.0) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) {
    v[i] = static_cast<float>(offset + amp * std::sin(2.0 * std::numbers::pi * freq * i / 48000.0));
  }
  return v;
}

// A few nonzero coefficients everywhere, so that the layout properties below
// are checked on a chain that actually does something.
void colour(Host& h) {
  std::uint8_t* p = h.params.data();
  // The squares of these two add up to about 0.9999994, so the step is nearly a pure rotation and
  // the oscillator's amplitude hardly drifts during a test.
  putF(p, pb::kOscStepCos, 0.99999f);
  putF(p, pb::kOscStepSin, 0.0044f);
  putF(p, pb::kOscLinearGain, 1e-3f);
  putF(p, pb::kOscSquareGain, 1e-4f);
  putF(p, pb::kInputSection + pb::kC0, -1.0f);
  putF(p, pb::kInputSection + pb::kC1, -0.99f);
  putF(p, pb::kInputSection + pb::kC2, -0.99f);
  putF(p, pb::kDetectorGain, 2.0f);
  for (int k = 0; k < 5; ++k) {
    std::size_t s = pb::kDetectorSections + pb::kDetectorSectionStride * k;
    putF(p, s + pb::kB0, 0.6f);
    // The middle coefficient runs from 0.3 down to about -0.1 over the five sections, so they are
    // not interchangeable: mixing up two records changes the memories.
    putF(p, s + pb::kB1, 0.3f - 0.1f * k);
    putF(p, s + pb::kB2, 0.1f);
    // The magnitudes of the two feedback coefficients sum to 0.7, below 1, so the recursion dies
    // out and long runs stay bounded.
    putF(p, s + pb::kA1, -0.5f);
    putF(p, s + pb::kA2, 0.2f);
  }
  putF(p, pb::kTimingScale, 1.5f);
  putF(p, pb::kFixedCoefMajor, 0.999f);
  putF(p, pb::kFixedCoefMinor, 0.9999f);
  putF(p, pb::kGainFloor, 0.1f);
  // With the other polynomial coefficients left at 0, the gain is simply the cell value after
  // clamping to 0.1 through 1.
  putF(p, pb::kGainC1, 1.0f);
  for (std::size_t s : {pb::kOutputSection1, pb::kOutputSection2, pb::kNoiseSection}) {
    putF(p, s + pb::kB0, 0.5f);
    putF(p, s + pb::kB1, 0.25f);
    putF(p, s + pb::kB2, -0.125f);
    putF(p, s + pb::kA1, -0.3f);
    putF(p, s + pb::kA2, 0.1f);
  }
  putF(p, pb::kOutputSplit + pb::kC0, -1.0f);
  putF(p, pb::kOutputSplit + pb::kC1, 0.5f);
  putF(p, pb::kOutputSplit + pb::kC2, 0.5f);
  putF(p, pb::kOutputGain, 1.1f);
  putF(p, pb::kNoiseLevel, 1e-3f);
  // The two cell parts start in the ratio 0.75 to 0.25 that the timing share uses, for a total
  // cell value of 1. The band compressors and the saturation stay disabled here; a test that needs
  // them switches them on itself.
  putD(h.state.data(), is::kCellMajor, 0.75);
  putD(h.state.data(), is::kCellMinor, 0.25);
}

// ---------------------------------------------------------------------------
// Leaf functions

TEST(ReferencePrimitives, EpsilonIsTheWidenedSingleNearestOneEMinus30) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(kEps), 0x39B4484C00000000ull);
  EXPECT_EQ(kEps, 1.0000000031710769e-30);
  // The double nearest 1e-30 is a different number. This catches an offset written as a double
  // literal instead of a widened single.
  EXPECT_NE(kEps, 1e-30);
}

TEST(ReferencePrimitives, NoiseFromSeedZero) {
  std::array<std::uint8_t, kInstanceStateBytes> st{};
  double a = 0, b = 0;
  noiseGenerator(st.data(), &a, &b);
  // One call steps the seed twice by seed * 10368889 + 1 modulo 2^32: 0 goes to 1, then to
  // 10368890.
  EXPECT_EQ(getI(st.data(), is::kNoiseSeed), 10368890);
  // The two outputs mix both steps. Their sum follows the first, here 1 / 2^31 / 2 or about
  // 2.3e-10, and their difference follows the second, about 0.0024.
  EXPECT_EQ(a, 0.0012070977827533063);
  EXPECT_EQ(b, -0.0012070975499226626);
  noiseGenerator(st.data(), &a, &b);
  // Two further steps wrap past the int32 range, so the stored seed comes out negative.
  EXPECT_EQ(getI(st.data(), is::kNoiseSeed), -2079585324);
}

TEST(ReferencePrimitives, NoiseExtremeStepStaysInsideHalf) {
  // Seeds whose first or second step lands on -2^31.
  std::uint32_t inv = 10368889u;  // Newton iteration for the inverse mod 2^32
  // Each round doubles the number of correct low bits. An odd number is its own inverse modulo 8,
  // so the start has 3 correct bits and four rounds reach 48; the fifth changes nothing. The
  // unsigned wraparound is part of the calculation.
  for (int i = 0; i < 5; ++i) inv *= 2u - 10368889u * inv;
  ASSERT_EQ(inv * 10368889u, 1u);
  // Solves seed * 10368889 + 1 = 2^31 for the seed, so the first step lands on the extreme. The
  // next line goes one step further back, which moves the extreme to the second step.
  const std::uint32_t toFirst = (0x80000000u - 1u) * inv;
  const std::uint32_t toSecond = (toFirst - 1u) * inv;
  for (std::uint32_t seed : {toFirst, toSecond}) {
    std::array<std::uint8_t, kInstanceStateBytes> st{};
    putI(st.data(), is::kNoiseSeed, static_cast<std::int32_t>(seed));
    double a = 0, b = 0;
    noiseGenerator(st.data(), &a, &b);
    EXPECT_LT(std::fabs(a), 0.5);
    EXPECT_LT(std::fabs(b), 0.5);
    // The pair's sum is half the step that hit the extreme, up to sign.
    double extreme = (seed == toFirst) ? a + b : a - b;
    // The extreme step scales to slightly less than 1 in size rather than to exactly -1, which is
    // what keeps the bounds above strict.
    EXPECT_NEAR(extreme, -0.9999999999999157 * 0.5, 1e-16);
  }
}

TEST(ReferencePrimitives, OscillatorAtRestStaysAtRest) {
  struct Case {
    float stepCos, stepSin, c, s;
  };
  // Two ways to be at rest: a step of angle zero on a unit vector, and a real turn applied to a
  // vector of length zero. Both shaping gains are nonzero, so the 0 output comes from the sine
  // itself and not from a muted hum.
  for (Case k : {Case{1.0f, 0.0f, 1.0f, 0.0f}, Case{0.6f, 0.8f, 0.0f, 0.0f}}) {
    std::array<std::uint8_t, kParamBlockBytes> p{};
    std::array<std::uint8_t, kInstanceStateBytes> st{};
    putF(p.data(), pb::kOscStepCos, k.stepCos);
    putF(p.data(), pb::kOscStepSin, k.stepSin);
    putF(p.data(), pb::kOscSquareGain, 0.3f);
    putF(p.data(), pb::kOscLinearGain, 0.2f);
    putF(st.data(), is::kOscCos, k.c);
    putF(st.data(), is::kOscSin, k.s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sineOscillator(st.data(), p.data()), 0.0);
    EXPECT_EQ(getF(st.data(), is::kOscCos), k.c);
    EXPECT_EQ(getF(st.data(), is::kOscSin), k.s);
  }
}

TEST(ReferencePrimitives, OscillatorTurnsByItsStepAndShapesTheHum) {
  const double w = 2.0 * std::numbers::pi * 60.0 / 48000.0;
  std::array<std::uint8_t, kParamBlockBytes> p{};
  std::array<std::uint8_t, kInstanceStateBytes> st{};
  putF(p.data(), pb::kOscStepCos, static_cast<float>(std::cos(w)));
  putF(p.data(), pb::kOscStepSin, static_cast<float>(std::sin(w)));
  putF(p.data(), pb::kOscSquareGain, 0.5f);
  putF(p.data(), pb::kOscLinearGain, 0.25f);
  putF(st.data(), is::kOscCos, 1.0f);
  // Counting from 1 fixes the order inside a call: the state is turned first and the new sine is
  // used for the output. At 800 calls per turn, the loop covers 2.5 turns.
  for (int n = 1; n <= 2000; ++n) {
    double h = sineOscillator(st.data(), p.data());
    double s = std::sin(w * n);
    // The state is stored in single precision after each call, so small errors add up over the
    // run; hence the 1e-4 tolerance.
    ASSERT_NEAR(h, 0.5 * s * s + 0.25 * s, 1e-4) << n;
  }
  double c = getF(st.data(), is::kOscCos), s = getF(st.data(), is::kOscSin);
  EXPECT_NEAR(c * c + s * s, 1.0, 1e-5);
}

TEST(ReferencePrimitives, SoftClipperShape) {
  std::array<std::uint8_t, kParamBlockBytes> p{};
  const float knee = 0.8f, neg = 0.3f, pos = 0.2f, lin = 0.1f;
  putF(p.data(), pb::kClipKnee, knee);
  putF(p.data(), pb::kClipNegGain, neg);
  putF(p.data(), pb::kClipPosGain, pos);
  putF(p.data(), pb::kClipLinear, lin);
  EXPECT_EQ(softClipper(0.0, p.data()), 0.0);
  for (double x : {-3.0, -0.7, -0.01, 0.02, 0.5, 4.0}) {
    double a = knee, ax = std::fabs(x);
    // Only the gain on the signal's own side is reduced by the knee; the other one acts linearly.
    // For x = 4 this is 4 * (0.2 * 0.8 / 8.8 + 0.3 - 0.1), about 0.873.
    double expect = x >= 0 ? x * (pos * a / (a + 2 * ax) + neg - lin)
                           : x * (pos + neg * a / (a + 2 * ax) - lin);
    double y = softClipper(x, p.data());
    // The expected value is worked out in double while the clipper rounds its intermediates to
    // single, so they agree only to about single precision.
    EXPECT_NEAR(y, expect, 1e-6 * std::fabs(expect) + 1e-12) << x;
    // A value that survives the trip through float unchanged already had single precision, so this
    // checks that the result itself was rounded.
    EXPECT_EQ(static_cast<double>(static_cast<float>(y)), y) << "single result for " << x;
  }
}

TEST(ReferencePrimitives, SoftClipperWithEqualGainsIsOdd) {
  std::array<std::uint8_t, kParamBlockBytes> p{};
  const float g = 0.35f, knee = 0.6f;
  putF(p.data(), pb::kClipKnee, knee);
  putF(p.data(), pb::kClipNegGain, g);
  putF(p.data(), pb::kClipPosGain, g);
  putF(p.data(), pb::kClipLinear, g);
  for (double x : {1e-3, 0.1, 0.37, 1.0, 7.5}) {
    double y = softClipper(x, p.data());
    // Oddness is checked exactly: both sides must go through the same operations with mirrored
    // signs, so even the rounding has to match.
    EXPECT_EQ(softClipper(-x, p.data()), -y) << x;
    // With the three gains equal, the linear parts cancel and only g * knee * x / (knee + 2x) is
    // left. It levels off towards g * knee / 2, here 0.105; x = 7.5 already gives about 0.101.
    double expect = double(g) * knee * x / (knee + 2 * x);
    EXPECT_NEAR(y, expect, 1e-6 * expect) << x;
  }
}

TEST(ReferencePrimitives, GainPolynomialClampsBeforeTheCubic) {
  struct Case {
    float floor;
    double x;
    double expect;
  };
  // c0 0.5, c1 0.25, c2 0.125, c3 2: every value below is exact.
  const Case cases[] = {
      {0.125f, 2.0, 2.875},
      {0.125f, 1.0, 2.875},
      {0.125f, 0.5, 2 * 0.125 + 0.125 * 0.25 + 0.25 * 0.5 + 0.5},
      {0.125f, 0.0, 2 * (1.0 / 512) + 0.125 * (1.0 / 64) + 0.25 * 0.125 + 0.5},
      {0.125f, -4.0, 2 * (1.0 / 512) + 0.125 * (1.0 / 64) + 0.25 * 0.125 + 0.5},
      {0.125f, std::numeric_limits<double>::quiet_NaN(),
       2 * (1.0 / 512) + 0.125 * (1.0 / 64) + 0.25 * 0.125 + 0.5},
      {1.5f, 0.3, 6.75 + 0.28125 + 0.375 + 0.5},
      {1.5f, 9.0, 6.75 + 0.28125 + 0.375 + 0.5},
  };
  // The cases fix the order of the clamps: the input is first limited to 1 and then raised to the
  // floor. With a floor of 1.5, both 0.3 and 9 become 1.5, so the floor wins over the limit. NaN
  // must end at the floor too, which a clamp with its comparisons the other way round would not
  // give.
  for (const Case& k : cases) {
    std::array<std::uint8_t, kParamBlockBytes> p{};
    putF(p.data(), pb::kGainFloor, k.floor);
    putF(p.data(), pb::kGainC0, 0.5f);
    putF(p.data(), pb::kGainC1, 0.25f);
    putF(p.data(), pb::kGainC2, 0.125f);
    putF(p.data(), pb::kGainC3, 2.0f);
    EXPECT_EQ(gainPolynomial(k.x, p.data()), k.expect) << k.floor << " " << k.x;
  }
}

TEST(ReferencePrimitives, LevelCurveFlatEndsAndSegments) {
  float X[26], Y[26];
  for (int i = 0; i < 26; ++i) {
    X[i] = static_cast<float>(i) / 32.0f;
    Y[i] = 1.0f - static_cast<float>(i) / 64.0f;
  }
  struct Case {
    double x, expect;
  };
  const Case cases[] = {
      {-1.0, Y[0]},
      {std::numeric_limits<double>::quiet_NaN(), Y[0]},
      {0.0, Y[0]},
      {X[3], Y[3]},
      {3.5 / 32.0, (double(Y[3]) + Y[4]) / 2},
      {X[25], Y[25]},
      {5.0, Y[25]},
  };
  // Outside the breakpoints the curve is flat, and NaN reads as the first value. Halfway through
  // segment 3 the result is the mean of 0.953125 and 0.9375, which is 0.9453125 and exact in
  // double.
  for (const Case& k : cases) EXPECT_EQ(levelCurve(k.x, X, Y), k.expect) << k.x;

  // A repeated breakpoint never divides by zero; its value is reached from
  // the segment that ends there.
  X[6] = X[5];
  // The result has to be Y[5] = 0.921875, the end of segment 4, and not Y[6]. Just above the
  // repeated point, the lookup has to move on to the segment that starts at X[6].
  EXPECT_EQ(levelCurve(X[5], X, Y), Y[5]);
  EXPECT_TRUE(std::isfinite(levelCurve(X[5] + 1e-3, X, Y)));
}

TEST(ReferencePrimitives, TimingLookupOverDescendingBreakpoints) {
  std::array<float, kTimingTableFloats> t{};
  float* X = t.data() + tbl::kTimingPoints;
  float* F = t.data() + tbl::kTimingMajor;
  float* S = t.data() + tbl::kTimingMinor;
  for (int i = 0; i < 12; ++i) {
    X[i] = 1.0f - static_cast<float>(i) / 16.0f;
    F[i] = 0.5f + static_cast<float>(i) / 64.0f;
    S[i] = 0.25f + static_cast<float>(i) / 128.0f;
  }
  struct Case {
    float scale;
    double level;
    int lo;     // segment start
    double t;   // position in the segment
  };
  const Case cases[] = {
      {1.0f, 1.0, 0, 0.0},                  // at the top breakpoint
      {1.0f, 7.0, 0, 0.0},                  // clamped to 1
      {2.0f, 0.5, 0, 0.0},                  // the scale applies before the clamp
      {1.0f, 0.0, 10, 1.0},                 // raised to the last breakpoint
      {1.0f, X[4], 4, 0.0},                 // on a breakpoint: segment starting there
      {1.0f, (double(X[5]) + X[6]) / 2, 5, 0.5},
      {0.5f, double(X[7]) * 2, 7, 0.0},
  };
  // The level is multiplied by the scale, limited to 1, then raised to the last breakpoint, here
  // 0.3125. In the last case the level 1.125 becomes 0.5625, exactly X[7]; clamping before scaling
  // would give 0.5 instead.
  for (const Case& k : cases) {
    std::array<std::uint8_t, kParamBlockBytes> p{};
    putF(p.data(), pb::kTimingScale, k.scale);
    Timing r = timingLookup(k.level, p.data(), t.data());
    EXPECT_EQ(r.kMaj, F[k.lo] + (double(F[k.lo + 1]) - F[k.lo]) * k.t) << k.level;
    EXPECT_EQ(r.kMin, S[k.lo] + (double(S[k.lo + 1]) - S[k.lo]) * k.t) << k.level;
    // The 0.75 share is the same for a looked-up pair and for the fixed pair below, so choosing a
    // timing changes the speeds but not the split between the two cell parts.
    EXPECT_EQ(r.share, 0.75);
  }
  std::array<std::uint8_t, kParamBlockBytes> p{};
  putF(p.data(), pb::kFixedCoefMajor, 0.875f);
  putF(p.data(), pb::kFixedCoefMinor, 0.96875f);
  Timing f = fixedTiming(p.data());
  EXPECT_EQ(f.kMaj, 0.875);
  EXPECT_EQ(f.kMin, 0.96875);
  EXPECT_EQ(f.share, 0.75);
}

// ---------------------------------------------------------------------------
// Whole calls

TEST(ReferenceCall, ZeroBlockIsSilentWhileDetectorMemoriesHoldTheOffset) {
  for (int mode : {1, 2}) {
    for (bool withEps : {true, false}) {
      Host h;
      h.options.addEpsilon = withEps;
      std::vector<float> in[2] = {tone(32, 0.5, 440), tone(32, 0.3, 1000)};
      // The outputs are prefilled with 9, so a frame that was skipped would not pass for silence.
      std::vector<float> out[2] = {std::vector<float>(32, 9.0f), std::vector<float>(32, 9.0f)};
      h.run(mode, in, out, 32);
      for (int ch = 0; ch < mode; ++ch) {
        for (int i = 0; i < 32; ++i) ASSERT_EQ(out[ch][i], 0.0f) << mode << " " << ch << " " << i;
        for (int sec = 1; sec <= 5; ++sec) {
          // With zero coefficients a section passes nothing on, so each one holds just its own
          // offset, not a growing sum. 32 frames are more than enough to fill both memories.
          EXPECT_EQ(h.mem(ch, slot::detectorW1(sec)), withEps ? kEps : 0.0) << sec;
          EXPECT_EQ(h.mem(ch, slot::detectorW1(sec) + 1), withEps ? kEps : 0.0) << sec;
        }
      }
    }
  }
}

TEST(ReferenceCall, PassThroughCascadeAddsOneOffsetPerSection) {
  // A cell value of 0 keeps feedbackSample at 0, so the detector input is
  // exactly 0 and only the offsets remain.
  Host h;
  for (int i = 0; i < 26; ++i) {
    h.levels[tbl::levelValues(0) + i] = 0.0f;
  }
  putI(h.params.data(), pb::kFeedbackDetect, 1);
  putF(h.params.data(), pb::kDetectorGain, 1.0f);
  for (int k = 0; k < 5; ++k) {
    putF(h.params.data(), pb::kDetectorSections + pb::kDetectorSectionStride * k + pb::kB0, 1.0f);
  }
  // Two frames fill w1 and w2; the third shows that the offsets do not pile up over time.
  std::vector<float> in[1] = {tone(3, 0.5, 440)};
  std::vector<float> out[1] = {std::vector<float>(3)};
  h.run(1, in, out, 3);
  for (int sec = 1; sec <= 5; ++sec) {
    // Each section passes its value on, so section 3 holds 3 * eps. These small multiples of a
    // widened single are exact in double, hence the plain equality.
    EXPECT_EQ(h.mem(0, slot::detectorW1(sec)), sec * kEps) << sec;
    EXPECT_EQ(h.mem(0, slot::detectorW1(sec) + 1), sec * kEps) << sec;
  }
}

TEST(ReferenceCall, InputStageOffsetReachesItsMemory) {
  // This seed's first noise value times 1e-8 is exactly a single, so a raw
  // sample can cancel the input noise and leave the offset alone in the
  // input section.
  constexpr std::int32_t kCancellingSeed = 1158982759;
  for (bool withEps : {true, false}) {
    Host h;
    h.options.addEpsilon = withEps;
    putI(h.state.data(), is::kNoiseSeed, kCancellingSeed);
    // The noise value is drawn from a copy, because drawing it from the instance's own state would
    // advance the seed and the call would then use a different value.
    std::array<std::uint8_t, kInstanceStateBytes> probe = h.state;
    double n = 0, unused = 0;
    noiseGenerator(probe.data(), &n, &unused);
    const float raw = static_cast<float>(-(n * 1e-8));
    ASSERT_EQ(double(raw), -(n * 1e-8));
    putF(h.params.data(), pb::kInputSection + pb::kC1, 1.0f);  // u = 0, s = p
    std::vector<float> in[1] = {{raw}};
    std::vector<float> out[1] = {{9.0f}};
    h.run(1, in, out, 1);
    EXPECT_EQ(h.mem(0, slot::kInputSplit), withEps ? kEps : 0.0);
    // The offset is about 1e-30, which a float can hold, so a peak of exactly 0 shows that the
    // offset is not part of the measured input.
    EXPECT_EQ(getF(h.state.data(), is::kInputPeak), 0.0f);
  }
}

TEST(ReferenceCall, DetectorSourceChoice) {
  // Pass-through cascade with unit gain: the first section's memory is the
  // source plus the offset. The input 0.5 stays 0.5 with its noise, and a zero
  // input section makes the stage signal half of it.
  struct Case {
    int feedback, blendMode;
    float amount;
    double source;
  };
  const Case cases[] = {
      {0, 1, 0.5f, 0.5},                       // feed-forward takes the input sample, not u
      {1, 0, 0.5f, 0.75},                      // feedbackSample
      {1, 2, 0.5f, 0.75},                      // only 1 blends
      {1, 1, 1.0f, 0.25},                      // all stage signal
      {1, 1, 0.0f, 0.75},                      // all feedback
      {1, 1, 0.5f, 0.25 * 0.5 + 0.5 * 0.75},   // the blend
  };
  for (const Case& k : cases) {
    Host h;
    putI(h.params.data(), pb::kFeedbackDetect, k.feedback);
    putI(h.params.data(), pb::kBlendMode, k.blendMode);
    putF(h.params.data(), pb::kBlendAmount, k.amount);
    putF(h.params.data(), pb::kDetectorGain, 1.0f);
    for (int s = 0; s < 5; ++s) {
      putF(h.params.data(), pb::kDetectorSections + pb::kDetectorSectionStride * s + pb::kB0, 1.0f);
    }
    // The candidate sources are 0.5 for the input sample, 0.25 for the stage signal and 0.75 for
    // the feedback, so an unblended choice is visible from the value alone.
    putF(h.state.data(), is::channel(0, is::kFeedbackSample), 0.75f);
    std::vector<float> in[1] = {{0.5f}};
    std::vector<float> out[1] = {{0.0f}};
    h.run(1, in, out, 1);
    // Next to these sources the offset is far below the last bit of a double, so the sum rounds
    // back to the source itself.
    EXPECT_EQ(h.mem(0, slot::detectorW1(1)), k.source + kEps)
        << k.feedback << " " << k.blendMode << " " << k.amount;
  }
}

TEST(ReferenceCall, NoiseFilterTakesEachChannelsOwnValue) {
  // Only the noise path reaches the output: a unit noise filter and level.
  for (int mode : {1, 2}) {
    Host h;
    putF(h.params.data(), pb::kNoiseSection + pb::kB0, 1.0f);
    putF(h.params.data(), pb::kNoiseLevel, 1.0f);
    std::vector<float> in[2] = {{0.3f}, {-0.4f}};
    std::vector<float> out[2] = {{9.0f}, {9.0f}};
    h.run(mode, in, out, 1);
    // Mono and channel 0 of a stereo call get the same first value of the pair, so the channel
    // count does not change the noise that channel 0 sees.
    EXPECT_EQ(out[0][0], static_cast<float>(0.0012070977827533063)) << mode;
    if (mode == 2) {
      EXPECT_EQ(out[1][0], static_cast<float>(-0.0012070975499226626));
    }
  }
}

TEST(ReferenceCall, BandCompressorsActOnOppositeBands) {
  // With y = W the split puts the whole signal in the sum band and nothing in
  // the difference band; the same record in either stage shows which band it
  // follows.
  for (bool useA : {true, false}) {
    Host h;
    colour(h);
    std::size_t rec = useA ? pb::kBandCompA : pb::kBandCompB;
    putF(h.params.data(), rec + pb::kBcSplit + pb::kC1, 1.0f);
    putF(h.params.data(), rec + pb::kBcAttack, 0.5f);
    putF(h.params.data(), rec + pb::kBcRelease, 0.5f);
    putI(h.params.data(), rec + pb::kBcEnable, 1);
    std::vector<float> in[1] = {tone(32, 0.5, 1000, 0.1)};
    std::vector<float> out[1] = {std::vector<float>(32)};
    h.run(1, in, out, 32);
    float env = getF(h.state.data(), is::channel(0, useA ? is::kEnvelopeA : is::kEnvelopeB));
    if (useA) {
      // The envelope keeps half of its value from frame to frame, so once signal has arrived it
      // stays above 0. In the other stage the two halves of the split cancel exactly, hence the
      // test for a true 0 below.
      EXPECT_GT(env, 0.0f);
    } else {
      EXPECT_EQ(env, 0.0f);
    }
  }
}

TEST(ReferenceCall, ZeroBandCompressorRecordOutputsTheOffset) {
  // Level curve 0 at 0 and 1 at 2*eps: a detector output of eps reads 0.5,
  // 2*eps reads 1, and a zero stays 0. Fixed coefficients 0 make the cell
  // jump to its target.
  struct Case {
    bool a, b, withEps;
    double target;
  };
  for (Case k : {Case{true, false, true, 0.5}, Case{true, true, true, 1.0},
                 Case{true, true, false, 0.0}}) {
    Host h;
    h.options.addEpsilon = k.withEps;
    float* X = h.levels.data() + tbl::levelPoints(0);
    float* Y = h.levels.data() + tbl::levelValues(0);
    X[0] = 0.0f;
    Y[0] = 0.0f;
    // Doubling a float changes only its exponent, so this literal is exactly twice the offset. A
    // detector output of 2 * eps then lands on the breakpoint and reads exactly 1.
    X[1] = 2e-30f;
    for (int i = 1; i < 26; ++i) Y[i] = 1.0f;
    for (int i = 2; i < 26; ++i) X[i] = static_cast<float>(i);
    putD(h.state.data(), is::kCellMajor, 0.0);
    putD(h.state.data(), is::kCellMinor, 0.0);
    putI(h.params.data(), pb::kBandCompA + pb::kBcEnable, k.a);
    putI(h.params.data(), pb::kBandCompB + pb::kBcEnable, k.b);
    ASSERT_EQ(double(X[1]), 2 * kEps);

    std::vector<float> in[1] = {tone(1, 0.5, 440, 0.25)};
    std::vector<float> out[1] = {std::vector<float>(1)};
    h.run(1, in, out, 1);
    EXPECT_EQ(getD(h.state.data(), is::kCellMajor), 0.75 * k.target);
    EXPECT_EQ(getD(h.state.data(), is::kCellMinor), 0.25 * k.target);
    const double e = k.withEps ? kEps : 0.0;
    // The zeroed detector delivers 0, so stage A holds one offset e. A zero split puts half of it
    // in each band, which gives the envelope e / 2; the recombined e enters stage B, which adds
    // its own offset and so holds 2e with an envelope of e.
    EXPECT_EQ(h.mem(0, slot::kBandCompA), e);
    EXPECT_EQ(getF(h.state.data(), is::channel(0, is::kEnvelopeA)), static_cast<float>(e / 2));
    if (k.b) {
      EXPECT_EQ(h.mem(0, slot::kBandCompB), 2 * e);
      EXPECT_EQ(getF(h.state.data(), is::channel(0, is::kEnvelopeB)), static_cast<float>(e));
    }
  }
}

TEST(ReferenceCall, BypassWritesTheNoisyInputSample) {
  // First frame from seed 0: the first noise value goes to mono and channel
  // 0, the second to channel 1.
  const double n0 = 0.0012070977827533063, n1 = -0.0012070975499226626;
  for (float raw : {0.01f, -0.003f, 0.0f, 0.5f, -0.2f}) {
    for (int mode : {1, 2}) {
      Host h;
      colour(h);
      putI(h.params.data(), pb::kBypass, 1);
      // Saturation is switched on as well, to show that bypass takes precedence over it.
      putI(h.params.data(), pb::kSaturationEnable, 1);
      putF(h.params.data(), pb::kClipKnee, 0.5f);
      std::vector<float> in[2] = {{raw}, {raw}};
      std::vector<float> out[2] = {{9.0f}, {9.0f}};
      h.run(mode, in, out, 1);
      for (int ch = 0; ch < mode; ++ch) {
        float expect = static_cast<float>(double(raw) + (ch == 0 ? n0 : n1) * 1e-8);
        EXPECT_EQ(out[ch][0], expect) << raw << " ch " << ch;
        EXPECT_EQ(getF(h.state.data(), is::kInputPeak + 4 * ch), std::fabs(expect));
        EXPECT_EQ(getF(h.state.data(), is::kOutputPeak + 4 * ch), std::fabs(expect));
        // The added noise stays below 0.5e-8 in size. Above 0.125 neighbouring floats are at least
        // 1.49e-8 apart, so the sum rounds back to the raw sample.
        if (std::fabs(raw) > 0.125f) {
          EXPECT_EQ(out[ch][0], raw);
        }
      }
      // Even a raw 0 comes out as about 1.2e-11, because the input noise is added before the
      // bypass.
      EXPECT_NE(out[0][0], 0.0f);
    }
  }
}

TEST(ReferenceCall, CellTargetComesFromTheSetBlendModeSelects) {
  struct Case {
    int blendMode;
    double target;
  };
  for (Case k : {Case{0, 0.5}, Case{1, 0.25}, Case{2, 0.5}, Case{-1, 0.5}}) {
    Host h;
    for (int i = 0; i < 26; ++i) {
      h.levels[tbl::levelValues(0) + i] = 0.5f;
      h.levels[tbl::levelValues(1) + i] = 0.25f;
    }
    putI(h.params.data(), pb::kBlendMode, k.blendMode);
    // The fixed coefficients are 0 as well, so the cell lands on its target in one frame whichever
    // pair is chosen. Both level sets are flat, so the detector level has no influence either.
    for (int i = 0; i < 12; ++i) {
      h.timing[tbl::kTimingMajor + i] = 0.0f;
      h.timing[tbl::kTimingMinor + i] = 0.0f;
    }
    std::vector<float> in[1] = {tone(5, 0.5, 440)};
    std::vector<float> out[1] = {std::vector<float>(5)};
    h.run(1, in, out, 5);
    EXPECT_EQ(getD(h.state.data(), is::kCellMajor), 0.75 * k.target) << k.blendMode;
    EXPECT_EQ(getD(h.state.data(), is::kCellMinor), 0.25 * k.target) << k.blendMode;
    EXPECT_EQ(getF(h.state.data(), is::kCellMin), static_cast<float>(k.target));
  }
}

TEST(ReferenceCall, CellTimingFollowsTheTargetDirection) {
  // Level-dependent pair (0.5, 0.25) only while the target is below the
  // present cell value; the fixed pair (0.25, 0.5) otherwise.
  struct Case {
    double target, major, minor;
  };
  const Case cases[] = {
      {0.25, 0.5 * 0.5 + 0.5 * (0.25 * 0.75), 0.25 * 0.25 + 0.75 * (0.25 * 0.25)},
      {0.75, 0.25 * 0.5 + 0.75 * (0.75 * 0.75), 0.5 * 0.25 + 0.5 * (0.75 * 0.25)},
      {1.0, 0.25 * 0.5 + 0.75 * 0.75, 0.5 * 0.25 + 0.5 * 0.25},
  };
  // The cell starts at 0.5 + 0.25 = 0.75. For the target 0.25 the major part becomes 0.5 * 0.5 +
  // 0.5 * 0.1875 = 0.34375 and the minor part 0.109375. A target equal to the cell value counts as
  // not below it and takes the fixed pair.
  for (const Case& k : cases) {
    Host h;
    for (int i = 0; i < 26; ++i) h.levels[tbl::levelValues(0) + i] = static_cast<float>(k.target);
    for (int i = 0; i < 12; ++i) {
      h.timing[tbl::kTimingMajor + i] = 0.5f;
      h.timing[tbl::kTimingMinor + i] = 0.25f;
    }
    putF(h.params.data(), pb::kTimingScale, 1.0f);
    putF(h.params.data(), pb::kFixedCoefMajor, 0.25f);
    putF(h.params.data(), pb::kFixedCoefMinor, 0.5f);
    putD(h.state.data(), is::kCellMajor, 0.5);
    putD(h.state.data(), is::kCellMinor, 0.25);
    putF(h.state.data(), is::kCellMin, 0.125f);
    std::vector<float> in[1] = {{0.3f}};
    std::vector<float> out[1] = {{0.0f}};
    h.run(1, in, out, 1);
    EXPECT_EQ(getD(h.state.data(), is::kCellMajor), k.major) << k.target;
    EXPECT_EQ(getD(h.state.data(), is::kCellMinor), k.minor) << k.target;
    EXPECT_EQ(getF(h.state.data(), is::kCellMin), 0.125f) << "a higher cell value holds";
  }
}

TEST(ReferenceCall, SaturationThatClipsNothingLeavesTheSignal) {
  auto runWith = [](bool enable, Host& h, std::vector<float>& out) {
    colour(h);
    std::uint8_t* p = h.params.data();
    putI(p, pb::kSaturationEnable, enable);
    putF(p, pb::kClipKnee, 0.5f);  // all clipper gains 0
    putF(p, pb::kSatShelf1 + pb::kC1, 0.3f);
    putF(p, pb::kSatShelf1 + pb::kC2, 0.3f);
    putF(p, pb::kSatShelf1 + pb::kC0, -1.0f);
    putF(p, pb::kSatShelf1Direct, 1.0f);
    putF(p, pb::kSatShelf2Filtered, 1.0f);
    // Nonzero starting memories let the checks below tell a filter that ran from one that was
    // skipped.
    h.store[slot::kSatShelf1] = 0.125;
    h.store[slot::kSatShelf2] = -0.25;
    std::vector<float> in[1] = {tone(64, 0.4, 700)};
    std::vector<float> outs[1] = {std::vector<float>(64)};
    h.run(1, in, outs, 64);
    out = outs[0];
  };
  Host off, on;
  std::vector<float> a, b;
  runWith(false, off, a);
  runWith(true, on, b);
  // With zero gains the clipper adds nothing, so the outputs match exactly even though the shelf
  // filters ran in one of the two runs.
  EXPECT_EQ(a, b);
  EXPECT_EQ(off.mem(0, slot::kSatShelf1), 0.125);
  EXPECT_EQ(off.mem(0, slot::kSatShelf2), -0.25);
  EXPECT_NE(on.mem(0, slot::kSatShelf1), 0.125);
  EXPECT_NE(on.mem(0, slot::kSatShelf2), -0.25);
}

TEST(ReferenceCall, StereoDrivenByChannelZeroMatchesMono) {
  // Pass-through detector on a signal that never comes near zero, against a
  // silent second channel: channel 0 sets the level in every frame.
  auto prepare = [](Host& h) {
    colour(h);
    for (int k = 0; k < 5; ++k) {
      std::size_t s = pb::kDetectorSections + pb::kDetectorSectionStride * k;
      // Without memory, each section passes the current sample straight through. A recursive
      // section could swing near zero, and then the silent channel might set the level in some
      // frame.
      for (std::size_t f : {pb::kB1, pb::kB2, pb::kA1, pb::kA2}) putF(h.params.data(), s + f, 0.0f);
      putF(h.params.data(), s + pb::kB0, 1.0f);
    }
    for (int i = 0; i < 12; ++i) h.timing[tbl::kTimingMajor + i] = 0.5f;
  };
  Host mono, stereo;
  prepare(mono);
  prepare(stereo);
  std::vector<float> in[2] = {tone(200, 0.2, 300, 0.5), std::vector<float>(200, 0.0f)};
  std::vector<float> monoOut[1] = {std::vector<float>(200)};
  std::vector<float> stereoOut[2] = {std::vector<float>(200), std::vector<float>(200)};
  mono.run(1, in, monoOut, 200);
  stereo.run(2, in, stereoOut, 200);
  EXPECT_EQ(monoOut[0], stereoOut[0]);
  // These are compared as raw 32-bit patterns, floats included, so the stereo call has to leave
  // exactly the same bits as the mono call.
  for (std::size_t at : {is::kNoiseSeed, is::kOscCos, is::kOscSin, is::kCellMin}) {
    EXPECT_EQ(getI(mono.state.data(), at), getI(stereo.state.data(), at)) << at;
  }
  EXPECT_EQ(getD(mono.state.data(), is::kCellMajor), getD(stereo.state.data(), is::kCellMajor));
  EXPECT_EQ(getD(mono.state.data(), is::kCellMinor), getD(stereo.state.data(), is::kCellMinor));
  for (int k = 0; k < kSlotsPerChannel; ++k) EXPECT_EQ(mono.mem(0, k), stereo.mem(0, k)) << k;
}

TEST(ReferenceCall, BufferLayoutsGiveTheSameSamples) {
  constexpr int N = 48;
  enum Layout { Interleaved, InPlace, Reversed, InputStrideZero, OutputStrideZero };
  for (int mode : {1, 2}) {
    // Reference run: one contiguous buffer per channel.
    Host base;
    colour(base);
    std::vector<float> in[2] = {tone(N, 0.3, 500), tone(N, 0.6, 1700)};
    std::vector<float> ref[2] = {std::vector<float>(N), std::vector<float>(N)};
    // The reference runs on a copy. Each layout below also starts from the untouched base, since a
    // call changes the state and filter memories.
    Host first = base;
    first.run(mode, in, ref, N);

    for (Layout layout : {Interleaved, InPlace, Reversed, InputStrideZero, OutputStrideZero}) {
      Host h = base;
      // The first 2 * N floats serve as input and the rest as output, N per channel. The in-place
      // layout uses only the first half.
      std::vector<float> buf(4 * N, -7.0f);
      ChannelBuffer ib[2], ob[2];
      std::vector<float> constIn[2];
      for (int ch = 0; ch < mode; ++ch) {
        switch (layout) {
          case Interleaved:
            for (int i = 0; i < N; ++i) buf[2 * i + ch] = in[ch][i];
            ib[ch] = {buf.data() + ch, 2};
            ob[ch] = {buf.data() + 2 * N + ch, 2};
            break;
          case InPlace:
            std::copy(in[ch].begin(), in[ch].end(), buf.begin() + ch * N);
            // Input and output share the same samples, so each frame has to be read before its
            // result is written.
            ib[ch] = ob[ch] = {buf.data() + ch * N, 1};
            break;
          case Reversed:
            for (int i = 0; i < N; ++i) buf[ch * N + (N - 1 - i)] = in[ch][i];
            // A negative stride starts at the channel's last sample. For channel 1 that is index
            // 95 for the input and 191 for the output, the end of the buffer.
            ib[ch] = {buf.data() + ch * N + N - 1, -1};
            ob[ch] = {buf.data() + 2 * N + ch * N + N - 1, -1};
            break;
          case InputStrideZero:
            buf[ch] = in[ch][0];
            ib[ch] = {buf.data() + ch, 0};
            ob[ch] = {buf.data() + 2 * N + ch * N, 1};
            break;
          case OutputStrideZero:
            std::copy(in[ch].begin(), in[ch].end(), buf.begin() + ch * N);
            ib[ch] = {buf.data() + ch * N, 1};
            ob[ch] = {buf.data() + 2 * N + ch, 0};
            break;
        }
      }
      // Passing null for the processed-frame count shows that this output is optional.
      runCall(ib, ob, N, mode, nullptr, h.params.data(), h.state.data(), h.store.data(),
              h.levels.data(), h.timing.data(), h.options);

      std::vector<float> expect[2] = {ref[0], ref[1]};
      if (layout == InputStrideZero) {
        // Same as a buffer holding the first sample throughout.
        Host c = base;
        std::vector<float> flat[2] = {std::vector<float>(N, in[0][0]),
                                      std::vector<float>(N, in[1][0])};
        // The input is now constant, so the earlier reference does not apply; a fresh copy of the
        // base supplies the expected samples.
        c.run(mode, flat, expect, N);
      }
      for (int ch = 0; ch < mode; ++ch) {
        if (layout == OutputStrideZero) {
          // Only the last frame's sample remains.
          EXPECT_EQ(buf[2 * N + ch], expect[ch][N - 1]) << "mode " << mode << " ch " << ch;
          continue;
        }
        for (int i = 0; i < N; ++i) {
          float got = 0.0f;
          switch (layout) {
            case Interleaved: got = buf[2 * N + 2 * i + ch]; break;
            case InPlace: got = buf[ch * N + i]; break;
            case Reversed: got = buf[2 * N + ch * N + (N - 1 - i)]; break;
            case InputStrideZero: got = buf[2 * N + ch * N + i]; break;
            case OutputStrideZero: break;
          }
          ASSERT_EQ(got, expect[ch][i]) << "layout " << layout << " mode " << mode << " ch " << ch
                                        << " frame " << i;
        }
      }
    }
  }
}

TEST(ReferenceCall, NothingChangesWithoutFramesOrWithAnUnknownMode) {
  struct Case {
    int mode, frames;
  };
  for (Case k : {Case{1, 0}, Case{2, 0}, Case{1, -5}, Case{2, -1}, Case{0, 16}, Case{3, 16},
                 Case{-1, 16}}) {
    Host h;
    colour(h);
    // Distinct values in the filter memories would reveal a call that clears or rewrites them
    // before checking its arguments.
    for (int i = 0; i < 2 * kSlotsPerChannel; ++i) h.store[i] = 0.01 * i - 0.2;
    Host before = h;
    std::vector<float> in[2] = {tone(16, 0.3, 500), tone(16, 0.3, 600)};
    std::vector<float> out[2] = {std::vector<float>(16, 3.0f), std::vector<float>(16, 3.0f)};
    // The requested count is reported back unchanged even when nothing is processed, including
    // negative counts and unknown modes.
    EXPECT_EQ(h.run(k.mode, in, out, k.frames), k.frames);
    EXPECT_EQ(h.state, before.state) << k.mode << " " << k.frames;
    EXPECT_EQ(h.store, before.store) << k.mode << " " << k.frames;
    EXPECT_EQ(out[0], std::vector<float>(16, 3.0f));
    EXPECT_EQ(out[1], std::vector<float>(16, 3.0f));
  }
}

TEST(ReferenceCall, MonoLeavesTheSecondChannelAlone) {
  Host h;
  colour(h);
  // Both compressors and the saturation are enabled so that their envelopes and memories are in
  // use too; a write to the wrong channel by one of these stages would show up.
  putI(h.params.data(), pb::kBandCompA + pb::kBcEnable, 1);
  putI(h.params.data(), pb::kBandCompB + pb::kBcEnable, 1);
  putI(h.params.data(), pb::kSaturationEnable, 1);
  putF(h.params.data(), pb::kClipKnee, 1.0f);
  for (int i = 0; i < 2 * kSlotsPerChannel; ++i) h.store[i] = 0.5 + i;
  // channel(2, 0) serves only as the end marker of channel 1's record, which covers bytes 60 to
  // 87. The fill byte exposes any change in that range.
  for (std::size_t at = is::channel(1, 0); at < is::channel(2, 0); ++at) h.state[at] = 0x3C;
  putF(h.state.data(), is::kInputPeak + 4, 0.75f);
  putF(h.state.data(), is::kOutputPeak + 4, 0.625f);
  Host before = h;
  std::vector<float> in[1] = {tone(40, 0.7, 900)};
  std::vector<float> out[1] = {std::vector<float>(40)};
  h.run(1, in, out, 40);
  for (int k = kSlotsPerChannel; k < 2 * kSlotsPerChannel; ++k) {
    EXPECT_EQ(h.store[k], before.store[k]) << k;
  }
  // The first channel did run.
  EXPECT_NE(h.store[slot::kSatShelf1], before.store[slot::kSatShelf1]);
  EXPECT_NE(h.store[slot::kInputSplit], before.store[slot::kInputSplit]);
  for (std::size_t at = is::channel(1, 0); at < is::channel(2, 0); ++at) {
    EXPECT_EQ(h.state[at], 0x3C) << at;
  }
  EXPECT_EQ(getF(h.state.data(), is::kInputPeak + 4), 0.75f);
  EXPECT_EQ(getF(h.state.data(), is::kOutputPeak + 4), 0.625f);
  // The planted 0.75 is larger than the 0.7 tone can reach, so including the second channel's old
  // peak in the overall value would fail here.
  EXPECT_EQ(getF(h.state.data(), is::kInputPeakAll), getF(h.state.data(), is::kInputPeak));
  EXPECT_EQ(getF(h.state.data(), is::kOutputPeakAll), getF(h.state.data(), is::kOutputPeak));
}

}  // namespace

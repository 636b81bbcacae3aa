// What the primitives say of themselves, checked on the primitive itself
// under one deliverable's settings, with the expected values worked out from
// the statement: the gain polynomial's clamps, the timing lookup without a
// segment, and the oscillator's state held to the unit circle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "abi/fp_mode_guard.h"
#include "primitives/gain_polynomial.h"
#include "primitives/sine_oscillator.h"
#include "primitives/timing_lookup.h"
#include "records/frame_view.h"

namespace orvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With only the linear coefficient, 1, the polynomial is the clamped value
// itself: min(x, 1) first, then at least gainFloor, a NaN ending at the floor.
TEST(GainPolynomial, ClampsTheUpperEndFirstAndANaNToTheFloor) {
  FpModeGuard guard;
  struct Case {
    double x;
    float floor;
    double clamped;
  };
  const Case cases[] = {{0.5, 0.2f, 0.5},       {1.5, 0.2f, 1.0},       {1.0, 0.2f, 1.0},
                        {0.1, 0.2f, 0.2f},      {-3.0, 0.2f, 0.2f},     {HUGE_VAL, 0.2f, 1.0},
                        {-HUGE_VAL, 0.2f, 0.2f}, {kNaN, 0.2f, 0.2f},    {0.5, 1.5f, 1.5f},
                        {2.0, 1.5f, 1.5f},      {kNaN, 1.5f, 1.5f},     {-0.0, 0.0f, 0.0}};
  for (const Case& c : cases) {
    ParameterBlock p{};
    p.gainFloor = c.floor;
    p.gainC1 = 1.0f;
    EXPECT_EQ(double(GainPolynomial(Real(c.x), LiveFrame(p))), c.clamped)
        << "x " << c.x << ", floor " << c.floor;
  }
}

// A level whose scaled u lies above X[0], or is not a number, gets
// timingMajor[0] and timingMinor[0], as a level at X[0] does, from either
// form of the table.
TEST(TimingLookup, WithoutASegmentTakesTheFirstBreakpointsCoefficients) {
  FpModeGuard guard;
  constexpr int n = TimingTables::kPoints;
  std::vector<float> X(n), major(n), minor(n);
  for (int i = 0; i < n; ++i) {
    X[i] = 0.8f - 0.07f * float(i);  // X[0] below 1: the table's invariant broken
    major[i] = 0.99f + 0.0005f * float(i);
    minor[i] = 0.999f + 0.00005f * float(i);
  }
  const TimingTablesInMemory inMemory{X.data(), {major.data(), minor.data()}};
  const PreparedTable<n, 2> prepared(inMemory);
  struct Case {
    double level;
    float scale;
  };
  const Case cases[] = {{double(X[0]), 1.0f}, {0.9, 1.0f},  {5.0, 1.0f}, {0.5, 2.0f},
                        {kNaN, 1.0f},         {HUGE_VAL, 0.0f}};
  for (const Case& c : cases) {
    ParameterBlock p{};
    p.timingScale = c.scale;
    const LiveFrame frame(p);
    for (const DoublePair got :
         {TimingLookup(Real(c.level), frame, inMemory), TimingLookup(Real(c.level), frame, prepared)}) {
      EXPECT_EQ(got[0], double(major[0])) << "level " << c.level << ", scale " << c.scale;
      EXPECT_EQ(got[1], double(minor[0])) << "level " << c.level << ", scale " << c.scale;
    }
  }
}

// Rotated at any frequency, the stored pair stays near the unit circle and
// does not drift: the second minute of frames at 48 kHz comes no farther
// from it than the first. (Without the pull back, the float roundings of the
// step alone would move it by percents within a minute.)
TEST(SineOscillator, NeverDriftsAwayFromTheUnitCircle) {
  FpModeGuard guard;
  for (double hz : {20.0, 60.0, 997.0, 15000.0}) {
    const double w = 2.0 * std::numbers::pi * hz / 48000.0;
    ParameterBlock p{};
    p.oscStepCos = float(std::cos(w));
    p.oscStepSin = float(std::sin(w));
    const LiveFrame frame(p);
    OscillatorState state{1.0f, 0.0f};
    long double worst[2] = {0, 0};
    for (int minute = 0; minute < 2; ++minute) {
      for (int i = 0; i < 48000 * 60; ++i) {
        SineOscillator(state, frame);
        const long double c = state.cosine, s = state.sine;
        worst[minute] = std::fmax(worst[minute], std::fabs(std::sqrt(c * c + s * s) - 1.0L));
      }
    }
    EXPECT_LT(double(worst[0]), 1e-4) << hz << " Hz";
    EXPECT_LE(worst[1], worst[0]) << hz << " Hz";
  }
}

}  // namespace
}  // namespace orvo

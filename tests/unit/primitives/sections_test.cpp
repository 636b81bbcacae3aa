// Two sections of one channel stepped side by side in the lanes of one
// register, compiled with one deliverable's settings, against each section
// stepped on its own: the outputs and the memories bit for bit, for values
// that make sums and products interesting (signed zeros, where the offset of
// one lane and the -0 of the other are all that tells the orders apart, and
// infinities, NaN, subnormals), inside the deliverable's own mode.
#include "primitives/sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "abi/fp_mode_guard.h"
#include "tests/fixtures/random.h"

namespace orvo {
namespace {

#if ORVO_LANES

using test::Random;

uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Equal bits, or both NaN (a NaN's payload is not part of the result).
bool Same(double a, double b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

const double kOdd[] = {0.0,
                       -0.0,
                       1.0,
                       -1.0,
                       0.5,
                       1e-30,
                       -1e-30,
                       1e300,
                       -1e300,
                       std::numeric_limits<double>::denorm_min(),
                       -std::numeric_limits<double>::min() / 4,
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()};

double Pick(Random& r) {
  if (r.Below(2) == 0) return kOdd[r.Below(sizeof kOdd / sizeof kOdd[0])];
  return r.Uniform(-2.0, 2.0);
}

SecondOrder<double> PickSection(Random& r) {
  return {Pick(r), Pick(r), Pick(r), Pick(r), Pick(r)};
}

TEST(Sections, SideBySideStepIsEachSectionsOwn) {
  FpModeGuard guard;
  Random r(41);
  for (int trial = 0; trial < 200000; ++trial) {
    const SecondOrder<double> low = PickSection(r), high = PickSection(r);
    const double xLow = Pick(r), xHigh = Pick(r);
    double lowW1 = Pick(r), lowW2 = Pick(r), highW1 = Pick(r), highW2 = Pick(r);

    double aW1 = lowW1, aW2 = lowW2, bW1 = highW1, bW2 = highW2;
    const double yLow = StepNewerFirst(low, xLow, aW1, aW2);
    const double yHigh = StepNewerFirstNewestOut(high, xHigh, bW1, bW2);

    const Lanes y = StepNewerFirstSideBySide(SideBySide(low, high), Lanes{xLow, xHigh}, lowW1,
                                             lowW2, highW1, highW2);
    ASSERT_TRUE(Same(y[0], yLow) && Same(y[1], yHigh))
        << "trial " << trial << ": " << y[0] << " " << yLow << ", " << y[1] << " " << yHigh;
    ASSERT_TRUE(Same(lowW1, aW1) && Same(lowW2, aW2) && Same(highW1, bW1) && Same(highW2, bW2))
        << "trial " << trial;
  }
}

// The case the -0 exists for: every product of the noise lane's sum a zero
// of negative sign, where adding +0 instead would give +0.
TEST(Sections, SideBySideKeepsANegativeZeroSum) {
  FpModeGuard guard;
  // b2, b1, b0, a2, a1: w = -0, and each product of the sum is -0.
  const SecondOrder<double> section{-1.0, -1.0, 1.0, 0.0, 0.0};
  double w1 = 0.0, w2 = 0.0;
  double soloW1 = w1, soloW2 = w2;
  const double solo = StepNewerFirstNewestOut(section, -0.0, soloW1, soloW2);
  double otherW1 = 1.0, otherW2 = 1.0;
  const Lanes y =
      StepNewerFirstSideBySide(SideBySide(section, section), Lanes{1.0, -0.0}, otherW1, otherW2,
                               w1, w2);
  EXPECT_EQ(Bits(solo), Bits(-0.0));
  EXPECT_EQ(Bits(y[1]), Bits(solo));
}

#endif

}  // namespace
}  // namespace orvo

// What the arithmetic's helpers say they give, under one deliverable's
// settings, with the expected results written down from the statements: the
// minimum and maximum give b when the test fails (a NaN or an equal value
// included), the offset leaves a -0 as it is where a build adds none, and
// the branch-free choices give y for an unordered comparison, lane by lane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "abi/fp_mode_guard.h"
#include "builds/arithmetic.h"
#include "builds/lanes.h"

namespace orvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The same value, the sign of a zero included, or both NaN.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(Arithmetic, LessOfAndGreaterOfGiveBWhereTheTestFails) {
  FpModeGuard guard;
  struct Case {
    double a, b, less, greater;
  };
  const Case cases[] = {{1, 2, 1, 2},          {2, 1, 1, 2},
                        {kNaN, 1, 1, 1},       {1, kNaN, kNaN, kNaN},
                        {0.0, -0.0, -0.0, -0.0}, {-0.0, 0.0, 0.0, 0.0},
                        {HUGE_VAL, -HUGE_VAL, -HUGE_VAL, HUGE_VAL}, {3, 3, 3, 3}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(double(LessOf(c.a, c.b)), c.less)) << c.a << ", " << c.b;
    EXPECT_TRUE(Same(double(GreaterOf(c.a, c.b)), c.greater)) << c.a << ", " << c.b;
  }
}

TEST(Arithmetic, PlusEpsilonLeavesANegativeZeroWhereNoOffsetIsAdded) {
  FpModeGuard guard;
  const double offset = double(1e-30f);
  EXPECT_TRUE(Same(double(PlusEpsilon(Real(-0.0))), kAddEpsilon ? offset : -0.0));
  EXPECT_TRUE(Same(double(PlusEpsilon(Real(0.0))), kAddEpsilon ? offset : 0.0));
  EXPECT_TRUE(Same(double(PlusEpsilon(Real(-offset))), kAddEpsilon ? 0.0 : -offset));
}

TEST(Arithmetic, WhereGreaterGivesYForAnUnorderedOrEqualComparison) {
  FpModeGuard guard;
  EXPECT_EQ(WhereGreater(Real(2), Real(1), Real(10), Real(20)), 10);
  EXPECT_EQ(WhereGreater(Real(1), Real(1), Real(10), Real(20)), 20);
  EXPECT_EQ(WhereGreater(Real(kNaN), Real(1), Real(10), Real(20)), 20);
  EXPECT_EQ(WhereGreater(Real(1), Real(kNaN), Real(10), Real(20)), 20);
  EXPECT_TRUE(AllWithin(Real(0.0), 0.0, 1.0));
  EXPECT_FALSE(AllWithin(Real(1.0), 0.0, 1.0));
  EXPECT_FALSE(AllWithin(Real(kNaN), 0.0, 1.0));
#if ORVO_LANES
  // Lane by lane, and for a scalar comparison both lanes alike.
  const Lanes x{10, 11}, y{20, 21};
  const Lanes picked = WhereGreater(Lanes{2, kNaN}, Lanes{1, 1}, x, y);
  EXPECT_EQ(picked[0], 10);
  EXPECT_EQ(picked[1], 21);
  const Lanes equal = WhereGreater(Lanes{1, 3}, Lanes{1, 2}, x, y);
  EXPECT_EQ(equal[0], 20);
  EXPECT_EQ(equal[1], 11);
  for (double a : {2.0, 1.0, kNaN}) {
    const Lanes both = WhereGreater(Real(a), Real(1), x, y);
    EXPECT_EQ(both[0], a > 1 ? 10 : 20) << a;
    EXPECT_EQ(both[1], a > 1 ? 11 : 21) << a;
  }
  EXPECT_TRUE(AllWithin(Lanes{0.0, 0.99}, 0.0, 1.0));
  EXPECT_FALSE(AllWithin(Lanes{0.5, 1.0}, 0.0, 1.0));
  EXPECT_FALSE(AllWithin(Lanes{kNaN, 0.5}, 0.0, 1.0));
  EXPECT_FALSE(AllWithin(Lanes{0.5, -0.1}, 0.0, 1.0));
#endif
}

}  // namespace
}  // namespace orvo

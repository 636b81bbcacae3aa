// What the output path says of itself, checked on the stage itself under one
// deliverable's settings: a NaN sample leaves the output meter as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cell/output_path.h"

namespace orvo {
namespace {

// A magnitude equal to or above the held value replaces it: a NaN sample
// leaves it, and a held NaN stays.
TEST(OutputMeter, TakesAnEqualOrGreaterMagnitude) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float held, magnitude, after;
  };
  const Case cases[] = {{0.5f, 0.25f, 0.5f}, {0.5f, 0.75f, 0.75f}, {0.5f, 0.5f, 0.5f},
                        {0.5f, nan, 0.5f},    {nan, 0.25f, nan}};
  for (const Case& c : cases) {
    float meter = c.held;
    RaiseOutputMeter(meter, Single(c.magnitude));
    EXPECT_TRUE(std::isnan(c.after) ? std::isnan(meter) : meter == c.after)
        << c.held << " raised by " << c.magnitude << " is " << meter;
  }
}

}  // namespace
}  // namespace orvo

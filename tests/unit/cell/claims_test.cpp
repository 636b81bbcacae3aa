// What the meters say of themselves, checked on each under one deliverable's
// settings, side by side since they differ on purpose: the output meter
// (output path) takes a magnitude equal to or above the held value, so a NaN
// sample leaves it; the input meter (input stage) keeps its value only where
// it is strictly greater, so a NaN sample replaces it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cell/output_path.h"
#include "detector/input_stage.h"

namespace orvo {
namespace {

TEST(Meters, ANaNSampleLeavesTheOutputMeterAndReplacesTheInputMeter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float held, magnitude, output, input;
  };
  const Case cases[] = {{0.5f, 0.25f, 0.5f, 0.5f},   {0.5f, 0.75f, 0.75f, 0.75f},
                        {0.5f, 0.5f, 0.5f, 0.5f},    {0.5f, nan, 0.5f, nan},
                        {nan, 0.25f, nan, 0.25f}};
  const auto same = [](float a, float b) { return std::isnan(b) ? std::isnan(a) : a == b; };
  for (const Case& c : cases) {
    float output = c.held, input = c.held;
    RaiseOutputMeter(output, Single(c.magnitude));
    RaiseInputMeter(input, Single(c.magnitude));
    EXPECT_TRUE(same(output, c.output) && same(input, c.input))
        << c.held << " raised by " << c.magnitude << ": output " << output << ", input " << input;
  }
}

}  // namespace
}  // namespace orvo

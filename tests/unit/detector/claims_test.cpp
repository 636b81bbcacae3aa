// What the detector's stages say of themselves, checked on the stage itself
// under one deliverable's settings, with the expected values worked out from
// the statement: the band compressors' quiet-envelope limit keeps its margin
// below the threshold, and the cascade of an all-zero block gives exactly 0
// while its memories hold the offset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "abi/fp_mode_guard.h"
#include "detector/band_compressor.h"
#include "detector/detector_cascade.h"
#include "records/frame_view.h"
#include "tests/fixtures/random.h"

namespace orvo {
namespace {

using test::Random;

// The margin as stated: the limit is the threshold's envelope times
// 1 - 2^-20, that many dB below it.
const long double kMarginDb = -20.0L * std::log10(1.0L - 0x1p-20L);

TEST(QuietEnvelopeLimit, KeepsItsMarginBelowTheThreshold) {
  FpModeGuard guard;
  EXPECT_NEAR(double(kMarginDb), 8e-6, 0.5e-6);  // "about 8e-6 dB"
  Random r(71);
  for (int i = 0; i < 20000; ++i) {
    // Thresholds a user sets, and any whose envelope is a normal double.
    const float threshold = float(i % 4 ? r.Uniform(-120, 24) : r.Uniform(-6000, 6000));
    const double limit = QuietEnvelopeLimit(threshold);
    ASSERT_GT(limit, 0.0) << threshold;
    const long double margin = threshold - 20.0L * std::log10((long double)limit);
    ASSERT_NEAR(double(margin), double(kMarginDb), 1e-9) << "threshold " << threshold;

    // The largest envelope taken as quiet: far enough below the threshold
    // that the logarithm's rounding cannot lift it over, and the bands, as
    // the stage with the logarithm computes them, come back as their sum.
    const double quiet = std::nextafter(limit, 0.0);
    const long double rounding =
        std::fabs(20.0L * Log10(quiet) - 20.0L * std::log10((long double)quiet));
    ASSERT_LT(rounding, kMarginDb / 1000) << "threshold " << threshold;
    BandCompressorParams p{};
    p.thresholdDb = threshold;
    p.slope = float(r.Uniform(0.1, 1.0));
    p.enable = 1;
    const BandCompressorCoefficients<double> c = Widen<double>(p, true);
    const Real sum = r.Uniform(-1, 1), difference = r.Uniform(-1, 1);
    for (CompressedBand band : {CompressedBand::kSum, CompressedBand::kDifference}) {
      ASSERT_EQ(CompressedBands(sum, difference, Real(quiet), c, band), sum + difference)
          << "threshold " << threshold;
    }
  }
}

// Wherever the limit lets an envelope be taken as quiet, whatever the
// threshold, every envelope below it is at or below the threshold.
TEST(QuietEnvelopeLimit, NoEnvelopeBelowItIsOverTheThreshold) {
  FpModeGuard guard;
  Random r(72);
  for (int i = 0; i < 20000; ++i) {
    // Over every magnitude, and where the envelope is subnormal.
    const float threshold = float(i % 4 ? r.Uniform(-1e6, 1e6) * std::pow(10.0, -r.Uniform(0, 4))
                                        : r.Uniform(-6500, -6100));
    const double limit = QuietEnvelopeLimit(threshold);
    if (limit == 0.0) continue;
    const double quiet = std::nextafter(limit, 0.0);
    ASSERT_LE(20.0L * std::log10((long double)quiet), (long double)threshold)
        << "threshold " << threshold << ", limit " << limit;
  }
}

TEST(QuietEnvelopeLimit, NoneForThresholdsNotFiniteOrTooLarge) {
  FpModeGuard guard;
  for (double threshold : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL,
                           1.0000001e6, -1.0000001e6, 3e38, -3e38}) {
    EXPECT_EQ(QuietEnvelopeLimit(threshold), 0.0) << threshold;
  }
}

// Every coefficient and the detector gain 0: the input is lost, the offset
// enters at the input (0 + offset), each of sections 1 to 4 passes on only
// the offset of its output sum and keeps it as its new value, and section 5,
// which adds none, gives 0.
TEST(DetectorCascade, AllZeroBlockGivesExactlyZeroWhileTheMemoriesHoldTheOffset) {
  FpModeGuard guard;
  const ParameterBlock p{};
  SecondOrder<double> sections[5];
  for (int k = 0; k < 5; ++k) sections[k] = Widen(p.detectorSections[k]);
  double slots[slot::kPerChannel] = {};
  for (double input : {0.0, -0.0, 0.5, -1.0, 1e30}) {
    EXPECT_EQ(DetectorCascade(Real(input), LiveFrame(p), sections, slots), 0.0) << input;
  }
  const double offset = kAddEpsilon ? double(1e-30f) : 0.0;
  for (int s : {slot::kDetector1W1, slot::kDetector1W2, slot::kDetector2W1, slot::kDetector2W2,
                slot::kDetector3W1, slot::kDetector3W2, slot::kDetector4W1, slot::kDetector4W2,
                slot::kDetector5W1, slot::kDetector5W2}) {
    EXPECT_EQ(slots[s], offset) << "slot " << s;
  }
}

}  // namespace
}  // namespace orvo

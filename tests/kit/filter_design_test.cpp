// The kit's filter designs against textbook values of their responses,
// evaluated from the stored records' transfer functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "kit/filter_design.h"

namespace orvo::kit {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

Complex Z1(double f, double fs) { return std::polar(1.0, -2 * kPi * f / fs); }

double Db(Complex h) { return 20 * std::log10(std::abs(h)); }

// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
Complex Response(const SecondOrderSection& s, double f, double fs) {
  const Complex z = Z1(f, fs);
  return (double(s.b0) + double(s.b1) * z + double(s.b2) * z * z) /
         (1.0 + double(s.a1) * z + double(s.a2) * z * z);
}

// The split's section y/x = (c1 - c0 z^-1)/(1 + c2 z^-1), and its two bands.
Complex SplitOutput(const FirstOrderSection& s, double f, double fs) {
  const Complex z = Z1(f, fs);
  return (double(s.c1) - double(s.c0) * z) / (1.0 + double(s.c2) * z);
}
Complex SumBand(const FirstOrderSection& s, double f, double fs) {
  return (1.0 + SplitOutput(s, f, fs)) / 2.0;
}
Complex DifferenceBand(const FirstOrderSection& s, double f, double fs) {
  return (1.0 - SplitOutput(s, f, fs)) / 2.0;
}

constexpr double kRates[] = {44100, 48000, 96000, 192000};
constexpr double kButterworthQ = 0.70710678118654752;

TEST(FilterDesign, ButterworthSectionsAreThreeDecibelsDownAtTheirCorner) {
  for (double fs : kRates) {
    SCOPED_TRACE(fs);
    const SecondOrderSection lp = LowPass(1000, kButterworthQ, fs);
    const SecondOrderSection hp = HighPass(1000, kButterworthQ, fs);
    EXPECT_NEAR(Db(Response(lp, 1000, fs)), -3.0103, 0.01);
    EXPECT_NEAR(Db(Response(hp, 1000, fs)), -3.0103, 0.01);
    EXPECT_NEAR(Db(Response(lp, 1, fs)), 0.0, 0.01);
    EXPECT_NEAR(Db(Response(hp, fs / 2 - 1, fs)), 0.0, 0.01);
    // A bilinear Butterworth pair is the analogue one on the prewarped axis:
    // |H|^2 = 1 / (1 + r^4) with r = tan(pi f / fs) / tan(pi f0 / fs).
    for (double f : {50.0, 400.0, 2500.0, 9000.0, 18000.0}) {
      const double r = std::tan(kPi * f / fs) / std::tan(kPi * 1000 / fs);
      EXPECT_NEAR(Db(Response(lp, f, fs)), -10 * std::log10(1 + r * r * r * r), 0.02) << f;
      EXPECT_NEAR(Db(Response(hp, f, fs)), -10 * std::log10(1 + 1 / (r * r * r * r)), 0.02) << f;
    }
  }
}

TEST(FilterDesign, LowShelfCutsTheBassByItsGainAndLeavesTheTreble) {
  for (double gain : {0.0, -6.0, -24.0}) {
    SCOPED_TRACE(gain);
    const SecondOrderSection s = LowShelf(150, gain, 48000);
    EXPECT_NEAR(Db(Response(s, 1, 48000)), gain, 0.01);
    EXPECT_NEAR(Db(Response(s, 150, 48000)), gain / 2, 0.05);
    EXPECT_NEAR(Db(Response(s, 15000, 48000)), 0.0, 0.05);
  }
}

TEST(FilterDesign, AllpassSplitDividesTheBandAtItsCrossover) {
  for (double fs : kRates) {
    SCOPED_TRACE(fs);
    const FirstOrderSection s = AllpassSplit(2000, fs);
    EXPECT_NEAR(std::abs(SplitOutput(s, 300, fs)), 1.0, 1e-6);
    EXPECT_NEAR(std::abs(SplitOutput(s, 15000, fs)), 1.0, 1e-6);
    EXPECT_NEAR(Db(SumBand(s, 2000, fs)), -3.0103, 0.01);
    EXPECT_NEAR(Db(DifferenceBand(s, 2000, fs)), -3.0103, 0.01);
    EXPECT_NEAR(Db(SumBand(s, 1, fs)), 0.0, 0.01);
    EXPECT_LT(Db(DifferenceBand(s, 20, fs)), -39.0);
    // The two bands add back to the input.
    EXPECT_NEAR(std::abs(SumBand(s, 700, fs) + DifferenceBand(s, 700, fs) - 1.0), 0.0, 1e-12);
  }
}

TEST(FilterDesign, OnePoleMovesOneMinusOneOverEInItsTimeConstant) {
  for (double fs : kRates) {
    const double k = OnePole(0.010, fs);
    EXPECT_NEAR(std::pow(k, 0.010 * fs), std::exp(-1.0), 1e-9) << fs;
  }
}

TEST(FilterDesign, NoisePowerGainIsTheSquaredImpulseResponse) {
  EXPECT_DOUBLE_EQ(NoisePowerGain(PassThrough()), 1.0);
  // A pure two-sample delay with weight 0.5 and a one-pole y = x + 0.5 y[-1]
  // (sum of 0.25^n = 4/3).
  EXPECT_DOUBLE_EQ(NoisePowerGain(Section(0, 0, 0.5, 0, 0)), 0.25);
  EXPECT_NEAR(NoisePowerGain(Section(1, 0, 0, -0.5, 0)), 4.0 / 3.0, 1e-12);
  // Low-passes like the noise filter it is used on, against the sum itself,
  // run long enough to converge.
  for (double fs : kRates) {
    for (const SecondOrderSection& s :
         {LowPass(BelowNyquist(10000.0, fs), std::sqrt(0.5), fs), LowPass(1000.0, 2.0, fs),
          LowShelf(150.0, -12.0, fs)}) {
      double w1 = 0, w2 = 0, sum = 0;
      for (int n = 0; n < (1 << 22); ++n) {
        const double w = (n == 0 ? 1.0 : 0.0) - double(s.a1) * w1 - double(s.a2) * w2;
        const double y = double(s.b0) * w + double(s.b1) * w1 + double(s.b2) * w2;
        w2 = w1;
        w1 = w;
        sum += y * y;
      }
      EXPECT_NEAR(NoisePowerGain(s), sum, 1e-9 * sum) << fs;
    }
  }
}

}  // namespace
}  // namespace orvo::kit

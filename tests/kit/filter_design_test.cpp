// The kit's filter designs against their analogue prototypes and textbook
// values of their responses, evaluated from the stored records' transfer
// functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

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

// The analogue prototypes at s = j f / f0.
Complex S(double f, double f0) { return Complex(0, f / f0); }
Complex AnalogLowPass(double f, double f0, double q) {
  const Complex s = S(f, f0);
  return 1.0 / (s * s + s / q + 1.0);
}
Complex AnalogHighPass(double f, double f0, double q) {
  const Complex s = S(f, f0);
  return s * s / (s * s + s / q + 1.0);
}
// The shelf of slope 1: A^2 below f0, unity above, A = 10^(gain/40).
Complex AnalogLowShelf(double f, double f0, double gainDb) {
  const double a = std::pow(10.0, gainDb / 40), k = std::sqrt(2 * a);
  const Complex s = S(f, f0);
  return a * (s * s + k * s + a) / (a * s * s + k * s + 1.0);
}
Complex AnalogLowBand(double f, double f0) { return 1.0 / (1.0 + S(f, f0)); }
Complex AnalogHighBand(double f, double f0) { return S(f, f0) / (1.0 + S(f, f0)); }

constexpr double kRates[] = {44100, 48000, 96000, 192000};
// The rates the kit's tone is the same at.
constexpr double kSessionRates[] = {44100, 48000, 88200, 96000, 192000};
constexpr double kButterworthQ = 0.70710678118654752;

// Every section the kit designs against its analogue prototype at every
// session rate: the second-order sections within 0.2 dB from 20 Hz to
// 16 kHz. A split's bands are the prototype's on the bilinear warped axis,
// within 0.2 dB of the prototype up to fs/13 (tan x / x is 1.020 at
// x = pi/13, 0.17 dB), the high band only where its corner lies below fs/13
// too, as the warp at the corner sets the high band's level below it.
TEST(FilterDesign, EverySectionFollowsItsAnaloguePrototypeAtEveryRate) {
  struct Case {
    std::string name;
    std::function<Complex(double f, double fs)> digital;
    std::function<Complex(double f)> analogue;
    bool split;
    double corner;  // a high band's: the bound holds while it is below fs/13
  };
  std::vector<Case> cases;
  for (double f0 : {10000.0, 15000.0, 20000.0}) {
    cases.push_back({"low-pass " + std::to_string(int(f0)),
                     [=](double f, double fs) {
                       return Response(LowPass(BelowNyquist(f0, fs), kButterworthQ, fs), f, fs);
                     },
                     [=](double f) { return AnalogLowPass(f, f0, kButterworthQ); }, false, 0});
  }
  for (double f0 : {8.0, 20.0}) {
    cases.push_back(
        {"high-pass " + std::to_string(int(f0)),
         [=](double f, double fs) { return Response(HighPass(f0, kButterworthQ, fs), f, fs); },
         [=](double f) { return AnalogHighPass(f, f0, kButterworthQ); }, false, 0});
  }
  for (double gain : {0.0, -6.0, -12.0, -18.0, -24.0}) {
    cases.push_back({"shelf " + std::to_string(int(gain)) + " dB",
                     [=](double f, double fs) { return Response(LowShelf(150, gain, fs), f, fs); },
                     [=](double f) { return AnalogLowShelf(f, 150, gain); }, false, 0});
  }
  for (double f0 : {5.0, 200.0, 300.0, 2000.0, 5000.0, 6000.0}) {
    cases.push_back({"low band " + std::to_string(int(f0)),
                     [=](double f, double fs) { return SumBand(AllpassSplit(f0, fs), f, fs); },
                     [=](double f) { return AnalogLowBand(f, f0); }, true, 0});
    cases.push_back(
        {"high band " + std::to_string(int(f0)),
         [=](double f, double fs) { return DifferenceBand(AllpassSplit(f0, fs), f, fs); },
         [=](double f) { return AnalogHighBand(f, f0); }, true, f0});
  }
  for (const Case& k : cases) {
    for (double fs : kSessionRates) {
      if (k.corner > fs / 13) continue;
      const double top = k.split ? fs / 13 : 16000;
      double worst = 0, at = 0;
      for (int i = 0; i <= 400; ++i) {
        const double f = 20 * std::pow(top / 20, i / 400.0);
        const double off = std::fabs(Db(k.digital(f, fs)) - Db(k.analogue(f)));
        if (off > worst) worst = off, at = f;
      }
      EXPECT_LE(worst, 0.2) << k.name << " at " << fs << " Hz, worst at " << at << " Hz";
    }
  }
}

TEST(FilterDesign, ButterworthSectionsAreThreeDecibelsDownAtTheirCorner) {
  for (double fs : kRates) {
    SCOPED_TRACE(fs);
    const SecondOrderSection lp = LowPass(1000, kButterworthQ, fs);
    const SecondOrderSection hp = HighPass(1000, kButterworthQ, fs);
    EXPECT_NEAR(Db(Response(lp, 1000, fs)), -3.0103, 0.01);
    EXPECT_NEAR(Db(Response(hp, 1000, fs)), -3.0103, 0.01);
    EXPECT_NEAR(Db(Response(lp, 1, fs)), 0.0, 0.01);
    EXPECT_NEAR(Db(Response(hp, fs / 2 - 1, fs)), 0.0, 0.01);
    // The low-pass is the analogue one, |H|^2 = 1 / (1 + r^4), r = f / f0, up
    // to 16 kHz; the bilinear high-pass is the analogue one on the prewarped
    // axis, r = tan(pi f / fs) / tan(pi f0 / fs).
    for (double f : {50.0, 400.0, 2500.0, 9000.0, 16000.0}) {
      const double r = f / 1000, w = std::tan(kPi * f / fs) / std::tan(kPi * 1000 / fs);
      EXPECT_NEAR(Db(Response(lp, f, fs)), -10 * std::log10(1 + r * r * r * r), 0.1) << f;
      EXPECT_NEAR(Db(Response(hp, f, fs)), -10 * std::log10(1 + 1 / (w * w * w * w)), 0.02) << f;
    }
  }
}

// The low-pass follows its prototype up to a corner at Nyquist, so from 40 kHz
// on the kit's corners are their own; below, one beyond the band is held at
// its top.
TEST(FilterDesign, BelowNyquistKeepsTheKitsCornersAtEverySessionRate) {
  for (double fs : kSessionRates) EXPECT_EQ(BelowNyquist(20000, fs), 20000) << fs;
  EXPECT_EQ(BelowNyquist(20000, 32000), 16000);
  EXPECT_EQ(BelowNyquist(10000, 8000), 4000);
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

// At the lowest rates the kit's corners reach Nyquist and beyond: each
// section stays stable and finite, a low-pass still passes DC at unity and a
// split still divides the band at DC and Nyquist. At the highest, the poles
// of the 8 Hz high-pass crowd z = 1, closer than the floats a1 and a2 are
// spaced: its stored D(1) = 1 + a1 + a2 stays above zero and its zero at DC
// exact.
TEST(FilterDesign, SectionsStayStableFromEightTo384Kilohertz) {
  const auto stable = [](const SecondOrderSection& s) {
    return std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) &&
           std::fabs(s.a2) < 1.0f && std::fabs(double(s.a1)) < 1.0 + s.a2;
  };
  for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 384000.0}) {
    SCOPED_TRACE(fs);
    for (double f0 : {10000.0, 15000.0, 20000.0}) {
      const SecondOrderSection lp = LowPass(BelowNyquist(f0, fs), kButterworthQ, fs);
      EXPECT_TRUE(stable(lp)) << f0;
      EXPECT_NEAR(Db(Response(lp, 0, fs)), 0.0, 1e-5) << f0;
    }
    for (double f0 : {8.0, 20.0}) {
      const SecondOrderSection hp = HighPass(f0, kButterworthQ, fs);
      EXPECT_TRUE(stable(hp)) << f0;
      EXPECT_EQ(double(hp.b0) + double(hp.b1) + double(hp.b2), 0.0) << f0;
    }
    EXPECT_TRUE(stable(LowShelf(150, -24, fs)));
    for (double f0 : {5.0, 200.0, 300.0, 2000.0, 5000.0, 6000.0}) {
      const FirstOrderSection s = AllpassSplit(f0, fs);
      EXPECT_TRUE(std::isfinite(s.c0) && std::isfinite(s.c1) && std::fabs(s.c2) < 1.0f) << f0;
      EXPECT_NEAR(std::abs(SumBand(s, 0, fs)), 1.0, 1e-6) << f0;
      EXPECT_NEAR(std::abs(SumBand(s, fs / 2, fs)), 0.0, 1e-6) << f0;
    }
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
  // Low-passes like the noise filter it is used on (from the lowest rate, its
  // corner held at Nyquist, to the highest) and a shelf, against the sum
  // itself, run long enough to converge.
  const auto squaredImpulseResponse = [](const SecondOrderSection& s) {
    double w1 = 0, w2 = 0, sum = 0;
    for (int n = 0; n < (1 << 22); ++n) {
      const double w = (n == 0 ? 1.0 : 0.0) - double(s.a1) * w1 - double(s.a2) * w2;
      const double y = double(s.b0) * w + double(s.b1) * w1 + double(s.b2) * w2;
      w2 = w1;
      w1 = w;
      sum += y * y;
    }
    return sum;
  };
  for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
    const SecondOrderSection s = LowPass(BelowNyquist(10000.0, fs), std::sqrt(0.5), fs);
    const double sum = squaredImpulseResponse(s);
    EXPECT_NEAR(NoisePowerGain(s), sum, 1e-9 * sum) << fs;
  }
  for (double fs : kRates) {
    for (const SecondOrderSection& s : {LowPass(1000.0, 2.0, fs), LowShelf(150.0, -12.0, fs)}) {
      const double sum = squaredImpulseResponse(s);
      EXPECT_NEAR(NoisePowerGain(s), sum, 1e-9 * sum) << fs;
    }
  }
}

}  // namespace
}  // namespace orvo::kit

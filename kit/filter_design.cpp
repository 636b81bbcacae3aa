#include "kit/filter_design.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

namespace orvo::kit {

namespace {

constexpr double kPi = std::numbers::pi;

// A second-order section's coefficients before they are stored, a0 = 1.
struct Coefficients {
  double b0, b1, b2, a1, a2;
};

// How far a stored value is from the one asked for, as a ratio where both
// have the same sign; a target of zero is met only exactly.
double Misfit(double stored, double target) {
  if (stored == target) return 0;
  if (stored * target > 0) return std::fabs(std::log(stored / target));
  return std::numeric_limits<double>::infinity();
}

// The stored c1 and c2 of c0 + c1 z^-1 + c2 z^-2 (c0 as stored) whose sum
// c0 + c1 + c2 and difference c0 - c2 come nearest those asked for, from the
// floats next to the nearest ones; for a denominator, only stable ones.
struct StoredPair {
  float c1, c2;
};
StoredPair PickPair(float c0, double sum, double difference, bool denominator) {
  const float c2Near = float(double(c0) - difference);
  StoredPair best{float(sum - (double(c0) + double(c2Near))), c2Near};
  double bestCost = std::numeric_limits<double>::infinity();
  for (const float c2 : {c2Near, std::nextafter(c2Near, 2.0f), std::nextafter(c2Near, -2.0f)}) {
    const float c1Near = float(sum - (double(c0) + double(c2)));
    for (const float c1 : {c1Near, std::nextafter(c1Near, 3.0f), std::nextafter(c1Near, -3.0f)}) {
      const double storedSum = double(c0) + double(c1) + double(c2);
      if (denominator &&
          !(storedSum > 0 && double(c0) - double(c1) + double(c2) > 0 && std::fabs(c2) < 1)) {
        continue;
      }
      const double cost = Misfit(storedSum, sum) + Misfit(double(c0) - double(c2), difference);
      if (cost < bestCost) {
        bestCost = cost;
        best = {c1, c2};
      }
    }
  }
  return best;
}

// Stores a section so that its response below the corner survives the
// rounding to float. With poles near z = 1 (an 8 Hz high-pass at 192 kHz)
// that response hangs on D(1) = 1 + a1 + a2 and on 1 - a2, and D(1) is
// smaller than the spacing of the floats a1 and a2 themselves: rounded one
// by one, they leave it wherever their two roundings happen to put it (at
// 384 kHz, at zero: a pole on z = 1). So a1 and a2 are picked together for
// the D(1) nearest the design's, which sets the stored corner (D(1) goes
// with the corner's square), and then for the 1 - a2 that keeps the design's
// damping at that corner (1 - a2 goes with the corner); the numerator
// likewise, for the design's DC gain on the stored D(1) (a high-pass keeps
// its exact zero at DC, a shelf its depth) and its zeros moved with the
// corner.
SecondOrderSection Store(const Coefficients& c, double dcGain) {
  const double d1 = 1 + c.a1 + c.a2;
  const StoredPair nearest = PickPair(1.0f, d1, 1 - c.a2, true);
  const double storedD1 = 1 + double(nearest.c1) + double(nearest.c2);
  const double corner = std::sqrt(storedD1 / d1);
  const StoredPair a = PickPair(1.0f, storedD1, (1 - c.a2) * corner, true);
  SecondOrderSection s{};
  s.a1 = a.c1;
  s.a2 = a.c2;
  s.b0 = float(c.b0);
  const double storedSum = dcGain * (1 + double(a.c1) + double(a.c2));
  const StoredPair b = PickPair(s.b0, storedSum, (c.b0 - c.b2) * corner, false);
  s.b1 = b.c1;
  s.b2 = b.c2;
  return s;
}

Coefficients BilinearLowPass(double f0, double q, double sampleRate) {
  const double w = 2 * kPi * f0 / sampleRate;
  const double c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

}  // namespace

SecondOrderSection Section(double b0, double b1, double b2, double a1, double a2) {
  SecondOrderSection s{};
  s.b0 = float(b0);
  s.b1 = float(b1);
  s.b2 = float(b2);
  s.a1 = float(a1);
  s.a2 = float(a2);
  return s;
}

SecondOrderSection PassThrough() { return Section(1, 0, 0, 0, 0); }

SecondOrderSection LowPass(double f0, double q, double sampleRate) {
  return Store(BilinearLowPass(f0, q, sampleRate), 1);
}

SecondOrderSection HighPass(double f0, double q, double sampleRate) {
  const double w = 2 * kPi * f0 / sampleRate;
  const double c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return Store({(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0},
               0);
}

SecondOrderSection LowShelf(double f0, double gainDb, double sampleRate) {
  const double a = std::pow(10.0, gainDb / 40);
  const double w = 2 * kPi * f0 / sampleRate;
  const double c = std::cos(w), beta = 2 * std::sqrt(a) * std::sin(w) / 2 * std::sqrt(2.0);
  const double a0 = (a + 1) + (a - 1) * c + beta;
  return Store({a * ((a + 1) - (a - 1) * c + beta) / a0, 2 * a * ((a - 1) - (a + 1) * c) / a0,
                a * ((a + 1) - (a - 1) * c - beta) / a0, -2 * ((a - 1) + (a + 1) * c) / a0,
                ((a + 1) + (a - 1) * c - beta) / a0},
               a * a);
}

FirstOrderSection AllpassSplit(double f0, double sampleRate) {
  // y/x = (c1 - c0 z^-1)/(1 + c2 z^-1) with c1 = c2 = k and c0 = -1 is the
  // allpass (k + z^-1)/(1 + k z^-1).
  const double t = std::tan(kPi * f0 / sampleRate);
  const double k = (t - 1) / (t + 1);
  return FirstOrderSection{-1.0f, float(k), float(k)};
}

double OnePole(double tauSeconds, double sampleRate) {
  return std::exp(-1.0 / (tauSeconds * sampleRate));
}

double NoisePowerGain(const SecondOrderSection& s) {
  // In closed form, so that a plug-in may design in its audio thread: the
  // all-pole part's impulse response h has the autocorrelation r0, r1, r2
  // (the Yule-Walker equations of 1 / (1 + a1 z^-1 + a2 z^-2)), and the
  // section's response is b0 h[n] + b1 h[n-1] + b2 h[n-2].
  const double a1 = s.a1, a2 = s.a2, b0 = s.b0, b1 = s.b1, b2 = s.b2;
  // Factored, every difference of the float coefficients is exact in double.
  const double r0 = (1 + a2) / ((1 - a2) * (1 + a2 - a1) * (1 + a2 + a1));
  const double r1 = -a1 * r0 / (1 + a2);
  const double r2 = -a1 * r1 - a2 * r0;
  return (b0 * b0 + b1 * b1 + b2 * b2) * r0 + 2 * (b0 * b1 + b1 * b2) * r1 + 2 * b0 * b2 * r2;
}

double BelowNyquist(double f0, double sampleRate) { return std::min(f0, 0.45 * sampleRate); }

}  // namespace orvo::kit

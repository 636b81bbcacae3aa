#include "kit/filter_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo::kit {

namespace {
constexpr double kPi = std::numbers::pi;
}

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
  const double w = 2 * kPi * f0 / sampleRate;
  const double c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return Section((1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0);
}

SecondOrderSection HighPass(double f0, double q, double sampleRate) {
  const double w = 2 * kPi * f0 / sampleRate;
  const double c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return Section((1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0);
}

SecondOrderSection LowShelf(double f0, double gainDb, double sampleRate) {
  const double a = std::pow(10.0, gainDb / 40);
  const double w = 2 * kPi * f0 / sampleRate;
  const double c = std::cos(w), beta = 2 * std::sqrt(a) * std::sin(w) / 2 * std::sqrt(2.0);
  const double a0 = (a + 1) + (a - 1) * c + beta;
  return Section(a * ((a + 1) - (a - 1) * c + beta) / a0, 2 * a * ((a - 1) - (a + 1) * c) / a0,
                 a * ((a + 1) - (a - 1) * c - beta) / a0, -2 * ((a - 1) + (a + 1) * c) / a0,
                 ((a + 1) + (a - 1) * c - beta) / a0);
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

#include "kit/filter_design.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

// How far a stored value is from the one asked for, relative to it, where
// both have the same sign; a target of zero is met only exactly. (No
// logarithm: a moved control stores its section in the audio thread.)
double Misfit(double stored, double target) {
  if (stored == target) return 0;
  if (stored * target > 0) return std::fabs(stored - target) / std::fabs(target);
  return std::numeric_limits<double>::infinity();
}

// The stored c1 and c2 of c0 + c1 z^-1 + c2 z^-2 (c0 as stored) whose sum
// c0 + c1 + c2 and difference c0 - c2 come nearest those asked for, from the
// floats next to the nearest ones; for a denominator, only stable ones.
struct StoredPair {
  float c1, c2;
};

// The float next to a finite x, upwards or downwards: std::nextafter, without
// the call into the mathematics library.
float NextFloat(float x, bool up) {
  if (x == 0.0f) return up ? std::numeric_limits<float>::denorm_min()
                           : -std::numeric_limits<float>::denorm_min();
  const int32_t bits = std::bit_cast<int32_t>(x);
  return std::bit_cast<float>((x > 0.0f) == up ? bits + 1 : bits - 1);
}
StoredPair PickPair(float c0, double sum, double difference, bool denominator) {
  const float c2Near = float(double(c0) - difference);
  StoredPair best{float(sum - (double(c0) + double(c2Near))), c2Near};
  double bestCost = std::numeric_limits<double>::infinity();
  for (const float c2 : {c2Near, NextFloat(c2Near, true), NextFloat(c2Near, false)}) {
    const float c1Near = float(sum - (double(c0) + double(c2)));
    for (const float c1 : {c1Near, NextFloat(c1Near, true), NextFloat(c1Near, false)}) {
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
  // Where the floats' spacing is far below D(1) (every section but those
  // whose poles crowd z = 1), rounding each coefficient keeps all three to a
  // hundredth of a percent, and costs the audio thread no search.
  const SecondOrderSection plain = Section(c.b0, c.b1, c.b2, c.a1, c.a2);
  const double plainD1 = 1 + double(plain.a1) + double(plain.a2);
  const double plainSum = double(plain.b0) + double(plain.b1) + double(plain.b2);
  constexpr double kClose = 1e-4;
  if (Misfit(plainD1, d1) < kClose && Misfit(1 - double(plain.a2), 1 - c.a2) < kClose &&
      Misfit(plainSum, dcGain * plainD1) < kClose) {
    return plain;
  }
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

// |H|^2 of the analogue low-pass w0^2 / (s^2 + s w0 / q + w0^2) at f.
double LowPassPower(double f, double f0, double q) {
  const double r2 = (f / f0) * (f / f0);
  return 1 / ((1 - r2) * (1 - r2) + r2 / (q * q));
}

// Solves the n-by-n system m x = v (m's last column is v) in place.
template <int n>
bool Solve(double (&m)[n][n + 1], double (&x)[n]) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int row = col + 1; row < n; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    }
    if (!(std::fabs(m[pivot][col]) > 0)) return false;
    for (int k = 0; k <= n; ++k) std::swap(m[col][k], m[pivot][k]);
    for (int row = 0; row < n; ++row) {
      if (row == col) continue;
      const double factor = m[row][col] / m[col][col];
      for (int k = col; k <= n; ++k) m[row][k] -= factor * m[col][k];
    }
  }
  for (int i = 0; i < n; ++i) x[i] = m[i][n] / m[i][i];
  return true;
}

// A low-pass whose magnitude follows the analogue prototype's.
//
// On the unit circle, with phi = sin^2(w/2), a section's |H|^2 is
//   (B0 (1 - phi) + B1 phi + B2 4 phi (1 - phi)) / (A0 (1 - phi) + A1 phi + A2 4 phi (1 - phi)),
// B0 = (b0 + b1 + b2)^2, B1 = (b0 - b1 + b2)^2, B2 = -4 b0 b2, and the same of
// 1, a1, a2 for the A's. A bilinear design fixes B1 = 0, a zero at Nyquist,
// and squeezes the prototype's whole axis into the band: a 20 kHz corner at
// 48 kHz is 0.2 dB down at 16 kHz, where the prototype is 1.5 dB down. Poles
// mapped by exp(sT), with the numerator solved for the prototype's magnitude
// at DC, Nyquist and the corner, still miss by 0.6 dB (10 kHz at 44.1 kHz):
// the poles cannot move. Here B1, B2, A1 and A2 are all fitted (B0 = A0 = 1,
// unity at DC) to the prototype's |H|^2 in relative terms, by least squares
// on points spread logarithmically up to 0.8 Nyquist, each pass weighting the
// linearised error by the last pass's denominator (three passes settle it).
// Every section's response turns flat at Nyquist, so above 0.8 Nyquist none
// can follow the prototype, and that part is left free. The |H|^2 found is
// then factored back into a section with its poles and zeros inside the
// unit circle.
bool FittedLowPass(double f0, double q, double sampleRate, Coefficients& out) {
  constexpr int kPoints = 32;
  constexpr int kPasses = 3;
  const double top = 0.4 * sampleRate, bottom = std::min(top / 50, f0 / 4);
  const double step = std::pow(top / bottom, 1.0 / (kPoints - 1));
  double phi[kPoints], target[kPoints], f = bottom;
  for (int i = 0; i < kPoints; ++i, f *= step) {
    const double s = std::sin(kPi * f / sampleRate);
    phi[i] = s * s;
    target[i] = LowPassPower(f, f0, q);
  }
  // x = (B1, B2, A1, A2).
  double x[4] = {0, 0, 0, 0};
  for (int pass = 0; pass < kPasses; ++pass) {
    double m[4][5] = {};
    for (int i = 0; i < kPoints; ++i) {
      const double p1 = phi[i], p0 = 1 - p1, p2 = 4 * p0 * p1, t = target[i];
      const double before = pass == 0 ? 1 : p0 + x[2] * p1 + x[3] * p2;
      const double w = 1 / (t * before);
      const double row[4] = {p1 * w, p2 * w, -t * p1 * w, -t * p2 * w};
      const double rhs = (t - 1) * p0 * w;
      for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) m[r][k] += row[r] * row[k];
        m[r][4] += row[r] * rhs;
      }
    }
    if (!Solve(m, x)) return false;
  }
  const double B1 = x[0], B2 = x[1], A1 = x[2], A2 = x[3];
  if (!(A1 > 0 && B1 >= 0)) return false;
  // The A's are the denominator's up to a factor u^2: 1 + a1 + a2 = u,
  // 1 - a1 + a2 = u sqrt(A1), a2 = -u^2 A2 / 4, so (A2/2) u^2 + (1 + sqrt(A1)) u = 2.
  const double sum = 1 + std::sqrt(A1), disc = sum * sum + 4 * A2;
  if (!(disc >= 0)) return false;
  const double u = 4 / (sum + std::sqrt(disc));
  out.a2 = u * sum / 2 - 1;
  out.a1 = u * (1 - std::sqrt(A1)) / 2;
  // The B's scale alike: b0 + b1 + b2 = u, b0 - b1 + b2 = +-u sqrt(B1),
  // b0 b2 = -u^2 B2 / 4; b0 the larger root, so the zeros lie inside too.
  bool factored = false;
  for (const double sign : {1.0, -1.0}) {
    const double s1 = sign * u * std::sqrt(B1), w = (u + s1) / 2, d = w * w + u * u * B2;
    if (!(d >= 0)) continue;
    out.b1 = (u - s1) / 2;
    out.b0 = (w + std::copysign(std::sqrt(d), w)) / 2;
    out.b2 = w - out.b0;
    factored = true;
    break;
  }
  return factored && std::fabs(out.a2) < 1 && std::fabs(out.a1) < 1 + out.a2;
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
  Coefficients c;
  // The fit has only been seen to fail far below Nyquist, where the bilinear
  // warp is negligible.
  if (!FittedLowPass(f0, q, sampleRate, c)) {
    c = BilinearLowPass(std::min(f0, 0.45 * sampleRate), q, sampleRate);
  }
  return Store(c, 1);
}

// The bilinear high-pass and shelf stay: their corners are far enough below
// Nyquist that the warp moves them by less than 0.05 dB in the band.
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
  //
  // Other first-order sections follow a band closer near Nyquist: the stages
  // use each band alone and blends of the two, and over every blend, from
  // 20 Hz to 16 kHz at 44.1 kHz, the best of them strays 1.4 to 1.8 dB from
  // the analogue split where this one strays up to 5.6 dB (in the low band's
  // top, 38 dB down for a 200 Hz split). But every such section moves the
  // crossover or gives up the allpass's power balance, and the blends the
  // stages form near the crossover suffer: the saturation's 300 Hz shelf
  // strays 0.38 dB instead of 0.002, its 6 kHz one 0.24 instead of 0.19;
  // counted as error relative to the passband instead of in dB, the best
  // improves on this one by 36% at most. So the allpass stays.
  //
  // A corner at or above Nyquist has no image under the warp (its tangent
  // turns negative: at 8 kHz a 6 kHz split would put the pole at infinity),
  // so it is held at 0.45 fs.
  const double t = std::tan(kPi * std::min(f0, 0.45 * sampleRate) / sampleRate);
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

double BelowNyquist(double f0, double sampleRate) { return std::min(f0, 0.5 * sampleRate); }

}  // namespace orvo::kit

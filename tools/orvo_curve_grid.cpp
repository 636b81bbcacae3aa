// Computes the level curve's steady-tone grid and prints it as the header the
// curve design reads:
//
//   build/tools/orvo_curve_grid > kit/level_curve_grid.h
//
// Run it again whenever the timing, the knee, the deepest gain or the
// breakpoints' levels change.
//
// Why the curve cannot simply be the law: a steady tone's rectified level
// sweeps from nothing to its peak twice a period, and the cell chases the
// curve's target at every instant, closing at the attack the timing table
// gives for that instant's level while the target lies below the cell and
// opening at the fixed release otherwise. A period is short beside every time
// constant, so the cell settles where those pulls balance over a period: each
// of its two components at its share of the target averaged with the
// component's rate (1 - k) as the weight. On the flanks of every half period
// the target is near unity and the cell opens towards it, so a curve that is
// the law leaves the cell above the law; how far depends on how steep the law
// is through the mode's detector and how fast the cell closes there, and in
// feedback, whose detector hears the output held close to the threshold
// where the cell closes slowest, it is most of the range.
//
// The grid holds, for each ratio and detector share in its nodes and each
// breakpoint, the factor the law's value is multiplied by so that the balance
// lands on the law. A tone whose peak lies at breakpoint k reads the curve only
// up to breakpoint k, so the factors are found one after another from the knee
// up, each the one that makes its own tone settle on the law. (Balancing the
// tones between two breakpoints on average instead makes each breakpoint
// overshoot the last, and the factors swing wider from one to the next.)
// Where even the deepest gain leaves the cell above the law, the breakpoint
// asks for the deepest gain: the cell then does the most it can, which is
// all that feedback, hearing the output, gets from 4:1 or so up.
//
// The model leaves out the ripple of the cell within a period and, in blend,
// the frame the output reaches the detector late; through the library, a
// steady tone settles within a few hundredths of a dB of it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "kit/controls.h"
#include "kit/level_curve_law.h"

namespace {

using namespace orvo;
using namespace orvo::kit;

// The nodes: ratios spread along the law's slope 1 - 1/ratio, which the
// factors follow closely; shares dense where the detector begins to hear
// mostly the output, with the default blend amount among them.
constexpr double kRatios[] = {1.5, 2, 3, 4, 6, 10, 20};
constexpr double kShares[] = {0, 0.05, 0.1, 0.15, 0.25, 0.4, 0.5, 0.7, 1};
constexpr int kRatioCount = sizeof kRatios / sizeof kRatios[0];
constexpr int kShareCount = sizeof kShares / sizeof kShares[0];
// The library splits the cell's target between its components so.
constexpr double kMajorShare = 0.75;
// Phases of a half period, at their midpoints: enough that the balance is
// steady to a thousandth of a decibel.
constexpr int kPhases = 256;

// The library's two lookups, as the cell reads them.
double CurveAt(const float* X, const float* Y, double level) {
  if (level <= X[0]) return Y[0];
  if (level >= X[kLevelPoints - 1]) return Y[kLevelPoints - 1];
  int i = 1;
  while (X[i] < level) ++i;
  return Y[i - 1] + double(Y[i] - Y[i - 1]) * ((level - X[i - 1]) / double(X[i] - X[i - 1]));
}

struct Rates {
  double major, minor;
};
Rates ClosingRates(const ParameterBlock& p, const TimingTables& t, double level) {
  const float* X = t.timingPoints;
  const double u = std::max(double(X[TimingTables::kPoints - 1]),
                            std::min(1.0, double(p.timingScale) * level));
  int i = 1;
  while (i < TimingTables::kPoints - 1 && !(X[i] < u)) ++i;
  const double f = (u - X[i - 1]) / double(X[i] - X[i - 1]);
  return {1 - (t.timingMajor[i - 1] + double(t.timingMajor[i] - t.timingMajor[i - 1]) * f),
          1 - (t.timingMinor[i - 1] + double(t.timingMinor[i] - t.timingMinor[i - 1]) * f)};
}

class SteadyTone {
 public:
  SteadyTone() : blocks_(Design(Controls{}, 48000.0)) {
    for (int j = 0; j < kPhases; ++j) crest_[j] = std::sin(std::numbers::pi * (j + 0.5) / kPhases);
    const ParameterBlock& p = blocks_.params;
    opening_ = {1 - double(p.fixedCoefMajor), 1 - double(p.fixedCoefMinor)};
  }

  // Where the cell at `cell` goes, in the mean over a period of a tone whose
  // detector level peaks at `peak`, read through the curve X, Y: positive if
  // it opens.
  double Drift(const float* X, const float* Y, double peak, double cell) const {
    double majorSum = 0, majorWeight = 0, minorSum = 0, minorWeight = 0;
    for (double c : crest_) {
      const double level = c * peak, target = CurveAt(X, Y, level);
      const Rates r = cell > target ? ClosingRates(blocks_.params, blocks_.timing, level) : opening_;
      majorSum += r.major * target;
      majorWeight += r.major;
      minorSum += r.minor * target;
      minorWeight += r.minor;
    }
    return kMajorShare * majorSum / majorWeight + (1 - kMajorShare) * minorSum / minorWeight - cell;
  }

 private:
  Blocks blocks_;
  double crest_[kPhases];
  Rates opening_;
};

// The factors of breakpoints 1 to 25 for one ratio and detector share.
void Factors(const SteadyTone& tone, double ratio, double share, double* factors) {
  const double deepest = std::pow(10.0, kDeepestGainDb / 20);
  float X[kLevelPoints], Y[kLevelPoints];
  X[0] = 0.0f;
  Y[0] = 1.0f;
  for (int k = 1; k < kLevelPoints; ++k) {
    const double over = BreakpointOverDb(k), law = std::pow(10.0, LawGainDb(over, ratio) / 20);
    // The detector level at the peak of this breakpoint's tone once the cell
    // holds it on the law.
    const double peak = kKneeLevel * std::pow(10.0, over / 20) * (share + (1 - share) * law);
    const auto drift = [&](double value) {
      for (int j = k; j < kLevelPoints; ++j) {
        X[j] = float(peak);
        Y[j] = float(value);
      }
      return tone.Drift(X, Y, peak, law);
    };
    double value;
    if (drift(deepest) >= 0) {
      value = deepest;
    } else if (drift(1.0) <= 0) {
      value = 1.0;
    } else {
      double lo = deepest, hi = 1.0;
      for (int it = 0; it < 40; ++it) {
        const double mid = 0.5 * (lo + hi);
        (drift(mid) > 0 ? hi : lo) = mid;
      }
      value = 0.5 * (lo + hi);
    }
    drift(value);
    factors[k - 1] = value / law;
  }
}

}  // namespace

int main() {
  const SteadyTone tone;
  std::printf(
      "// The level curve's steady-tone grid: for each ratio and detector share\n"
      "// below and each breakpoint from 1 to 25, the factor the law's value is\n"
      "// multiplied by so that a steady tone settles on the law.\n"
      "// Generated by tools/orvo_curve_grid.cpp, which says why; do not edit.\n"
      "#pragma once\n\n"
      "namespace orvo::kit::curve_grid {\n\n");
  std::printf("inline constexpr int kRatioCount = %d;\n", kRatioCount);
  std::printf("inline constexpr int kShareCount = %d;\n", kShareCount);
  std::printf("inline constexpr int kPointCount = %d;\n", kLevelPoints - 1);
  std::printf("inline constexpr double kRatios[kRatioCount] = {");
  for (int r = 0; r < kRatioCount; ++r) std::printf("%s%g", r ? ", " : "", kRatios[r]);
  std::printf("};\ninline constexpr double kShares[kShareCount] = {");
  for (int a = 0; a < kShareCount; ++a) std::printf("%s%g", a ? ", " : "", kShares[a]);
  std::printf("};\n\n// [share][ratio][breakpoint - 1]\n");
  std::printf("inline constexpr float kFactors[kShareCount][kRatioCount][kPointCount] = {\n");
  for (int a = 0; a < kShareCount; ++a) {
    std::printf("    {  // share %g\n", kShares[a]);
    for (int r = 0; r < kRatioCount; ++r) {
      double f[kLevelPoints - 1];
      Factors(tone, kRatios[r], kShares[a], f);
      std::printf("        {  // ratio %g\n           ", kRatios[r]);
      for (int k = 0; k < kLevelPoints - 1; ++k) {
        std::printf(" %.6ef,%s", f[k], k % 5 == 4 && k + 1 < kLevelPoints - 1 ? "\n           " : "");
      }
      std::printf("\n        },\n");
    }
    std::printf("    },\n");
  }
  std::printf("};\n\n}  // namespace orvo::kit::curve_grid\n");
  return 0;
}

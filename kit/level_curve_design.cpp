#include "kit/level_curve_design.h"

#include <algorithm>
#include <cmath>

namespace orvo::kit {
namespace {

constexpr int kLevelPoints = 26;
// The level curve spans the knee's lower edge to 60 dB above the knee; beyond
// that the deepest gain has long been reached.
constexpr double kCurveTopDb = 60.0;

double FromDb(double db) { return std::pow(10.0, db / 20); }

// How much of the input the detector hears: all of it feed-forward, none in
// feedback (it hears the output), the blend amount in between.
double InputShare(DetectorMode mode, double blendAmount) {
  switch (mode) {
    case DetectorMode::kFeedForward: return 1.0;
    case DetectorMode::kFeedback: return 0.0;
    case DetectorMode::kBlend: return std::clamp(blendAmount, 0.0, 1.0);
  }
  return 1.0;
}

// Soft knee: the excess over the knee, eased in over kKneeWidthDb.
double Excess(double overDb) {
  const double half = kKneeWidthDb / 2;
  if (overDb <= -half) return 0;
  if (overDb >= half) return overDb;
  return (overDb + half) * (overDb + half) / (2 * kKneeWidthDb);
}


// The static law is the same in every mode: above the knee the output rises
// 1/ratio dB per dB of input. The curve maps what the detector hears to the
// cell value, so it is built from the law's points: at an input o dB over the
// knee the cell value is v = 10^(G/20), G = -(1 - 1/ratio) * Excess(o), and a
// detector hearing a share a of the input and 1 - a of the output (v times
// the input) hears o plus 20 log10(a + (1 - a) v). That level rises with o
// for any share, so the breakpoints ascend.
void DesignLevelCurve(double ratio, double inputShare, float* points, float* values) {
  points[0] = 0.0f;
  values[0] = 1.0f;
  const double lowDb = -kKneeWidthDb / 2;
  for (int i = 1; i < kLevelPoints; ++i) {
    const double overDb = lowDb + (kCurveTopDb - lowDb) * (i - 1) / (kLevelPoints - 2);
    const double gainDb = std::max(-(1 - 1 / ratio) * Excess(overDb), kDeepestGainDb);
    const double cell = FromDb(gainDb);
    points[i] = float(kKneeLevel * FromDb(overDb) * (inputShare + (1 - inputShare) * cell));
    values[i] = float(cell);
  }
}

}  // namespace

void DesignLevelCurves(const Controls& c, LevelCurveTables& curves) {
  const double own = InputShare(c.detector, c.blendAmount);
  const bool blend = c.detector == DetectorMode::kBlend;
  DesignLevelCurve(c.ratio, blend ? 1.0 : own, curves.levelPoints[0], curves.levelValues[0]);
  DesignLevelCurve(c.ratio, blend ? own : 1.0, curves.levelPoints[1], curves.levelValues[1]);
}

}  // namespace orvo::kit

#include "kit/level_curve_design.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/level_curve_grid.h"
#include "kit/level_curve_law.h"

namespace orvo::kit {
namespace {

namespace grid = curve_grid;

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

// A weight between two nodes, held to them (one that is not a number takes
// the lower node).
double Weight(double t) { return t > 0 ? std::min(t, 1.0) : 0.0; }

// Where x lies among `count` ascending nodes: the node at or below it and the
// weight of the next.
struct Place {
  int node;
  double weight;
};
Place Locate(const double* nodes, int count, double x) {
  int i = 0;
  while (i + 2 < count && nodes[i + 1] <= x) ++i;
  return {i, Weight((x - nodes[i]) / (nodes[i + 1] - nodes[i]))};
}

// Along the ratio the grid's factors follow the law's slope 1 - 1/ratio,
// with no compression (ratio 1, every factor 1) as a node of its own below
// the grid's first.
constexpr double RatioAxis(double ratio) { return 1 - 1 / ratio; }
constexpr auto kRatioNodes = [] {
  std::array<double, grid::kRatioCount + 1> nodes{};
  for (int i = 0; i < grid::kRatioCount; ++i) nodes[i + 1] = RatioAxis(grid::kRatios[i]);
  return nodes;
}();

// A breakpoint's factor follows less the share itself than how much of what
// the detector hears at its tone is the input, share / (share + (1 - share)
// cell), which changes fastest at small shares and deep reduction; between
// two share nodes the factors are interpolated along that.
double InputPart(double share, double cell) { return share / (share + (1 - share) * cell); }

// The grid's factors between the four nodes around a ratio and a share.
class Factors {
 public:
  Factors(double ratio, double share)
      : ratio_(Locate(kRatioNodes.data(), int(kRatioNodes.size()), RatioAxis(ratio))),
        shareNode_(Locate(grid::kShares, grid::kShareCount, share).node),
        share_(share) {}
  // At breakpoint k, where the law holds the cell at `cell`.
  double At(int k, double cell) const {
    const double below = AlongRatio(shareNode_, k), above = AlongRatio(shareNode_ + 1, k);
    const double lo = InputPart(grid::kShares[shareNode_], cell);
    const double hi = InputPart(grid::kShares[shareNode_ + 1], cell);
    return below + (above - below) * Weight((InputPart(share_, cell) - lo) / (hi - lo));
  }

 private:
  double AlongRatio(int shareNode, int k) const {
    const auto factor = [&](int node) {
      return node == 0 ? 1.0 : double(grid::kFactors[shareNode][node - 1][k - 1]);
    };
    const double below = factor(ratio_.node), above = factor(ratio_.node + 1);
    return below + (above - below) * ratio_.weight;
  }
  Place ratio_;
  int shareNode_;
  double share_;
};

// The law at breakpoints 1 to 25: each tone's peak at the detector's input
// and the cell value the law holds it at. The breakpoints lie evenly in dB,
// so the peaks, and above the knee the law's values, are geometric series:
// a handful of powers serve every breakpoint.
struct Law {
  double peak[kLevelPoints];
  double cell[kLevelPoints];
};
Law LawAtBreakpoints(double ratio, double deepest) {
  Law law{};
  const double slope = 1 - 1 / ratio, peakStep = FromDb(kCurveStepDb);
  double peak = kKneeLevel * FromDb(kCurveLowDb), cell = 0, cellStep = 0;
  bool aboveKnee = false;
  for (int i = 1; i < kLevelPoints; ++i) {
    const double over = BreakpointOverDb(i);
    if (over < kKneeWidthDb / 2) {
      law.cell[i] = FromDb(LawGainDb(over, ratio));
    } else {
      if (!aboveKnee) {
        cell = FromDb(-slope * over);
        cellStep = FromDb(-slope * kCurveStepDb);
        aboveKnee = true;
      } else {
        cell *= cellStep;
      }
      law.cell[i] = std::max(cell, deepest);
    }
    law.peak[i] = peak;
    peak *= peakStep;
  }
  return law;
}

// One curve set for a detector hearing `share` of the input and the rest of
// the output (the cell value times the input): breakpoint i at what that
// detector hears at the peak of its tone once the cell holds the tone on the
// law, which rises with the tone for any share, so the breakpoints ascend;
// its value the law's, times the grid's factor, so that the cell settles on
// the law rather than above it.
void DesignLevelCurve(const Law& law, double ratio, double share, double deepest, float* points,
                      float* values) {
  const Factors factors(ratio, share);
  points[0] = 0.0f;
  values[0] = 1.0f;
  for (int i = 1; i < kLevelPoints; ++i) {
    points[i] = float(law.peak[i] * (share + (1 - share) * law.cell[i]));
    values[i] = float(std::clamp(law.cell[i] * factors.At(i, law.cell[i]), deepest, 1.0));
  }
}

}  // namespace

void DesignLevelCurves(const Controls& c, LevelCurveTables& curves) {
  const double deepest = FromDb(kDeepestGainDb);
  const Law law = LawAtBreakpoints(c.ratio, deepest);
  const double own = InputShare(c.detector, c.blendAmount);
  const bool blend = c.detector == DetectorMode::kBlend;
  DesignLevelCurve(law, c.ratio, blend ? 1.0 : own, deepest, curves.levelPoints[0],
                   curves.levelValues[0]);
  DesignLevelCurve(law, c.ratio, blend ? own : 1.0, deepest, curves.levelPoints[1],
                   curves.levelValues[1]);
}

}  // namespace orvo::kit

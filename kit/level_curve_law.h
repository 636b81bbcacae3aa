// The static law the ratio promises and the input levels the level curve's
// breakpoints stand for, shared by the curve design and by the program that
// computes its steady-tone grid (tools/orvo_curve_grid.cpp), so that the two
// cannot disagree about either.
#pragma once

#include <algorithm>

#include "kit/controls.h"

namespace orvo::kit {

// Breakpoint 0 is silence; breakpoints 1 to 25 stand for tones from the
// knee's lower edge to 50 dB over the threshold (a full-scale peak at the
// deepest threshold), evenly in dB, 2.2 dB apart. Between two breakpoints a
// steady tone settles a few hundredths of a dB off the law, which at 20:1 is
// already a tenth of the output's rise over 12 dB; spread wider, they would
// leave it further off. Above the top the curve holds its last value, where
// every ratio from 5 up has reached the deepest gain.
constexpr int kLevelPoints = LevelCurveTables::kPoints;
constexpr double kCurveLowDb = -kKneeWidthDb / 2;
constexpr double kCurveTopDb = 50.0;
constexpr double kCurveStepDb = (kCurveTopDb - kCurveLowDb) / (kLevelPoints - 2);

// Breakpoint i >= 1: the tone's peak over the threshold, in dB.
constexpr double BreakpointOverDb(int i) { return kCurveLowDb + kCurveStepDb * (i - 1); }

// Soft knee: the excess over the knee, eased in over kKneeWidthDb.
constexpr double KneeExcessDb(double overDb) {
  const double half = kKneeWidthDb / 2;
  if (overDb <= -half) return 0;
  if (overDb >= half) return overDb;
  return (overDb + half) * (overDb + half) / (2 * kKneeWidthDb);
}

// The law: the gain in dB for a steady tone whose peak lies `overDb` above
// the threshold, 1 - 1/ratio dB down per dB over the knee, never below the
// deepest gain.
constexpr double LawGainDb(double overDb, double ratio) {
  return std::max(-(1 - 1 / ratio) * KneeExcessDb(overDb), kDeepestGainDb);
}

}  // namespace orvo::kit

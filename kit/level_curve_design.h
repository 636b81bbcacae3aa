// The level curve: what the detector hears to the cell value, designed so
// that a steady tone settles on the static law of the ratio whatever the
// detector mode hears.
#pragma once

#include "kit/controls.h"

namespace orvo::kit {

// Both curve sets for the ratio, the detector mode and the blend amount: the
// set the mode reads holds the curve for its detector (FF and FB read set 0,
// blend set 1); the other set holds the feed-forward curve. Breakpoint i
// stands for a tone at a fixed level over the threshold (kit/level_curve_law.h)
// and lies at what the mode's detector hears at that tone's peak once the
// cell holds it on the law; its value is the law's, deepened by the factor of
// the steady-tone grid (kit/level_curve_grid.h, tools/orvo_curve_grid.cpp)
// that makes the cell, which opens again on the flanks of every half period,
// settle on the law rather than above it. A handful of powers and a lookup in
// the grid: cheap enough for an audio thread.
void DesignLevelCurves(const Controls& controls, LevelCurveTables& curves);

}  // namespace orvo::kit

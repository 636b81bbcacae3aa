// The level curve: what the detector hears to the cell value, the static law
// of the ratio as the detector mode sees it.
#pragma once

#include "kit/controls.h"

namespace orvo::kit {

// Both curve sets for the ratio, the detector mode and the blend amount: the
// set the mode reads holds the law through its detector (FF and FB read set
// 0, blend set 1); the other set holds the feed-forward curve.
void DesignLevelCurves(const Controls& controls, LevelCurveTables& curves);

}  // namespace orvo::kit

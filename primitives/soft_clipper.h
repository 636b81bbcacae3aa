#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"
#include "primitives/absolute_value.h"

namespace orvo {

/// The asymmetric rational saturation curve
///   y = x*(clipPosGain*a/(a + 2x) + clipNegGain - clipLinear)     for x >= 0,
///   y = x*(clipPosGain + clipNegGain*a/(a + 2|x|) - clipLinear)   for x < 0,
/// with a = clipKnee, evaluated without a branch: p = x + |x| and q = |x| - x
/// are 2|x| on one side and 0 on the other.
///
/// The divisors, quotients and the product k*x are rounded to single where the
/// build rounds float-typed values (Single), and the result is returned as one.
ORVO_INLINE Single SoftClipper(Real x, const ParameterBlock& params) {
  const Real a = params.clipKnee;
  const Real magnitude = AbsoluteValue(x);
  const Real p = x + magnitude;
  const Real q = magnitude - x;
  const Single dPos = static_cast<Single>(p + a);
  const Single dNeg = static_cast<Single>(q + a);
  const Single knee = params.clipKnee;
  const Single tNeg = (Single(params.clipNegGain) * knee) / dNeg;
  const Single tPos = (Single(params.clipPosGain) * knee) / dPos;
  const Single k = tPos + tNeg;
  const Single kx = static_cast<Single>(Real(k) * x);
  return static_cast<Single>(Real(kx) - Real(params.clipLinear) * x);
}

}  // namespace orvo

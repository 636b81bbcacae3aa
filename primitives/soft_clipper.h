#pragma once

#include "builds/arithmetic.h"
#include "primitives/absolute_value.h"
#include "records/frame_view.h"

namespace orvo {

/// The asymmetric rational saturation curve
///   y = x*(clipPosGain*a/(a + 2x) + clipNegGain - clipLinear)     for x >= 0,
///   y = x*(clipPosGain + clipNegGain*a/(a + 2|x|) - clipLinear)   for x < 0,
/// with a = clipKnee, evaluated without a branch: p = x + |x| and q = |x| - x
/// are 2|x| on one side and 0 on the other.
///
/// The divisors, quotients and the product k*x are float-typed: rounded to
/// single where the build rounds such values (RoundToSingle), and the result
/// is returned as one.
template <FrameReads Frame>
ORVO_INLINE Single SoftClipper(Real x, const Frame& frame) {
  const Real a = frame.clipKnee();
  const Real magnitude = AbsoluteValue(x);
  const Real p = x + magnitude;
  const Real q = magnitude - x;
  const Single dPos = RoundToSingle(p + a);
  const Single dNeg = RoundToSingle(q + a);
  const Single knee = frame.clipKneeSingle();
  const Single tNeg = (frame.clipNegGain() * knee) / dNeg;
  const Single tPos = (frame.clipPosGain() * knee) / dPos;
  const Single k = tPos + tNeg;
  const Single kx = RoundToSingle(Real(k) * x);
  return RoundToSingle(Real(kx) - frame.clipLinear() * x);
}

}  // namespace orvo

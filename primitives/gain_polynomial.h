#pragma once

#include "builds/settings.h"
#include "frame/blocks.h"

namespace orvo {

/// The band gain as a cubic of the cell value clamped to [gainFloor, 1].
/// The upper clamp comes first, so a gainFloor above 1 wins; an input that is
/// not a number fails both tests and ends at gainFloor.
ORVO_INLINE Real GainPolynomial(Real x, const ParameterBlock& params) {
  const Real upper = LessOf(Real(1.0), x);
  const Real v = GreaterOf(upper, Widened(params.gainFloor));
  const Real square = v * v;
  return Widened(params.gainC3) * (square * v) +
         (Widened(params.gainC2) * square + (Widened(params.gainC1) * v + Widened(params.gainC0)));
}

}  // namespace orvo

#pragma once

#include "builds/arithmetic.h"
#include "records/frame_view.h"

namespace orvo {

/// The band gain as a cubic of the cell value clamped to [gainFloor, 1].
/// The upper clamp comes first, so a gainFloor above 1 wins; an input that is
/// not a number fails both tests and ends at gainFloor.
template <FrameReads Frame>
ORVO_INLINE Real GainPolynomial(Real x, const Frame& frame) {
  const Real upper = LessOf(Real(1.0), x);
  const Real v = GreaterOf(upper, frame.gainFloor());
  const Real square = v * v;
  return frame.gainC3() * (square * v) +
         (frame.gainC2() * square +
          (frame.gainC1() * v + frame.gainC0()));
}

}  // namespace orvo

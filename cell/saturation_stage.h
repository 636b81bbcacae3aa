#pragma once

#include "builds/arithmetic.h"
#include "primitives/sections.h"
#include "primitives/soft_clipper.h"
#include "records/blocks.h"
#include "records/frame_view.h"

namespace orvo {

/// The saturation stage's coefficients, widened once per call. The stage runs
/// channel by channel, so they are plain doubles in every layout.
struct SaturationCoefficients {
  FirstOrder<double> shelf1;
  double shelf1Filtered, shelf1Direct;
  FirstOrder<double> shelf2;
  double shelf2Filtered, shelf2Direct;
};

inline SaturationCoefficients WidenSaturation(const ParameterBlock& p) {
  return {Widen(p.satShelf1), p.satShelf1Filtered, p.satShelf1Direct,
          Widen(p.satShelf2), p.satShelf2Filtered, p.satShelf2Direct};
}

/// Shapes a copy of one channel's signal z with two first-order shelves, each
/// mixed with its own input, and returns the soft clipper's value of it: the
/// term the output path subtracts.
template <FrameReads Frame>
ORVO_INLINE Single SaturationStage(Real z, const SaturationCoefficients& c, const Frame& frame,
                                   double& m1, double& m2) {
  const Real t = PlusEpsilon(z);
  const Real q1 = FirstOrderStep(c.shelf1, t, m1);
  const Real e = PlusEpsilon(Real(c.shelf1Direct) * t) + Real(c.shelf1Filtered) * q1;
  const Real q2 = FirstOrderStep(c.shelf2, e, m2);
  const Real f = Real(c.shelf2Direct) * e + Real(c.shelf2Filtered) * q2;
  return SoftClipper(f, frame);
}

}  // namespace orvo

#pragma once

#include "builds/settings.h"
#include "detector/input_stage.h"
#include "frame/blocks.h"
#include "primitives/soft_clipper.h"

namespace orvo {

/// The saturation stage's coefficients, widened once per call.
struct SaturationCoefficients {
  FirstOrderCoefficients shelf1;
  double shelf1Filtered, shelf1Direct;
  FirstOrderCoefficients shelf2;
  double shelf2Filtered, shelf2Direct;
};

inline SaturationCoefficients WidenSaturation(const ParameterBlock& p) {
  return {Widen(p.satShelf1), p.satShelf1Filtered, p.satShelf1Direct,
          Widen(p.satShelf2), p.satShelf2Filtered, p.satShelf2Direct};
}

/// Shapes a copy of the signal with two first-order shelves, each mixed with
/// its own input, and returns the soft clipper's value of it: the term the
/// output path subtracts.
ORVO_INLINE Single SaturationStage(Real z, const SaturationCoefficients& c,
                              const ParameterBlock& params, double& m1, double& m2) {
  const Real t = PlusEpsilon(z);
  const Real w1 = t - Real(c.shelf1.c2) * m1;
  const Real q1 = Real(c.shelf1.c1) * w1 - Real(c.shelf1.c0) * m1;
  m1 = static_cast<double>(w1);
  const Real e = PlusEpsilon(Real(c.shelf1Direct) * t) + Real(c.shelf1Filtered) * q1;
  const Real w2 = e - Real(c.shelf2.c2) * m2;
  const Real q2 = Real(c.shelf2.c1) * w2 - Real(c.shelf2.c0) * m2;
  m2 = static_cast<double>(w2);
  const Real f = Real(c.shelf2Direct) * e + Real(c.shelf2Filtered) * q2;
  return SoftClipper(f, params);
}

}  // namespace orvo

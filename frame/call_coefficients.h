// The call's snapshot of the parameter block: every coefficient read once per
// call, widened to double (C = double) or spread over both lanes (C = Lanes).
// Nothing in it changes while the frame loop runs; the words read on every
// frame are a FrameView's (records/frame_view.h).
#pragma once

#include "cell/output_path.h"
#include "detector/band_compressor.h"
#include "primitives/sections.h"
#include "records/blocks.h"

namespace orvo {

template <class C>
struct CallCoefficients {
  FirstOrder<C> inputSection;
  double blendAmount;
  SecondOrder<C> detectorSections[5];
  BandCompressorCoefficients<C> bandCompA, bandCompB;
  OutputCoefficients<C> output;
};

/// The snapshot of a call that processes frames, or of one that does not.
template <class C>
inline CallCoefficients<C> TakeSnapshot(const ParameterBlock& p, bool processes) {
  CallCoefficients<C> c;
  c.inputSection = Widen<C>(p.inputSection);
  c.blendAmount = p.blendAmount;
  for (int k = 0; k < 5; ++k) c.detectorSections[k] = Widen<C>(p.detectorSections[k]);
  c.bandCompA = Widen<C>(p.bandCompA, processes);
  c.bandCompB = Widen<C>(p.bandCompB, processes);
  c.output = WidenOutput<C>(p);
  return c;
}

}  // namespace orvo

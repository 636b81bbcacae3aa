// The parameter block as the frame loop reads it: the words read again on
// every frame, and nothing else.
//
// A call reads the block in two ways. The section coefficients, the band
// compressors' records and blendAmount are read once, widened, and kept in
// the call's snapshot (frame/call_coefficients.h). The switches, three
// scalars and the primitives' own fields are read from the block every time
// a stage needs them, through this view. The block is never written.
#pragma once

#include "frame/blocks.h"

namespace orvo {

class FrameView {
 public:
  explicit FrameView(const ParameterBlock& block) : p_(block) {}

  // Switches: blendMode acts only when it is exactly 1, the others when nonzero.
  bool feedbackDetect() const { return p_.feedbackDetect != 0; }
  bool blend() const { return p_.blendMode == 1; }
  bool bandCompA() const { return p_.bandCompA.enable != 0; }
  bool bandCompB() const { return p_.bandCompB.enable != 0; }
  bool saturation() const { return p_.saturationEnable != 0; }
  bool bypass() const { return p_.bypass != 0; }

  // Scalars of the stages, widened where they are used.
  const float& detectorGain() const { return p_.detectorGain; }
  const float& outputGain() const { return p_.outputGain; }
  const float& noiseLevel() const { return p_.noiseLevel; }

  // SineOscillator. The step's two words are neighbours, as are the state's.
  const float& oscStepCos() const { return p_.oscStepCos; }
  const float& oscStepSin() const { return p_.oscStepSin; }
  const float& oscSquareGain() const { return p_.oscSquareGain; }
  const float& oscLinearGain() const { return p_.oscLinearGain; }

  // TimingLookup and FixedTiming.
  const float& timingScale() const { return p_.timingScale; }
  const float& fixedCoefMajor() const { return p_.fixedCoefMajor; }
  const float& fixedCoefMinor() const { return p_.fixedCoefMinor; }

  // GainPolynomial.
  const float& gainFloor() const { return p_.gainFloor; }
  const float& gainC0() const { return p_.gainC0; }
  const float& gainC1() const { return p_.gainC1; }
  const float& gainC2() const { return p_.gainC2; }
  const float& gainC3() const { return p_.gainC3; }

  // SoftClipper.
  const float& clipKnee() const { return p_.clipKnee; }
  const float& clipNegGain() const { return p_.clipNegGain; }
  const float& clipPosGain() const { return p_.clipPosGain; }
  const float& clipLinear() const { return p_.clipLinear; }

 private:
  const ParameterBlock& p_;
};

}  // namespace orvo

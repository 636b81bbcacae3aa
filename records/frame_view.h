// The parameter block as the frame loop reads it: the words read again on
// every frame, and nothing else.
//
// A call reads the block in two ways. The section coefficients, the band
// compressors' records and blendAmount are read once, widened, and kept in
// the call's snapshot (frame/call_coefficients.h). The switches, three
// scalars and the primitives' own fields are read every time a stage needs
// them, through a view: `LiveFrame` reads them from the block itself;
// `HeldFrame` reads them from `HeldWords`, a copy taken as the call starts
// with every scalar widened once, for a call in which nothing can write to
// the block (frame/overlap.h). Both views give a stage the same values, so
// which one a call takes is code generation only. The block is never written.
#pragma once

#include "builds/arithmetic.h"
#include "records/blocks.h"

namespace orvo {

/// The words a frame reads, held for a call under the block's own names: the
/// switches as they are, the scalars widened to double (which is exact), and
/// the two gains the soft clipper only ever takes in single precision as
/// floats.
struct HeldWords {
  explicit HeldWords(const ParameterBlock& p)
      : feedbackDetect(p.feedbackDetect),
        blendMode(p.blendMode),
        bandCompA{p.bandCompA.enable},
        bandCompB{p.bandCompB.enable},
        saturationEnable(p.saturationEnable),
        bypass(p.bypass),
        detectorGain(p.detectorGain),
        outputGain(p.outputGain),
        noiseLevel(p.noiseLevel),
        oscStepCos(p.oscStepCos),
        oscStepSin(p.oscStepSin),
        oscSquareGain(p.oscSquareGain),
        oscLinearGain(p.oscLinearGain),
        timingScale(p.timingScale),
        fixedCoefMajor(p.fixedCoefMajor),
        fixedCoefMinor(p.fixedCoefMinor),
        gainFloor(p.gainFloor),
        gainC0(p.gainC0),
        gainC1(p.gainC1),
        gainC2(p.gainC2),
        gainC3(p.gainC3),
        clipKnee(p.clipKnee),
        clipNegGain(p.clipNegGain),
        clipPosGain(p.clipPosGain),
        clipLinear(p.clipLinear) {}

  struct Switch {
    int32_t enable;
  };
  int32_t feedbackDetect, blendMode;
  Switch bandCompA, bandCompB;
  int32_t saturationEnable, bypass;
  double detectorGain, outputGain, noiseLevel;
  double oscStepCos, oscStepSin, oscSquareGain, oscLinearGain;
  double timingScale, fixedCoefMajor, fixedCoefMinor;
  double gainFloor, gainC0, gainC1, gainC2, gainC3;
  double clipKnee;
  float clipNegGain, clipPosGain;
  double clipLinear;
};

/// The per-frame words of `Words`: the ParameterBlock itself or HeldWords.
template <class Words>
class FrameView {
 public:
  explicit FrameView(const Words& words) : w_(words) {}

  // Switches: blendMode acts only when it is exactly 1, the others when nonzero.
  bool feedbackDetect() const { return w_.feedbackDetect != 0; }
  bool blend() const { return w_.blendMode == 1; }
  bool bandCompA() const { return w_.bandCompA.enable != 0; }
  bool bandCompB() const { return w_.bandCompB.enable != 0; }
  bool saturation() const { return w_.saturationEnable != 0; }
  bool bypass() const { return w_.bypass != 0; }

  // Scalars of the stages.
  Real detectorGain() const { return Widened(w_.detectorGain); }
  Real outputGain() const { return Widened(w_.outputGain); }
  Real noiseLevel() const { return Widened(w_.noiseLevel); }

  // SineOscillator.
  Real oscStepCos() const { return Widened(w_.oscStepCos); }
  Real oscStepSin() const { return Widened(w_.oscStepSin); }
  Real oscSquareGain() const { return Widened(w_.oscSquareGain); }
  Real oscLinearGain() const { return Widened(w_.oscLinearGain); }

  // TimingLookup and FixedTiming.
  Real timingScale() const { return Widened(w_.timingScale); }
  Real fixedCoefMajor() const { return Widened(w_.fixedCoefMajor); }
  Real fixedCoefMinor() const { return Widened(w_.fixedCoefMinor); }

  // GainPolynomial.
  Real gainFloor() const { return Widened(w_.gainFloor); }
  Real gainC0() const { return Widened(w_.gainC0); }
  Real gainC1() const { return Widened(w_.gainC1); }
  Real gainC2() const { return Widened(w_.gainC2); }
  Real gainC3() const { return Widened(w_.gainC3); }

  // SoftClipper: the knee both widened and in single precision, the two gains
  // in single precision only.
  Real clipKnee() const { return Widened(w_.clipKnee); }
  Single clipKneeSingle() const { return Single(w_.clipKnee); }
  Single clipNegGain() const { return Single(w_.clipNegGain); }
  Single clipPosGain() const { return Single(w_.clipPosGain); }
  Real clipLinear() const { return Widened(w_.clipLinear); }

 private:
  const Words& w_;
};

using LiveFrame = FrameView<ParameterBlock>;
using HeldFrame = FrameView<HeldWords>;

}  // namespace orvo

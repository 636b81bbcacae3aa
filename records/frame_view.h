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

#include <concepts>
#include <cstdint>
#include <type_traits>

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

/// A scalar word as a block holds it: a float as the host wrote it, or a
/// double it was widened to for the call.
template <class T>
concept ScalarWord = std::same_as<std::remove_cvref_t<T>, float> ||
                     std::same_as<std::remove_cvref_t<T>, double>;

/// What a frame reads of the parameter block, under the block's own names:
/// the ParameterBlock itself or HeldWords. The two gains the soft clipper
/// takes in single precision are floats in both.
template <class W>
concept FrameWords = requires(const W& w) {
  { w.feedbackDetect } -> std::same_as<const int32_t&>;
  { w.blendMode } -> std::same_as<const int32_t&>;
  { w.bandCompA.enable } -> std::same_as<const int32_t&>;
  { w.bandCompB.enable } -> std::same_as<const int32_t&>;
  { w.saturationEnable } -> std::same_as<const int32_t&>;
  { w.bypass } -> std::same_as<const int32_t&>;
  { w.detectorGain } -> ScalarWord;
  { w.outputGain } -> ScalarWord;
  { w.noiseLevel } -> ScalarWord;
  { w.oscStepCos } -> ScalarWord;
  { w.oscStepSin } -> ScalarWord;
  { w.oscSquareGain } -> ScalarWord;
  { w.oscLinearGain } -> ScalarWord;
  { w.timingScale } -> ScalarWord;
  { w.fixedCoefMajor } -> ScalarWord;
  { w.fixedCoefMinor } -> ScalarWord;
  { w.gainFloor } -> ScalarWord;
  { w.gainC0 } -> ScalarWord;
  { w.gainC1 } -> ScalarWord;
  { w.gainC2 } -> ScalarWord;
  { w.gainC3 } -> ScalarWord;
  { w.clipKnee } -> ScalarWord;
  { w.clipNegGain } -> std::same_as<const float&>;
  { w.clipPosGain } -> std::same_as<const float&>;
  { w.clipLinear } -> ScalarWord;
};

/// The per-frame words of `Words`: the ParameterBlock itself or HeldWords.
template <FrameWords Words>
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

/// What a stage reads of a frame, whichever view reads it: the switches as
/// bools, the scalars as Reals, the soft clipper's single-precision words as
/// Singles. Every stage that reads the block takes its `Frame` as one of
/// these; LiveFrame and HeldFrame are the two.
template <class F>
concept FrameReads = requires(const F& f) {
  { f.feedbackDetect() } -> std::same_as<bool>;
  { f.blend() } -> std::same_as<bool>;
  { f.bandCompA() } -> std::same_as<bool>;
  { f.bandCompB() } -> std::same_as<bool>;
  { f.saturation() } -> std::same_as<bool>;
  { f.bypass() } -> std::same_as<bool>;
  { f.detectorGain() } -> std::same_as<Real>;
  { f.outputGain() } -> std::same_as<Real>;
  { f.noiseLevel() } -> std::same_as<Real>;
  { f.oscStepCos() } -> std::same_as<Real>;
  { f.oscStepSin() } -> std::same_as<Real>;
  { f.oscSquareGain() } -> std::same_as<Real>;
  { f.oscLinearGain() } -> std::same_as<Real>;
  { f.timingScale() } -> std::same_as<Real>;
  { f.fixedCoefMajor() } -> std::same_as<Real>;
  { f.fixedCoefMinor() } -> std::same_as<Real>;
  { f.gainFloor() } -> std::same_as<Real>;
  { f.gainC0() } -> std::same_as<Real>;
  { f.gainC1() } -> std::same_as<Real>;
  { f.gainC2() } -> std::same_as<Real>;
  { f.gainC3() } -> std::same_as<Real>;
  { f.clipKnee() } -> std::same_as<Real>;
  { f.clipKneeSingle() } -> std::same_as<Single>;
  { f.clipNegGain() } -> std::same_as<Single>;
  { f.clipPosGain() } -> std::same_as<Single>;
  { f.clipLinear() } -> std::same_as<Real>;
};
static_assert(FrameReads<LiveFrame> && FrameReads<HeldFrame>);

}  // namespace orvo

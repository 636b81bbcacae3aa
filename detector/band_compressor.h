#pragma once

#include "builds/settings.h"
#include "detector/input_stage.h"
#include "frame/blocks.h"
#include "frame/math_library.h"
#include "primitives/absolute_value.h"

namespace orvo {

/// One band compressor's record, widened once per call.
struct BandCompressorCoefficients {
  FirstOrderCoefficients split;
  double attackCoef, releaseCoef, slope, thresholdDb;
  // Envelopes from 0 up to (not including) this value are certainly at or
  // below the threshold; worked out on the stage's first frame in a call.
  double quietBelow = -1.0;
};

inline BandCompressorCoefficients Widen(const BandCompressorParams& p) {
  return {Widen(p.split), p.attackCoef, p.releaseCoef, p.slope, p.thresholdDb};
}

/// The envelope below which 20*log10(envelope) cannot exceed thresholdDb,
/// with a margin (about 8e-6 dB) far wider than the rounding of the
/// logarithm, so the comparison needs no logarithm there. 0 (no such
/// envelope) for thresholds that are not finite or too large for the margin
/// to hold.
inline double QuietEnvelopeLimit(double thresholdDb) {
  if (!(thresholdDb >= -1e6 && thresholdDb <= 1e6)) return 0.0;
  return Pow(10.0, thresholdDb * 0.05) * (1.0 - 0x1p-20);
}

/// Which band of its split a stage compresses.
enum class CompressedBand { kSum, kDifference };

/// The output of an enabled stage from its two bands and its new envelope:
/// the envelope's excess over the threshold, in dB, becomes a gain on the
/// compressed band before the bands are added back together.
///
/// An envelope at or below the threshold gives a gain of exactly 1, so where
/// it is certainly below, the stage skips the logarithm and the power, which
/// give that 1, and adds the bands as they are.
ORVO_INLINE Real CompressedBands(Real sum, Real difference, Real next,
                                 BandCompressorCoefficients& c, CompressedBand band) {
  if (c.quietBelow < 0.0) c.quietBelow = QuietEnvelopeLimit(c.thresholdDb);
  if (next >= Real(0.0) && next < Real(c.quietBelow)) return sum + difference;

  const Real levelDb = Real(Log10(static_cast<double>(next))) * Real(20.0);
  Real gainDb = 0.0;
  if (!(Real(c.thresholdDb) >= levelDb)) {
    const Real negSlope = kNegateSlope ? -Real(c.slope) : Real(0.0) - Real(c.slope);
    gainDb = (levelDb - Real(c.thresholdDb)) * negSlope;
  }
  const Real gain = Pow(10.0, static_cast<double>(gainDb * Real(0.05)));

  if (band == CompressedBand::kSum) return sum * gain + difference;
  return sum + difference * gain;
}

/// One enabled band-compressor step: split the input into a sum and a
/// difference band, follow the chosen band's magnitude with a one-pole
/// envelope and compress that band by the envelope's excess over the
/// threshold (CompressedBands).
///
/// The envelope is stored as a float between frames, but this frame's level
/// comes from the unrounded new value.
ORVO_INLINE Real BandCompressor(Real t, BandCompressorCoefficients& c, CompressedBand band,
                           double& K, float& envelope) {
  const Real p = PlusEpsilon(t);
  const Real W = p - Real(c.split.c2) * K;
  const Real y = Real(c.split.c1) * W - Real(c.split.c0) * K;
  K = static_cast<double>(W);
  const Real difference = (p - y) * Real(0.5);
  const Real sum = (p + y) * Real(0.5);

  const Real m = AbsoluteValue(band == CompressedBand::kSum ? sum : difference);
  const Real e = envelope;
  const Real k = m > e ? Real(c.attackCoef) : Real(c.releaseCoef);
  const Real next = (Real(1.0) - k) * m + k * e;
  envelope = static_cast<float>(next);

  return CompressedBands(sum, difference, next, c, band);
}

#if ORVO_LANES
/// The coefficients a stage applies to both channels at once, each spread
/// over both lanes.
struct BandCompressorLanes {
  FirstOrder<Lanes> split;
  Lanes attackCoef, releaseCoef;
};

/// A stage's record widened and spread over both lanes, once per call.
inline BandCompressorLanes WidenLanes(const BandCompressorParams& p) {
  return {Widen<Lanes>(p.split), Splat<Lanes>(p.attackCoef), Splat<Lanes>(p.releaseCoef)};
}

/// One enabled stage for both channels, lane c with channel c's envelope:
/// the split and the envelope side by side, the gain of each lane whose
/// envelope is not certainly quiet on its own.
ORVO_INLINE Lanes BandCompressor(Lanes t, const BandCompressorLanes& l,
                                 BandCompressorCoefficients& c, CompressedBand band, Lanes& K,
                                 float& envelope0, float& envelope1) {
  const Lanes p = PlusEpsilon(t);
  const Lanes W = p - l.split.c2 * K;
  const Lanes y = l.split.c1 * W - l.split.c0 * K;
  K = W;
  const Lanes difference = (p - y) * 0.5;
  const Lanes sum = (p + y) * 0.5;

  const Lanes m = AbsoluteValue(band == CompressedBand::kSum ? sum : difference);
  const Lanes e = {envelope0, envelope1};
  const __m128d rising = _mm_cmplt_pd(__m128d(e), __m128d(m));
  const Lanes k = Lanes(_mm_or_pd(_mm_and_pd(rising, __m128d(l.attackCoef)),
                                  _mm_andnot_pd(rising, __m128d(l.releaseCoef))));
  const Lanes next = (1.0 - k) * m + k * e;
  const __m128 rounded = _mm_cvtpd_ps(__m128d(next));
  _mm_store_ss(&envelope0, rounded);
  _mm_store_ss(&envelope1, _mm_shuffle_ps(rounded, rounded, _MM_SHUFFLE(1, 1, 1, 1)));

  if (c.quietBelow < 0.0) c.quietBelow = QuietEnvelopeLimit(c.thresholdDb);
  const __m128d quiet = _mm_and_pd(_mm_cmple_pd(_mm_setzero_pd(), __m128d(next)),
                                   _mm_cmplt_pd(__m128d(next), _mm_set1_pd(c.quietBelow)));
  if (_mm_movemask_pd(quiet) == 3) return sum + difference;
  Lanes out;
  for (int ch = 0; ch < 2; ++ch)
    out[ch] = CompressedBands(sum[ch], difference[ch], next[ch], c, band);
  return out;
}
#endif

}  // namespace orvo

#pragma once

#include "builds/lanes.h"
#include "builds/math_library.h"
#include "primitives/absolute_value.h"
#include "primitives/sections.h"
#include "records/blocks.h"

namespace orvo {

/// Which band of its split a stage compresses.
enum class CompressedBand { kSum, kDifference };

/// One band compressor's record, widened once per call: what the split and
/// the envelope apply to every channel in the form C (double, or Lanes), and
/// the gain computer's scalars.
template <class C>
struct BandCompressorCoefficients {
  FirstOrder<C> split;
  C attackCoef, releaseCoef;
  double slope, thresholdDb;
  // Envelopes from 0 up to (not including) this value are certainly at or
  // below the threshold; 0 where there is no such envelope.
  double quietBelow;
};

/// The envelope below which 20*log10(envelope) cannot exceed thresholdDb,
/// with a margin (about 8e-6 dB) far wider than the rounding of the
/// logarithm, so the comparison needs no logarithm there. 0 (no such
/// envelope) for thresholds that are not finite or too large for the margin
/// to hold.
inline double QuietEnvelopeLimit(double thresholdDb) {
  if (!(thresholdDb >= -1e6 && thresholdDb <= 1e6)) return 0.0;
  return Pow(10.0, thresholdDb * 0.05) * (1.0 - 0x1p-20);
}

/// A stage's record for a call. The quiet limit costs a power (and raises
/// floating-point status flags), so it is worked out only for a call with
/// frames to process and a stage that is on when the call starts; a stage
/// switched on later in the call always takes the logarithm.
template <class C>
inline BandCompressorCoefficients<C> Widen(const BandCompressorParams& p, bool processes) {
  return {Widen<C>(p.split),
          Splat<C>(p.attackCoef),
          Splat<C>(p.releaseCoef),
          p.slope,
          p.thresholdDb,
          processes && p.enable != 0 ? QuietEnvelopeLimit(p.thresholdDb) : 0.0};
}

/// The output of an enabled stage for one channel, from its two bands and its
/// new envelope: the envelope's excess over the threshold, in dB, becomes a
/// gain on the compressed band before the bands are added back together.
template <class C>
ORVO_INLINE_BESIDE_CALLS Real CompressedBands(Real sum, Real difference, Real envelope,
                                              const BandCompressorCoefficients<C>& c,
                                              CompressedBand band) {
  const Real levelDb = Real(Log10(RoundToDouble(envelope))) * Real(20.0);
  Real gainDb = 0.0;
  if (!(Real(c.thresholdDb) >= levelDb)) {
    const Real negSlope = kNegateSlope ? -Real(c.slope) : Real(0.0) - Real(c.slope);
    gainDb = (levelDb - Real(c.thresholdDb)) * negSlope;
  }
  const Real gain = Pow(10.0, RoundToDouble(gainDb * Real(0.05)));

  if (band == CompressedBand::kSum) return sum * gain + difference;
  return sum + difference * gain;
}

/// One enabled band-compressor step: split the input into a sum and a
/// difference band, follow the chosen band's magnitude with a one-pole
/// envelope per channel and compress that band by the envelope's excess over
/// the threshold (CompressedBands), channel by channel.
///
/// The envelope is stored as a float between frames, but this frame's level
/// comes from the unrounded new value. An envelope at or below the threshold
/// gives a gain of exactly 1, so where every channel's is certainly below,
/// the stage skips the logarithm and the power and adds the bands as they are.
template <class V, class M, class C>
ORVO_INLINE V BandCompressor(V t, const BandCompressorCoefficients<C>& c, CompressedBand band, M& K,
                             float ChannelState::*envelope, InstanceState& state, int first) {
  const V p = PlusEpsilon(t);
  const V y = FirstOrderStep(c.split, p, K);
  const V difference = (p - y) * Real(0.5);
  const V sum = (p + y) * Real(0.5);

  const auto channelEnvelope = [&](int ch) -> float& {
    return state.channels[first + ch].*envelope;
  };
  const V m = AbsoluteValue(band == CompressedBand::kSum ? sum : difference);
  const V e = Gathered<V>(channelEnvelope);
  const V k = WhereGreater(m, e, AsReal(c.attackCoef), AsReal(c.releaseCoef));
  const V next = (Real(1.0) - k) * m + k * e;
  Scattered(next, channelEnvelope);

  if (AllWithin(next, Real(0.0), Real(c.quietBelow))) return sum + difference;
  V out = sum;
  for (int ch = 0; ch < kLanes<V>; ++ch) {
    SetLane(out, ch, CompressedBands(Lane(sum, ch), Lane(difference, ch), Lane(next, ch), c, band));
  }
  return out;
}

}  // namespace orvo

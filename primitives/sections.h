// The filter sections every stage is built from, and the one place each of
// their summation orders is written.
//
// A section's coefficients are the block's floats widened once per call: C is
// double, or Lanes for the same coefficient in both lanes. Its memories M are
// doubles, or Lanes for two channels' memories side by side, and V is the
// value passing through (Real or Lanes). A memory is rounded to double when it
// is stored; within one step the new value w is used unrounded.
//
// The stages differ in where the anti-denormal offset enters a sum and in the
// order the sums are formed. Each order below is used by the stages named in
// its comment; the order is part of the result, so a stage picks the one its
// definition gives and nothing here may be regrouped.
#pragma once

#include <type_traits>

#include "builds/lanes.h"
#include "records/blocks.h"

namespace orvo {

/// A first-order section: w = x - c2*s, y = c1*w - c0*s, s <- w.
template <class C>
struct FirstOrder {
  C c0, c1, c2;
};

/// A second-order (direct form II) section with memories w1 (newer) and w2.
template <class C>
struct SecondOrder {
  C b2, b1, b0, a2, a1;
};

template <class C = double>
inline FirstOrder<C> Widen(const FirstOrderSection& s) {
  return {Splat<C>(s.c0), Splat<C>(s.c1), Splat<C>(s.c2)};
}

template <class C = double>
inline SecondOrder<C> Widen(const SecondOrderSection& s) {
#if ORVO_SSE2_CODE
  if constexpr (std::is_same_v<C, double>) {
    // b2 and b1, and a2 and a1, are neighbours in both records: each pair is
    // widened by one conversion (code generation only).
    SecondOrder<double> r;
    _mm_storeu_pd(&r.b2, WidenedPair(&s.b2));
    r.b0 = s.b0;
    _mm_storeu_pd(&r.a2, WidenedPair(&s.a2));
    return r;
  }
#endif
  return {Splat<C>(s.b2), Splat<C>(s.b1), Splat<C>(s.b0), Splat<C>(s.a2), Splat<C>(s.a1)};
}

#if ORVO_LANES
/// Two sections of one channel side by side: `low`'s coefficients in lane 0,
/// `high`'s in lane 1.
inline SecondOrder<Lanes> SideBySide(const SecondOrder<double>& low,
                                     const SecondOrder<double>& high) {
  return {Lanes{low.b2, high.b2}, Lanes{low.b1, high.b1}, Lanes{low.b0, high.b0},
          Lanes{low.a2, high.a2}, Lanes{low.a1, high.a1}};
}
#endif

// --- First order -------------------------------------------------------------

/// y = c1*w - c0*s with w = x - c2*s; s <- w.
/// The output split, both band-compressor splits and both saturation shelves.
template <class V, class M, class C>
ORVO_INLINE V FirstOrderStep(const FirstOrder<C>& c, V x, M& s) {
  const V w = x - AsReal(c.c2) * s;
  const V y = AsReal(c.c1) * w - AsReal(c.c0) * s;
  s = RoundToDouble(w);
  return y;
}

/// The difference x - y of the same section, formed without y:
/// (x - c1*w) + c0*s with w = x - c2*s; s <- w. The input section (SSE2
/// builds; the x87 builds form y first and subtract it, kX87Grouping).
template <class V, class M, class C>
ORVO_INLINE V FirstOrderDifference(const FirstOrder<C>& c, V x, M& s) {
  const V w = x - AsReal(c.c2) * s;
  V d;
  if constexpr (kX87Grouping) {
    d = x - (AsReal(c.c1) * w - AsReal(c.c0) * s);
  } else {
    d = (x - AsReal(c.c1) * w) + AsReal(c.c0) * s;
  }
  s = RoundToDouble(w);
  return d;
}

// --- Second order --------------------------------------------------------------
// Each step forms the new value w from the input x and the memories, then the
// output from w and the memories, and shifts: w2 <- w1, w1 <- w.

template <class V, class M>
ORVO_INLINE void Shift(M& w1, M& w2, V w) {
  w2 = w1;
  w1 = RoundToDouble(w);
}

/// w = (x - a2*w2) - a1*w1;  y = ((b2*w2 + e) + b1*w1) + b0*w.
/// Detector sections 1 to 4 and output section 1.
template <class V, class M, class C>
ORVO_INLINE V StepOlderFirst(const SecondOrder<C>& c, V x, M& w1, M& w2) {
  const V w = (x - AsReal(c.a2) * w2) - AsReal(c.a1) * w1;
  const V y = (PlusEpsilon(AsReal(c.b2) * w2) + AsReal(c.b1) * w1) + AsReal(c.b0) * w;
  Shift(w1, w2, w);
  return y;
}

/// w = (x - a2*w2) - a1*w1;  y = (b0*w + b1*w1) + b2*w2.
/// Detector section 5.
template <class V, class M, class C>
ORVO_INLINE V StepOlderFirstNewestOut(const SecondOrder<C>& c, V x, M& w1, M& w2) {
  const V w = (x - AsReal(c.a2) * w2) - AsReal(c.a1) * w1;
  const V y = (AsReal(c.b0) * w + AsReal(c.b1) * w1) + AsReal(c.b2) * w2;
  Shift(w1, w2, w);
  return y;
}

/// w = (x - a1*w1) - a2*w2;  y = ((b1*w1 + e) + b0*w) + b2*w2.
/// Output section 2.
template <class V, class M, class C>
ORVO_INLINE V StepNewerFirst(const SecondOrder<C>& c, V x, M& w1, M& w2) {
  const V w = (x - AsReal(c.a1) * w1) - AsReal(c.a2) * w2;
  const V y = (PlusEpsilon(AsReal(c.b1) * w1) + AsReal(c.b0) * w) + AsReal(c.b2) * w2;
  Shift(w1, w2, w);
  return y;
}

/// w = (x - a1*w1) - a2*w2;  y = (b0*w + b1*w1) + b2*w2.
/// The noise section.
template <class V, class M, class C>
ORVO_INLINE V StepNewerFirstNewestOut(const SecondOrder<C>& c, V x, M& w1, M& w2) {
  const V w = (x - AsReal(c.a1) * w1) - AsReal(c.a2) * w2;
  const V y = (AsReal(c.b0) * w + AsReal(c.b1) * w1) + AsReal(c.b2) * w2;
  Shift(w1, w2, w);
  return y;
}

#if ORVO_LANES
/// StepNewerFirst in lane 0 and StepNewerFirstNewestOut in lane 1 of one
/// register, for two sections of the same channel (code generation only:
/// each lane is its own section's arithmetic). Both form w alike; their
/// outputs differ only in the offset, and adding -0 leaves every value as it
/// is, so lane 1 adds -0 where lane 0 adds the offset:
/// ((b1*w1 + -0) + b0*w) + b2*w2 is (b0*w + b1*w1) + b2*w2, bit for bit.
/// Each lane's memories are its own section's.
ORVO_INLINE Lanes StepNewerFirstSideBySide(const SecondOrder<Lanes>& c, Lanes x, double& lowW1,
                                           double& lowW2, double& highW1, double& highW2) {
  const Lanes w1{lowW1, highW1};
  const Lanes w2{lowW2, highW2};
  const Lanes w = (x - c.a1 * w1) - c.a2 * w2;
  Lanes newer = c.b1 * w1;
  if constexpr (kAddEpsilon) newer = newer + Lanes{kEpsilon, -0.0};
  const Lanes y = (newer + c.b0 * w) + c.b2 * w2;
  Shift(lowW1, lowW2, w[0]);
  Shift(highW1, highW2, w[1]);
  return y;
}
#endif

}  // namespace orvo

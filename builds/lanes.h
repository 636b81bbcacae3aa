// The value types a stage is written for, and what a stage does with a value
// lane by lane.
//
// A stage's body is written once, for a value V that is either one channel's
// Real or (SSE2 builds) Lanes: both channels of linked stereo in the two
// halves of one register. Arithmetic on Lanes is element-wise IEEE double
// arithmetic and a Real operand is taken for both lanes, so each lane goes
// through exactly the operations of the scalar chain and every result is the
// one a scalar computation gives. Side effects that concern one channel (a
// meter, a state field, a call of the mathematics library) go lane by lane,
// channel 0 first, through the helpers here.
//
// Pair is two values that undergo the same operations in one chain, such as
// the cell's two smoothers: Lanes where the build has them, a plain pair of
// Reals otherwise; DoublePair is a Pair as stored, rounded to double.
#pragma once

#include <cstdint>

#include "builds/arithmetic.h"

namespace orvo {

/// How many channels a value of type V carries.
template <class V>
inline constexpr int kLanes = 1;

/// Lane c of a value: a scalar has only lane 0.
template <class S>
ORVO_INLINE S Lane(S v, int) {
  return v;
}
template <class S, class T>
ORVO_INLINE void SetLane(S& v, int, T x) {
  v = x;
}

/// A coefficient in the form C the stages read it in: a double, or the same
/// value in both lanes.
template <class C>
ORVO_INLINE C Splat(double x) {
  return x;
}

/// The float-typed form of a value of type V: what RoundToSingle gives.
template <class V>
struct SingleOfT {
  using type = Single;
};
template <class V>
using SingleOf = typename SingleOfT<V>::type;

/// x where a > b, y otherwise (an unordered comparison included), here and in
/// every overload below.
ORVO_INLINE Real WhereGreater(Real a, Real b, Real x, Real y) { return a > b ? x : y; }

/// Whether every lane of x satisfies low <= x < high.
ORVO_INLINE bool AllWithin(Real x, Real low, Real high) { return x >= low && x < high; }

#if ORVO_LANES

typedef double Lanes __attribute__((vector_size(16)));

template <>
inline constexpr int kLanes<Lanes> = 2;

ORVO_INLINE Real Lane(Lanes v, int c) { return v[c]; }
ORVO_INLINE void SetLane(Lanes& v, int c, Real x) { v[c] = x; }

template <>
ORVO_INLINE Lanes Splat<Lanes>(double x) {
  return Lanes{x, x};
}

// The operations below have one form per instruction set, each lane by lane
// exactly the scalar operation; only the instructions differ (code
// generation only).

/// Two floats in the low half of a register: the float-typed form of Lanes.
struct SingleLanes {
#if ORVO_SSE2_CODE
  __m128 v;
#else
  float32x2_t v;
#endif
};
template <>
struct SingleOfT<Lanes> {
  using type = SingleLanes;
};

#if ORVO_SSE2_CODE

/// a in lane 0 and b in lane 1.
ORVO_INLINE Lanes LanesOf(Real a, Real b) {
  return Lanes(_mm_unpacklo_pd(_mm_set_sd(a), _mm_set_sd(b)));
}
/// a in lane 0 and lane 0 of v in lane 1: v moved on by one, a taking its place.
ORVO_INLINE Lanes PushedInto(Real a, Lanes v) {
  return Lanes(_mm_unpacklo_pd(_mm_set_sd(a), __m128d(v)));
}
/// Lane 1 of a in lane 0 and lane 0 of b in lane 1.
ORVO_INLINE Lanes HighThenLow(Lanes a, Lanes b) {
  return Lanes(_mm_shuffle_pd(__m128d(a), __m128d(b), 1));
}

ORVO_INLINE SingleLanes RoundToSingle(Lanes x) { return {_mm_cvtpd_ps(__m128d(x))}; }
/// Both lanes already in double arithmetic, a coefficient spread over them
/// included; and both float-typed lanes widened, as AsReal widens a Single.
ORVO_INLINE Lanes AsReal(Lanes x) { return x; }
ORVO_INLINE Lanes AsReal(SingleLanes x) { return Lanes(_mm_cvtps_pd(x.v)); }
ORVO_INLINE float Lane(SingleLanes x, int c) {
  return _mm_cvtss_f32(c == 0 ? x.v : _mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(1, 1, 1, 1)));
}

/// x where a > b, y otherwise, lane by lane.
ORVO_INLINE Lanes WhereGreater(Lanes a, Lanes b, Lanes x, Lanes y) {
  const __m128d greater = _mm_cmplt_pd(__m128d(b), __m128d(a));
  return Lanes(_mm_or_pd(_mm_and_pd(greater, __m128d(x)), _mm_andnot_pd(greater, __m128d(y))));
}

/// x where the scalar a > b, y otherwise, for both lanes together.
ORVO_INLINE Lanes WhereGreater(Real a, Real b, Lanes x, Lanes y) {
  const __m128d greater = _mm_cmplt_sd(_mm_set_sd(b), _mm_set_sd(a));
  const __m128d mask = _mm_unpacklo_pd(greater, greater);
  return Lanes(_mm_or_pd(_mm_and_pd(mask, __m128d(x)), _mm_andnot_pd(mask, __m128d(y))));
}

ORVO_INLINE bool AllWithin(Lanes x, Real low, Real high) {
  const __m128d within = _mm_and_pd(_mm_cmple_pd(_mm_set1_pd(low), __m128d(x)),
                                    _mm_cmplt_pd(__m128d(x), _mm_set1_pd(high)));
  return _mm_movemask_pd(within) == 3;
}

/// Two neighbouring floats in memory, each widened to its lane.
ORVO_INLINE Lanes WidenedPair(const float* p) {
  return Lanes(_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)))));
}

/// Each lane's value with its sign bit cleared.
ORVO_INLINE Lanes SignCleared(Lanes x) {
  return Lanes(_mm_andnot_pd(_mm_set1_pd(-0.0), __m128d(x)));
}
ORVO_INLINE SingleLanes SignCleared(SingleLanes x) {
  return {_mm_andnot_ps(_mm_set1_ps(-0.0f), x.v)};
}

#else  // NEON

ORVO_INLINE Lanes LanesOf(Real a, Real b) { return Lanes{a, b}; }
ORVO_INLINE Lanes PushedInto(Real a, Lanes v) { return Lanes{a, v[0]}; }
ORVO_INLINE Lanes HighThenLow(Lanes a, Lanes b) { return Lanes(vextq_f64(a, b, 1)); }

ORVO_INLINE SingleLanes RoundToSingle(Lanes x) { return {vcvt_f32_f64(x)}; }
ORVO_INLINE Lanes AsReal(Lanes x) { return x; }
ORVO_INLINE Lanes AsReal(SingleLanes x) { return Lanes(vcvt_f64_f32(x.v)); }
ORVO_INLINE float Lane(SingleLanes x, int c) { return x.v[c]; }

ORVO_INLINE Lanes WhereGreater(Lanes a, Lanes b, Lanes x, Lanes y) {
  return Lanes(vbslq_f64(vcgtq_f64(a, b), x, y));
}
ORVO_INLINE Lanes WhereGreater(Real a, Real b, Lanes x, Lanes y) { return a > b ? x : y; }

ORVO_INLINE bool AllWithin(Lanes x, Real low, Real high) {
  const uint64x2_t within =
      vandq_u64(vcleq_f64(vdupq_n_f64(low), x), vcltq_f64(x, vdupq_n_f64(high)));
  return (vgetq_lane_u64(within, 0) & vgetq_lane_u64(within, 1)) != 0;
}

ORVO_INLINE Lanes WidenedPair(const float* p) { return Lanes(vcvt_f64_f32(vld1_f32(p))); }

ORVO_INLINE Lanes SignCleared(Lanes x) { return Lanes(vabsq_f64(x)); }
ORVO_INLINE SingleLanes SignCleared(SingleLanes x) { return {vabs_f32(x.v)}; }

#endif

using Pair = Lanes;
using DoublePair = Lanes;

ORVO_INLINE DoublePair RoundToDouble(Pair x) { return x; }

#else

/// Two doubles as stored: what RoundToDouble makes of a Pair.
struct DoublePair {
  double a, b;
  double operator[](int i) const { return i == 0 ? a : b; }
};

/// Two Reals that go through the same operations, element by element.
struct Pair {
  Real a, b;
  Pair() = default;
  Pair(Real first, Real second) : a(first), b(second) {}
  Pair(DoublePair d) : a(d.a), b(d.b) {}  // widened exactly
  Real operator[](int i) const { return i == 0 ? a : b; }
  friend Pair operator+(Pair x, Pair y) { return {x.a + y.a, x.b + y.b}; }
  friend Pair operator-(Pair x, Pair y) { return {x.a - y.a, x.b - y.b}; }
  friend Pair operator*(Pair x, Pair y) { return {x.a * y.a, x.b * y.b}; }
  friend Pair operator*(Pair x, Real y) { return {x.a * y, x.b * y}; }
  friend Pair operator-(Real x, Pair y) { return {x - y.a, x - y.b}; }
};

ORVO_INLINE DoublePair RoundToDouble(Pair x) { return {RoundToDouble(x.a), RoundToDouble(x.b)}; }

ORVO_INLINE DoublePair WhereGreater(Real a, Real b, DoublePair x, DoublePair y) {
  const bool greater = a > b;
  return {greater ? x.a : y.a, greater ? x.b : y.b};
}

#endif

/// For each lane c, field(c) widened: the same float field of each channel.
template <class V, class Field>
ORVO_INLINE V Gathered(Field field) {
#if ORVO_LANES
  if constexpr (kLanes<V> == 2) {
    return LanesOf(Widened(field(0)), Widened(field(1)));
  } else
#endif
  {
    return Widened(field(0));
  }
}

/// Each lane of x rounded to single, as a float field holds it, and widened
/// back, which is exact: the value a later read of the field gives.
template <class V>
ORVO_INLINE V AsStoredSingle(V x) {
#if ORVO_LANES
  if constexpr (kLanes<V> == 2) {
    return AsReal(RoundToSingle(x));
  } else
#endif
  {
    return Real(RoundedToFloat(x));
  }
}

/// Stores each lane of x, rounded to single, into field(c).
template <class V, class Field>
ORVO_INLINE void Scattered(V x, Field field) {
  const SingleOf<V> rounded = RoundToSingle(x);
  for (int c = 0; c < kLanes<V>; ++c) StoreSingle(field(c), Lane(rounded, c));
}

}  // namespace orvo

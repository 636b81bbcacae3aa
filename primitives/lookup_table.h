// A lookup table as the lookups read it: N breakpoints X and, beside them,
// one array of values (the level curve) or two (the timing tables' major and
// minor coefficients), looked up as a Value: a Real or a Pair.
//
// A call reads a table in one of two forms, with the same interface:
// - TableInMemory reads the floats where the host put them, every time a
//   frame needs them;
// - PreparedTable is what every frame would compute from them, computed once
//   for the call by the same operations: the breakpoints widened, and each
//   segment's start, width and rise as the interpolation rounds them.
// Both hand a lookup the same numbers, so which one a call takes is code
// generation only, as long as nothing can write to the tables while the call
// runs (frame/overlap.h). The prepared form saves every frame the widening of
// the breakpoints it compares and the subtractions of its segment; it costs a
// few hundred instructions, which only a block of some length repays.
#pragma once

#include <concepts>

#include "builds/lanes.h"
#include "primitives/segment_search.h"

namespace orvo {

template <int kValues>
struct TableValueT {
  using type = Real;
};
template <>
struct TableValueT<2> {
  using type = Pair;
};
/// What a table with kValues arrays of values gives at a breakpoint.
template <int kValues>
using TableValue = typename TableValueT<kValues>::type;

/// The segment from breakpoint i - 1 to breakpoint i, as it is interpolated:
/// its low end X[i-1] widened, its width X[i] - X[i-1], the value at its low
/// end widened and the value's rise Y[i] - Y[i-1] (both differences taken in
/// single precision).
template <class Value>
struct Segment {
  Real low;
  Real width;
  Value start;
  Value rise;

  /// The value at x: start + rise * ((x - low) / width).
  ORVO_INLINE Value At(Real x) const {
    const Real t = (x - low) / width;
    return start + rise * t;
  }
};

/// Y[i] - Y[i-1] for a table's floats, taken in single precision.
ORVO_INLINE Real RiseAt(const float* y, int i) { return AsReal(Single(y[i]) - Single(y[i - 1])); }

template <int kPoints, int kValues>
struct TableInMemory {
  static_assert(kValues == 1 || kValues == 2);
  static constexpr int kLast = kPoints - 1;
  using Value = TableValue<kValues>;

  const float* points;
  const float* values[kValues];

  Real First() const { return Widened(points[0]); }
  Real Last() const { return Widened(points[kLast]); }
  Value ValueAtFirst() const { return ValueAt(0); }
  Value ValueAtLast() const { return ValueAt(kLast); }

  /// See FirstPassing (primitives/segment_search.h).
  template <Passes kTest>
  int FirstPassing(Real v) const {
    return orvo::FirstPassing<kLast, kTest>(points, v);
  }

  /// The segment ending at breakpoint i, for i from 1 to kLast.
  Segment<Value> EndingAt(int i) const {
    return {Widened(points[i - 1]), RiseAt(points, i), ValueAt(i - 1), RiseTo(i)};
  }

 private:
  Value ValueAt(int k) const {
    if constexpr (kValues == 1) {
      return Widened(values[0][k]);
    } else {
      return Value{Widened(values[0][k]), Widened(values[1][k])};
    }
  }
  Value RiseTo(int i) const {
    if constexpr (kValues == 1) {
      return RiseAt(values[0], i);
    } else {
      return Value{RiseAt(values[0], i), RiseAt(values[1], i)};
    }
  }
};

#if ORVO_SSE2_CODE
/// The first n entries of a sequence of floats widened into `to`: four at a
/// time, as four(k) gives entries k to k + 3 in single precision, then the
/// rest one by one, as one(k) gives entry k widened (code generation only;
/// the compiler does not find this form on its own).
template <int n, class Four, class One>
ORVO_INLINE void WidenedInto(Real* to, Four four, One one) {
  constexpr int kFours = n / 4 * 4;
  for (int k = 0; k < kFours; k += 4) {
    const __m128 f = four(k);
    _mm_storeu_pd(to + k, _mm_cvtps_pd(f));
    _mm_storeu_pd(to + k + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
  }
  for (int k = kFours; k < n; ++k) to[k] = one(k);
}

/// The same for two sequences at once, entry k of both into the two lanes of
/// to[k].
template <int n, class Four, class One>
ORVO_INLINE void WidenedPairsInto(Pair* to, Four four, One one) {
  constexpr int kFours = n / 4 * 4;
  for (int k = 0; k < kFours; k += 4) {
    const __m128 a = four(0, k), b = four(1, k);
    const __m128 low = _mm_unpacklo_ps(a, b), high = _mm_unpackhi_ps(a, b);
    to[k] = Pair(_mm_cvtps_pd(low));
    to[k + 1] = Pair(_mm_cvtps_pd(_mm_movehl_ps(low, low)));
    to[k + 2] = Pair(_mm_cvtps_pd(high));
    to[k + 3] = Pair(_mm_cvtps_pd(_mm_movehl_ps(high, high)));
  }
  for (int k = kFours; k < n; ++k) to[k] = Pair{one(0, k), one(1, k)};
}
#else
template <int n, class Four, class One>
ORVO_INLINE void WidenedInto(Real* to, Four, One one) {
  for (int k = 0; k < n; ++k) to[k] = one(k);
}
template <int n, class Four, class One>
ORVO_INLINE void WidenedPairsInto(Pair* to, Four, One one) {
  for (int k = 0; k < n; ++k) to[k] = Pair{one(0, k), one(1, k)};
}
#endif

/// A segment's four numbers are kept in arrays of their own, one entry per
/// breakpoint or per segment, so that preparing them takes a few
/// conversions and subtractions of four floats at a time.
template <int kPoints, int kValues>
struct PreparedTable {
  static constexpr int kLast = kPoints - 1;
  using Value = TableValue<kValues>;

  explicit PreparedTable(const TableInMemory<kPoints, kValues>& table) {
    const float* x = table.points;
    WidenedInto<kPoints>(points_ + 1, [&](int k) { return Floats(x + k); },
                         [&](int k) { return Widened(x[k]); });
    WidenedInto<kLast>(widths_, [&](int k) { return RisesFrom(x + k); },
                       [&](int k) { return RiseAt(x, k + 1); });
    if constexpr (kValues == 1) {
      const float* y = table.values[0];
      WidenedInto<kPoints>(values_, [&](int k) { return Floats(y + k); },
                           [&](int k) { return Widened(y[k]); });
      WidenedInto<kLast>(rises_, [&](int k) { return RisesFrom(y + k); },
                         [&](int k) { return RiseAt(y, k + 1); });
    } else {
      const float* const* y = table.values;
      WidenedPairsInto<kPoints>(values_, [&](int j, int k) { return Floats(y[j] + k); },
                                [&](int j, int k) { return Widened(y[j][k]); });
      WidenedPairsInto<kLast>(rises_, [&](int j, int k) { return RisesFrom(y[j] + k); },
                              [&](int j, int k) { return RiseAt(y[j], k + 1); });
    }
  }

  Real First() const { return points_[1]; }
  Real Last() const { return points_[kPoints]; }
  Value ValueAtFirst() const { return values_[0]; }
  Value ValueAtLast() const { return values_[kLast]; }
  template <Passes kTest>
  int FirstPassing(Real v) const {
    return FirstPassingInner<kLast, kTest>(points_ + 2, v);
  }
  Segment<Value> EndingAt(int i) const {
    return {points_[i], widths_[i - 1], values_[i - 1], rises_[i - 1]};
  }

 private:
#if ORVO_SSE2_CODE
  // p[0] to p[3], and p[1] - p[0] to p[4] - p[3] in single precision.
  static __m128 Floats(const float* p) { return _mm_loadu_ps(p); }
  static __m128 RisesFrom(const float* p) { return _mm_sub_ps(Floats(p + 1), Floats(p)); }
#else
  // Never called: builds without SSE2 code widen one entry at a time.
  static int Floats(const float*) { return 0; }
  static int RisesFrom(const float*) { return 0; }
#endif

  // X[k] at points_[k + 1], so that X[1] to X[kLast - 1], which the search
  // reads in pairs, start at a multiple of 16.
  alignas(16) Real points_[kPoints + 1];
  Real widths_[kLast];  // X[i] - X[i-1] for the segment ending at i
  Value values_[kPoints];
  Value rises_[kLast];  // Y[i] - Y[i-1]
};

/// What a lookup reads of a table, in either form: its ends and the values
/// there, the search for a segment and the segment itself, each as the
/// interpolation takes it.
template <class T>
concept LookupTable = requires(const T& t, Real v, int i) {
  typename T::Value;
  { T::kLast } -> std::convertible_to<int>;
  { t.First() } -> std::same_as<Real>;
  { t.Last() } -> std::same_as<Real>;
  { t.ValueAtFirst() } -> std::same_as<typename T::Value>;
  { t.ValueAtLast() } -> std::same_as<typename T::Value>;
  { t.template FirstPassing<Passes::kAtLeast>(v) } -> std::same_as<int>;
  { t.template FirstPassing<Passes::kBelow>(v) } -> std::same_as<int>;
  { t.EndingAt(i) } -> std::same_as<Segment<typename T::Value>>;
};

/// A table of kPoints breakpoints and kValues arrays of values.
template <class T, int kPoints, int kValues>
concept LookupTableOf = LookupTable<T> && T::kLast == kPoints - 1 &&
                        std::same_as<typename T::Value, TableValue<kValues>>;

}  // namespace orvo

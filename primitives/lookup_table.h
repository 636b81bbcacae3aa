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
    return {Widened(points[i - 1]), Difference(points, i), ValueAt(i - 1), RiseTo(i)};
  }

 private:
  static Real Difference(const float* a, int i) { return ToReal(Single(a[i]) - Single(a[i - 1])); }

  Value ValueAt(int k) const {
    if constexpr (kValues == 1) {
      return Widened(values[0][k]);
    } else {
      return Value{Widened(values[0][k]), Widened(values[1][k])};
    }
  }
  Value RiseTo(int i) const {
    if constexpr (kValues == 1) {
      return Difference(values[0], i);
    } else {
      return Value{Difference(values[0], i), Difference(values[1], i)};
    }
  }
};

template <int kPoints, int kValues>
struct PreparedTable {
  static constexpr int kLast = kPoints - 1;
  using Value = TableValue<kValues>;

  explicit PreparedTable(const TableInMemory<kPoints, kValues>& table)
      : first(table.First()),
        last(table.Last()),
        atFirst(table.ValueAtFirst()),
        atLast(table.ValueAtLast()) {
    for (int k = 1; k < kLast; ++k) inner[k - 1] = Widened(table.points[k]);
    for (int i = 1; i <= kLast; ++i) segments[i - 1] = table.EndingAt(i);
  }

  Real First() const { return first; }
  Real Last() const { return last; }
  Value ValueAtFirst() const { return atFirst; }
  Value ValueAtLast() const { return atLast; }
  template <Passes kTest>
  int FirstPassing(Real v) const {
    return FirstPassingInner<kLast, kTest>(inner, v);
  }
  const Segment<Value>& EndingAt(int i) const { return segments[i - 1]; }

 private:
  alignas(16) Real inner[kLast - 1];  // X[1] to X[kLast - 1]
  Real first, last;
  Value atFirst, atLast;
  Segment<Value> segments[kLast];
};

}  // namespace orvo

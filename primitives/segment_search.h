#pragma once

#include <cstdint>

#include "builds/arithmetic.h"

namespace orvo {

/// What a lookup's breakpoints are compared with: X[k] >= v (the level
/// curve's ascending breakpoints) or X[k] < v (the timing table's descending
/// ones).
enum class Passes { kAtLeast, kBelow };

/// A breakpoint as the search compares it: a table's float widened, or a
/// breakpoint that already is a Real.
ORVO_INLINE Real Breakpoint(const float& x) { return Widened(x); }
ORVO_INLINE Real Breakpoint(const Real& x) { return x; }

template <Passes kTest, class Point>
ORVO_INLINE bool Pass(const Point& x, Real v) {
  if constexpr (kTest == Passes::kAtLeast) {
    return Breakpoint(x) >= v;
  } else {
    return Breakpoint(x) < v;
  }
}

#if ORVO_SSE2_CODE
/// Two neighbouring breakpoints as doubles: floats widened, or doubles read
/// as they are, from an address that is a multiple of 16.
ORVO_INLINE __m128d BreakpointPair(const float* p) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}
ORVO_INLINE __m128d BreakpointPair(const double* p) { return _mm_load_pd(p); }

/// Bit k set where inner[k] passes, for k = 0 to 2*kPairs - 1: every
/// breakpoint compared in double as Pass compares it, two to a compare, and
/// the compares' masks narrowed to one byte per breakpoint and collected
/// sixteen at a time (code generation only).
template <int kPairs, Passes kTest, class Point>
ORVO_INLINE uint32_t PassingBreakpoints(const Point* inner, Real v) {
  const __m128d value = _mm_set1_pd(v);
  __m128 pass[kPairs];
  for (int j = 0; j < kPairs; ++j) {
    const __m128d points = BreakpointPair(inner + 2 * j);
    pass[j] = _mm_castpd_ps(kTest == Passes::kAtLeast ? _mm_cmple_pd(value, points)
                                                      : _mm_cmplt_pd(points, value));
  }
  // Four breakpoints to a register: the low half of each 64-bit mask.
  constexpr int kFours = (kPairs + 1) / 2;
  __m128i fours[kFours];
  for (int n = 0; n < kFours; ++n) {
    const __m128 second = 2 * n + 1 < kPairs ? pass[2 * n + 1] : _mm_setzero_ps();
    fours[n] = _mm_castps_si128(_mm_shuffle_ps(pass[2 * n], second, _MM_SHUFFLE(2, 0, 2, 0)));
  }
  uint32_t bits = 0;
  for (int n = 0; n < kFours; n += 4) {
    const auto four = [&](int m) { return m < kFours ? fours[m] : _mm_setzero_si128(); };
    const __m128i sixteen = _mm_packs_epi16(_mm_packs_epi32(four(n), four(n + 1)),
                                            _mm_packs_epi32(four(n + 2), four(n + 3)));
    bits |= uint32_t(_mm_movemask_epi8(sixteen)) << (4 * n);
  }
  return bits;
}
#endif

/// The smallest k from 1 to kLast - 1 whose breakpoint X[k] passes the test
/// against v, or kLast when none does: what a scan from the low end finds,
/// for a table in any order and with any NaN in it. `inner` holds X[1] to
/// X[kLast - 1] (inner[k - 1] is X[k]), as floats or as Reals; Reals are
/// read in pairs from an address that is a multiple of 16 (SSE2 builds).
///
/// The SSE2 builds compare every breakpoint and take the first that passes,
/// without a branch; the others scan. The x87 unit has no packed compare,
/// and doing without the branches there costs more than they do: comparing
/// integer keys of the floats against the value's single-precision ceiling
/// and counting (for a table in order) measured slower per mono frame than
/// this scan (bench/README.md).
template <int kLast, Passes kTest, class Point>
ORVO_INLINE int FirstPassingInner(const Point* inner, Real v) {
#if ORVO_SSE2_CODE
  static_assert((kLast - 1) % 2 == 0);
  const uint32_t bits = PassingBreakpoints<(kLast - 1) / 2, kTest>(inner, v) | (1u << (kLast - 1));
  return __builtin_ctz(bits) + 1;
#else
  int i = 1;
  while (i < kLast && !Pass<kTest>(inner[i - 1], v)) ++i;
  return i;
#endif
}

/// The same for a whole table X of kLast + 1 floats.
template <int kLast, Passes kTest>
ORVO_INLINE int FirstPassing(const float* X, Real v) {
  return FirstPassingInner<kLast, kTest>(X + 1, v);
}

}  // namespace orvo

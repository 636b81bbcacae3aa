#pragma once

#include <cstdint>

#include "builds/arithmetic.h"

namespace orvo {

/// What a lookup's breakpoints are compared with: X[k] >= v (the level
/// curve's ascending breakpoints) or X[k] < v (the timing table's descending
/// ones).
enum class Passes { kAtLeast, kBelow };

template <Passes kTest>
ORVO_INLINE bool Pass(const float& x, Real v) {
  if constexpr (kTest == Passes::kAtLeast) {
    return Widened(x) >= v;
  } else {
    return Widened(x) < v;
  }
}

#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
/// Bit k - 1 set where breakpoint k passes, for k = 1 to 2*kPairs: every
/// breakpoint compared in double as Pass compares it, two to a compare, and
/// the compares' masks narrowed to one byte per breakpoint and collected
/// sixteen at a time (code generation only).
template <int kPairs, Passes kTest>
ORVO_INLINE uint32_t PassingBreakpoints(const float* X, Real v) {
  const __m128d value = _mm_set1_pd(v);
  __m128 pass[kPairs];
  for (int j = 0; j < kPairs; ++j) {
    const __m128d points =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(X + 1 + 2 * j))));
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
/// for a table in any order and with any NaN in it.
///
/// The SSE2 builds compare every breakpoint and take the first that passes,
/// without a branch; the others scan.
template <int kLast, Passes kTest>
ORVO_INLINE int FirstPassing(const float* X, Real v) {
#if ORVO_ARITHMETIC == ORVO_ARITH_SSE2
  static_assert((kLast - 1) % 2 == 0);
  const uint32_t bits = PassingBreakpoints<(kLast - 1) / 2, kTest>(X, v) | (1u << (kLast - 1));
  return __builtin_ctz(bits) + 1;
#else
  int i = 1;
  while (i < kLast && !Pass<kTest>(X[i], v)) ++i;
  return i;
#endif
}

}  // namespace orvo

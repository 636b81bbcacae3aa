#pragma once

#include <cstdint>

#include "builds/arithmetic.h"

namespace orvo {

/// One frame's noise: mono and stereo channel 0 take the first value,
/// stereo channel 1 the second.
struct NoisePair {
  double first, second;
};

/// Two steps of the linear congruential generator (full period 2^32), mixed
/// into a pair of values strictly inside (-0.5, 0.5): their sum and their
/// difference, each a quarter (hosts scale them by ORVO_NOISE_VARIANCE).
///
/// The seed arithmetic is unsigned so that it wraps modulo 2^32; each step is
/// then read as a signed two's-complement number.
ORVO_INLINE NoisePair NoiseGenerator(uint32_t& seed) {
  constexpr uint32_t kMultiplier = 0x9E3779;     // 10368889
  constexpr double kScale = 4.656612873077e-10;  // just below 2^-31
  const uint32_t u1 = seed * kMultiplier + 1u;
  const uint32_t u2 = u1 * kMultiplier + 1u;
  seed = u2;
  const Real z1 = Real(static_cast<int32_t>(u1)) * Real(kScale);
  const Real z2 = Real(static_cast<int32_t>(u2)) * Real(kScale);
  return {RoundToDouble((z1 + z2) * Real(0.25)), RoundToDouble((z1 - z2) * Real(0.25))};
}

}  // namespace orvo

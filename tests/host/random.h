// A small seeded generator (SplitMix64) for test scripts and soak material,
// so that every platform and every run draws the same values.
#pragma once

#include <cstdint>

namespace orvo::test {

class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
  bool Coin() { return Next() & 1; }
  // Uniform in [0, 1), and in [lo, hi).
  double Unit() { return double(Next() >> 11) * 0x1p-53; }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }

 private:
  uint64_t s_;
};

}  // namespace orvo::test

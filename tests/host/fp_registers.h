// Direct access to the calling thread's floating-point control registers.
#pragma once

#include <cstdint>

namespace orvo::test {

constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
constexpr uint32_t kStatusFlags = 0x003F;
constexpr uint32_t kInexactFlag = 0x0020;
constexpr uint32_t kDefaultMxcsr = 0x1F80;

inline uint32_t GetMxcsr() {
  uint32_t v;
  asm volatile("stmxcsr %0" : "=m"(v) : : "memory");
  return v;
}
inline void SetMxcsr(uint32_t v) { asm volatile("ldmxcsr %0" : : "m"(v) : "memory"); }

inline uint16_t GetX87ControlWord() {
  uint16_t v;
  asm volatile("fnstcw %0" : "=m"(v) : : "memory");
  return v;
}
inline void SetX87ControlWord(uint16_t v) { asm volatile("fldcw %0" : : "m"(v) : "memory"); }

// Runs f with MXCSR set to mxcsr and returns MXCSR as f left it.
template <class F>
uint32_t MxcsrAround(uint32_t mxcsr, F&& f) {
  const uint32_t saved = GetMxcsr();
  SetMxcsr(mxcsr);
  f();
  const uint32_t after = GetMxcsr();
  SetMxcsr(saved);
  return after;
}

}  // namespace orvo::test

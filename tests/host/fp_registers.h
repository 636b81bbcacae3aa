// Direct access to the calling thread's floating-point control registers.
#pragma once

#include <cstdint>

namespace orvo::test {

#if defined(__aarch64__)

constexpr uint64_t kFpcrFlushToZero = uint64_t(1) << 24;
constexpr uint64_t kFpsrInexact = 0x10;  // IXC, a cumulative flag

// ARM's floating-point mode: the control register and the status register
// with its cumulative flags, read and written together.
struct ArmMode {
  uint64_t fpcr = 0, fpsr = 0;
  bool operator==(const ArmMode&) const = default;
};

inline ArmMode GetArmMode() {
  ArmMode m;
  asm volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(m.fpcr), "=r"(m.fpsr) : : "memory");
  return m;
}
inline void SetArmMode(ArmMode m) {
  asm volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(m.fpcr), "r"(m.fpsr) : "memory");
}

// The mode a process starts in: round to nearest, no flushing, no flags.
inline void SetDefaultFloatingPointMode() { SetArmMode({}); }

#else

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

// The mode a process starts in: round to nearest, nothing masked off,
// no flushing, no flags; the x87 unit at double-extended precision.
inline void SetDefaultFloatingPointMode() {
  SetMxcsr(kDefaultMxcsr);
  SetX87ControlWord(0x037F);
}

#endif

}  // namespace orvo::test

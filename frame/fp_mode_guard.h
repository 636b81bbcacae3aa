// FpModeGuard: the scope that puts the calling thread's SSE unit into
// flush-to-zero (and denormals-are-zero where the deliverable asks for it) for
// the length of a call, and puts it back on every way out, unwinding included.
#pragma once

#include <cstdint>

#include "builds/settings.h"

namespace orvo {

constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;

#if ORVO_GUARD != ORVO_GUARD_NONE

inline uint32_t ReadMxcsr() {
  uint32_t value;
  asm volatile("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

inline void WriteMxcsr(uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

#endif

#if ORVO_DAZ_PROBE

// Set once by a static initialiser while the library loads, only read after.
extern uint8_t DazSupported;

// The MXCSR_MASK word of an FXSAVE image: bit 6 says the processor honours
// denormals-are-zero. A mask of 0 comes from processors that predate the
// field, and counts as no support.
uint32_t ReadMxcsrMaskByFxsave();

// 1 when the mask reported by readMxcsrMask has bit 6 set, 0 otherwise.
uint8_t ProbeDazSupport(uint32_t (*readMxcsrMask)());

#endif

#if ORVO_GUARD == ORVO_GUARD_WHOLE_REGISTER

// Keeps the whole register and loads it back at the end, so status flags
// raised inside the scope never reach the caller.
class FpModeGuard {
 public:
  FpModeGuard() : saved_(ReadMxcsr()) {
    uint32_t mode = saved_ | kMxcsrFlushToZero;
#if ORVO_DAZ_PROBE
    if (DazSupported) mode |= kMxcsrDenormalsAreZero;
#endif
    WriteMxcsr(mode);
  }
  ~FpModeGuard() { WriteMxcsr(saved_); }
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;

 private:
  uint32_t saved_;
};

#elif ORVO_GUARD == ORVO_GUARD_TWO_BIT

// Keeps only the two mode bits and restores each one to what it was, leaving
// every other bit, status flags included, as the scope left it.
class FpModeGuard {
 public:
  FpModeGuard() {
    const uint32_t before = ReadMxcsr();
    savedFlushToZero_ = before & kMxcsrFlushToZero;
    savedDenormalsAreZero_ = before & kMxcsrDenormalsAreZero;
    WriteMxcsr(ReadMxcsr() | kMxcsrFlushToZero);
    WriteMxcsr(ReadMxcsr() | kMxcsrDenormalsAreZero);
  }
  ~FpModeGuard() {
    WriteMxcsr((ReadMxcsr() & ~kMxcsrFlushToZero) | savedFlushToZero_);
    WriteMxcsr((ReadMxcsr() & ~kMxcsrDenormalsAreZero) | savedDenormalsAreZero_);
  }
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;

 private:
  uint32_t savedFlushToZero_;
  uint32_t savedDenormalsAreZero_;
};

#else

// The x87-only deliverables never read or write MXCSR.
class FpModeGuard {
 public:
  FpModeGuard() {}
  ~FpModeGuard() {}
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;
};

#endif

}  // namespace orvo

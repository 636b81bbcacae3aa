// FpModeGuard: the scope that puts the calling thread's SSE unit (on ARM its
// floating-point unit) into flush-to-zero (and denormals-are-zero where the
// deliverable asks for it) for the length of a call, and puts it back on every
// way out: a return, a C++ exception unwinding through it, and on Windows a
// structured exception that a host catches outside the call. InCallScope runs
// a whole call in the outermost such scope.
#pragma once

#include <cstdint>
#include <type_traits>

#include "builds/config.h"
#include "builds/definition.h"

namespace orvo {

constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;

#if ORVO_GUARD != ORVO_GUARD_NONE && defined(__aarch64__)

// ARM's flush-to-zero flushes the inputs of an operation and its result
// alike, as flush-to-zero with denormals-are-zero does on x86; the control
// bits are in FPCR, the cumulative exception flags in FPSR.
constexpr uint64_t kFpcrFlushToZero = uint64_t(1) << 24;

static_assert(ORVO_GUARD == ORVO_GUARD_WHOLE_REGISTER && !ORVO_DAZ_PROBE);

// Keeps both registers and loads them back, so the caller finds its own
// control bits and flags, none raised inside the scope.
class FpMode {
 public:
  void Enter() {
    asm volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(control_), "=r"(status_) : : "memory");
    asm volatile("msr fpcr, %0" : : "r"(control_ | kFpcrFlushToZero) : "memory");
  }
  void Restore() const {
    asm volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(control_), "r"(status_) : "memory");
  }

 private:
  uint64_t control_;
  uint64_t status_;
};

#elif ORVO_GUARD != ORVO_GUARD_NONE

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

#if ORVO_GUARD == ORVO_GUARD_WHOLE_REGISTER && !defined(__aarch64__)

// Keeps the whole register and loads it back, so status flags raised inside
// the scope never reach the caller.
class FpMode {
 public:
  void Enter() {
    saved_ = ReadMxcsr();
    WriteMxcsr(saved_ | Bits());
  }
  void Restore() const { WriteMxcsr(saved_); }

  /// The bits the scope sets.
  static uint32_t Bits() {
#if ORVO_DAZ_PROBE
    if (DazSupported) return kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
#endif
    return kMxcsrFlushToZero;
  }

 private:
  uint32_t saved_;
};

#elif ORVO_GUARD == ORVO_GUARD_TWO_BIT

// Keeps only the two mode bits and restores each one to what it was, leaving
// every other bit, status flags included, as the scope left it. Each end is
// one read and one write of the register: setting or restoring the two bits
// one after the other would leave the register in the same state, but a
// read right after a write waits for the write to complete.
class FpMode {
 public:
  void Enter() {
    const uint32_t before = ReadMxcsr();
    saved_ = before & kBoth;
    WriteMxcsr(before | kBoth);
  }
  void Restore() const { WriteMxcsr((ReadMxcsr() & ~kBoth) | saved_); }

 private:
  static constexpr uint32_t kBoth = kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
  uint32_t saved_;  // the two bits as the caller had them
};

#endif

#if ORVO_GUARD == ORVO_GUARD_NONE

// The x87-only deliverables never read or write MXCSR.
class FpModeGuard {
 public:
  FpModeGuard() {}
  ~FpModeGuard() {}
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;
};

#elif defined(_WIN32) && !defined(_WIN64)

// On Windows a host catches a fault with structured exception handling, whose
// unwinding knows nothing of C++ destructors. The guard therefore also links a
// frame of its own into the thread's handler chain: it lets every exception
// pass, and restores the mode when the chain is unwound past it.
class FpModeGuard {
 public:
  FpModeGuard();
  ~FpModeGuard();
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;

  // The system's view of the registration record that heads the object.
  struct HandlerFrame {
    HandlerFrame* next;
    void* handler;
  };
  static FpModeGuard* FromFrame(void* frame) { return static_cast<FpModeGuard*>(frame); }
  void Restore() const { mode_.Restore(); }

 private:
  HandlerFrame frame_;  // first, so that the frame's address is the guard's
  FpMode mode_;
};
static_assert(std::is_standard_layout_v<FpModeGuard>);

#else

// Linux, where a host turns a fault into a C++ exception that unwinds through
// the call, and Windows x64 inside a call (see InCallScope).
class FpModeGuard {
 public:
  FpModeGuard() { mode_.Enter(); }
  ~FpModeGuard() { mode_.Restore(); }
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;

 private:
  FpMode mode_;
};

#endif

#if ORVO_GUARD != ORVO_GUARD_NONE && defined(_WIN64)

// Windows x64 unwinds through tables, not a chain of frames on the stack, and
// a host's __except runs no C++ destructor of ours: the compiler's handler
// lets every exception it did not throw itself pass untouched. The outermost
// scope is therefore a frame of its own (in fp_mode_guard.cpp) whose handler
// puts the caller's mode back as soon as an exception is raised past it,
// before the host's filter runs and before the system captures the state it
// unwinds to. It saves the whole register, sets `bits` and runs body(context).
static_assert(ORVO_GUARD == ORVO_GUARD_WHOLE_REGISTER);
extern "C" void OrvoGuardedCall(void (*body)(void*), void* context, uint32_t bits);

template <class Body>
ORVO_INLINE void InCallScope(Body& body) {
  OrvoGuardedCall([](void* b) noexcept { (*static_cast<Body*>(b))(); }, &body, FpMode::Bits());
}

#else

template <class Body>
ORVO_INLINE void InCallScope(Body& body) {
  FpModeGuard guard;
  body();
}

#endif

}  // namespace orvo

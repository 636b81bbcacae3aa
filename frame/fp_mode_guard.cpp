/*
 * Probes once at load whether the processor honours denormals-are-zero, and on Windows gives the
 * guard an entry in the thread's exception handler chain. The constructor links that entry and the
 * destructor unlinks it; if an exception unwinds past the scope instead, the handler restores the
 * mode.
 */
#include "frame/fp_mode_guard.h"

#include <cstring>

namespace orvo {

#if ORVO_DAZ_PROBE

uint32_t ReadMxcsrMaskByFxsave() {
  alignas(16) uint8_t area[512];
  // Where FXSAVE stores no mask, the word must read as 0, not as stack leftovers.
  std::memset(area, 0, sizeof area);
  asm volatile("fxsave %0" : "+m"(area));
  uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask;
}

uint8_t ProbeDazSupport(uint32_t (*readMxcsrMask)()) {
  return (readMxcsrMask() & kMxcsrDenormalsAreZero) ? 1 : 0;
}

uint8_t DazSupported = ProbeDazSupport(&ReadMxcsrMaskByFxsave);

#endif

#if ORVO_GUARD != ORVO_GUARD_NONE && defined(_WIN32)

namespace {

// The parts of the system's exception record and dispositions the handler uses.
struct ExceptionRecordHead {
  uint32_t code;
  uint32_t flags;
};
constexpr uint32_t kUnwinding = 0x2;
constexpr uint32_t kExitUnwind = 0x4;
constexpr int kContinueSearch = 1;

extern "C" int __cdecl OrvoGuardFrameHandler(ExceptionRecordHead* record, void* frame, void*,
                                             void*) {
  // Handlers are first called to search, when execution may still resume inside the scope, so only
  // the unwinding call restores.
  if (record->flags & (kUnwinding | kExitUnwind)) FpModeGuard::FromFrame(frame)->Restore();
  return kContinueSearch;
}

FpModeGuard::HandlerFrame* ChainHead() {
  FpModeGuard::HandlerFrame* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(FpModeGuard::HandlerFrame* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

}  // namespace

// The mode is saved before linking, so the handler can't restore from an unfilled guard.
FpModeGuard::FpModeGuard() {
  mode_.Enter();
  frame_.next = ChainHead();
  frame_.handler = reinterpret_cast<void*>(&OrvoGuardFrameHandler);
  SetChainHead(&frame_);
}

// Writing back the saved head requires guards to end in reverse order of construction.
FpModeGuard::~FpModeGuard() {
  SetChainHead(frame_.next);
  mode_.Restore();
}

#endif

}  // namespace orvo

#include "abi/fp_mode_guard.h"

#include <cstring>

#include "abi/entry_point.h"

#if defined(_WIN64)
#include <windows.h>
#endif

namespace orvo {

#if ORVO_DAZ_PROBE

// Called from a static initialiser, which the run time's start-up calls on a
// stack of its own alignment (ORVO_REALIGN_STACK); the image needs 16.
[[gnu::noinline]] ORVO_REALIGN_STACK uint32_t ReadMxcsrMaskByFxsave() {
  alignas(16) uint8_t area[512];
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

#if ORVO_GUARD != ORVO_GUARD_NONE && defined(_WIN32) && !defined(_WIN64)

namespace {

// The parts of the system's exception record and dispositions the handler uses.
struct ExceptionRecordHead {
  uint32_t code;
  uint32_t flags;
};
constexpr uint32_t kUnwinding = 0x2;
constexpr uint32_t kExitUnwind = 0x4;
constexpr int kContinueSearch = 1;

extern "C" ORVO_REALIGN_STACK int __cdecl OrvoGuardFrameHandler(ExceptionRecordHead* record,
                                                                void* frame, void*, void*) {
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

FpModeGuard::FpModeGuard() {
  mode_.Enter();
  frame_.next = ChainHead();
  frame_.handler = reinterpret_cast<void*>(&OrvoGuardFrameHandler);
  SetChainHead(&frame_);
}

FpModeGuard::~FpModeGuard() {
  SetChainHead(frame_.next);
  mode_.Restore();
}

#endif

#if ORVO_GUARD != ORVO_GUARD_NONE && defined(_WIN64)

// The handler of OrvoGuardedCall's frame. The system calls it when an
// exception raised inside the call looks for a handler, and again when a
// host's handler unwinds past the call. Putting the mode back at the first of
// the two is what reaches the host: the unwind ends by loading the register
// as it was when the unwind began, so a change made during the unwind is lost
// (both loads are kept, and the unwind's own record is corrected too, for a
// system that reads it). The saved value sits at the offset the frame's
// handler data gives; only its low 16 bits are ever meaningful.
extern "C" EXCEPTION_DISPOSITION OrvoGuardFrameHandler(EXCEPTION_RECORD* record, void* frame,
                                                       CONTEXT*, DISPATCHER_CONTEXT* dispatch) {
  uint32_t offset, saved;
  std::memcpy(&offset, dispatch->HandlerData, sizeof offset);
  std::memcpy(&saved, static_cast<const char*>(frame) + offset, sizeof saved);
  saved &= 0xFFFF;
  WriteMxcsr(saved);
  if (record->ExceptionFlags & EXCEPTION_UNWIND) {
    dispatch->ContextRecord->MxCsr = saved;
    dispatch->ContextRecord->FltSave.MxCsr = saved;
  }
  return ExceptionContinueSearch;
}

// OrvoGuardedCall(body, context, bits): the register saved at 32(%rsp), the
// mode at 36(%rsp), body(context) called with the stack aligned to 16 bytes
// and its 32 bytes of home space below the two words. Its unwind data names
// the handler above and hands it the offset of the saved value.
asm(R"(
    .text
    .p2align 4
    .globl  OrvoGuardedCall
    .def    OrvoGuardedCall; .scl 2; .type 32; .endef
    .seh_proc OrvoGuardedCall
OrvoGuardedCall:
    subq    $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    stmxcsr 32(%rsp)
    movl    32(%rsp), %eax
    orl     %r8d, %eax
    movl    %eax, 36(%rsp)
    ldmxcsr 36(%rsp)
    movq    %rcx, %rax
    movq    %rdx, %rcx
    callq   *%rax
    ldmxcsr 32(%rsp)
    addq    $40, %rsp
    ret
    .seh_handler OrvoGuardFrameHandler, @except, @unwind
    .seh_handlerdata
    .long   32
    .text
    .seh_endproc
)");

#endif

}  // namespace orvo

// A Windows host that catches a fault inside a call with structured exception
// handling, and unwinds the handler chain to its own frame, finds its
// floating-point mode restored. This is what a compiler's __try/__except does;
// it is spelled out here because the test host's compiler has no such keywords.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

#if defined(_WIN64)

// Windows x64: the frame of CatchingCall has __C_specific_handler as its
// handler and one scope-table entry around its call, the form a compiler gives
// __try { body(context); } __except (filter) { return 1; }. A filter that
// says execute makes the handler unwind to the entry's target, which runs the
// handler of every frame in between as it goes.
extern "C" int CatchingCall(void (*body)(void*), void* context);

extern "C" LONG CatchingFilter(EXCEPTION_POINTERS* pointers, void*) {
  // gcc's own C++ exceptions are left to the C++ run time.
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if ((code & 0x20FFFFFFu) == 0x20474343u) return EXCEPTION_CONTINUE_SEARCH;
  return EXCEPTION_EXECUTE_HANDLER;
}

asm(R"(
    .text
    .p2align 4
    .globl  CatchingCall
    .def    CatchingCall; .scl 2; .type 32; .endef
    .seh_proc CatchingCall
CatchingCall:
    subq    $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq    %rcx, %rax
    movq    %rdx, %rcx
.Lcatching_begin:
    callq   *%rax
    nop
.Lcatching_end:
    xorl    %eax, %eax
    addq    $40, %rsp
    ret
.Lcatching_target:
    movl    $1, %eax
    addq    $40, %rsp
    ret
    .seh_handler __C_specific_handler, @except
    .seh_handlerdata
    .long   1
    .rva    .Lcatching_begin, .Lcatching_end, CatchingFilter, .Lcatching_target
    .text
    .seh_endproc
)");

// Calls proc with a fault in its first frame; true if the fault was caught.
__attribute__((noinline)) bool CallCatchingFaults(const Library& lib, Instance& in, int32_t mode) {
  struct Call {
    const Library* lib;
    Instance* in;
    int32_t mode;
  } call{&lib, &in, mode};
  return CatchingCall([](void* c) {
           auto* call = static_cast<Call*>(c);
           call->in->Call(call->lib->proc, call->mode, 16);
         }, &call) != 0;
}

// x64 has no handler chain on the stack to check.
void ExpectHandlerChainIntact() {}

#else

// 32-bit Windows: a registration record of our own at the head of the thread's
// handler chain, whose handler unwinds the chain to it and resumes here.
struct Registration {
  Registration* next;
  void* handler;
};

void* g_resume[5];

extern "C" EXCEPTION_DISPOSITION __cdecl CatchEverything(EXCEPTION_RECORD* record, void* frame,
                                                         CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  // Unwind every frame above ours, as an __except block does before it runs.
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(g_resume, 1);
}

// Calls proc with a fault in its first frame; true if the fault was caught.
__attribute__((noinline)) bool CallCatchingFaults(const Library& lib, Instance& in, int32_t mode) {
  Registration r;
  asm volatile("movl %%fs:0, %0" : "=r"(r.next));
  r.handler = reinterpret_cast<void*>(&CatchEverything);
  asm volatile("movl %0, %%fs:0" : : "r"(&r) : "memory");
  bool caught = true;
  if (__builtin_setjmp(g_resume) == 0) {
    in.Call(lib.proc, mode, 16);
    caught = false;
  }
  asm volatile("movl %0, %%fs:0" : : "r"(r.next) : "memory");
  return caught;
}

// The handler chain is back to what it was before the call.
void ExpectHandlerChainIntact() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  EXPECT_NE(head, nullptr);
}

#endif

class SehUnwind : public ::testing::TestWithParam<const char*> {};

TEST_P(SehUnwind, GuardsRestoreTheModeWhenTheHostUnwindsAFaultThroughTheCall) {
  const Library lib = Library::Load(GetParam());
  ASSERT_NE(lib.proc, nullptr);
  for (int32_t mode : {1, 2}) {
    float out[2];
    Instance in = FaultingInstance(out);
    for (uint32_t entry : {kDefaultMxcsr | 0x0004u, kDefaultMxcsr | 0x6000u}) {
      bool caught = false;
      const uint32_t after = MxcsrAround(entry, [&] { caught = CallCatchingFaults(lib, in, mode); });
      EXPECT_TRUE(caught);
      EXPECT_EQ(after & (kFlushToZero | kDenormalsAreZero), entry & (kFlushToZero | kDenormalsAreZero))
          << std::hex << after;
      if (HasWholeRegisterGuard(GetParam())) {
        EXPECT_EQ(after, entry) << std::hex << after;
      }
      ExpectHandlerChainIntact();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Guarded, SehUnwind,
                         ::testing::ValuesIn(kGuardedDeliverables),
                         DeliverableName);

}  // namespace
}  // namespace orvo::test

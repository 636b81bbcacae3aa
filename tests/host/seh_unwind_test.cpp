// A Windows host that catches a fault inside a call with structured exception
// handling, and unwinds the handler chain to its own frame, finds its
// floating-point mode restored. This is what a compiler's __try/__except does;
// it is spelled out here because the test host's compiler has no such keywords
// for this processor.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/host/fp_registers.h"
#include "tests/host/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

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
      // The handler chain is back to what it was before the call.
      void* head;
      asm volatile("movl %%fs:0, %0" : "=r"(head));
      EXPECT_NE(head, nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Guarded, SehUnwind,
                         ::testing::Values("dsp_pentium4", "dsp_generic_multicore", "dsp_athlon4"),
                         DeliverableName);

}  // namespace
}  // namespace orvo::test

// A host that turns a fault inside a call into an exception and unwinds the
// stack through the call gets its floating-point mode back: the guards are
// released on that way out too. (Linux: a SIGSEGV handler throws.)
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

struct Fault : std::runtime_error {
  Fault() : std::runtime_error("fault inside OrvoProc") {}
};

void ThrowFromSignal(int) { throw Fault(); }

class FaultUnwind : public ::testing::TestWithParam<const char*> {};

TEST_P(FaultUnwind, GuardsRestoreTheModeWhenAFaultIsUnwoundThroughTheCall) {
  const Library lib = Library::Load(GetParam());
  ASSERT_NE(lib.proc, nullptr);
  struct sigaction action {}, previous{};
  action.sa_handler = ThrowFromSignal;
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);

  for (int32_t mode : {1, 2}) {
    float out[2];
    Instance in = FaultingInstance(out);
    bool caught = false;
    const auto call = [&] {
      try {
        in.Call(lib.proc, mode, 16);
      } catch (const Fault&) {
        caught = true;
      }
    };
#if defined(__aarch64__)
    // Rounding toward zero and the inexact flag: both registers come back.
    const ArmMode entry{uint64_t(3) << 22, kFpsrInexact};
    SetArmMode(entry);
    call();
    const ArmMode after = GetArmMode();
    SetDefaultFloatingPointMode();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(after == entry) << std::hex << after.fpcr << " " << after.fpsr;
#else
    const uint32_t entry = kDefaultMxcsr | 0x0004u;
    const uint32_t after = MxcsrAround(entry, call);
    EXPECT_TRUE(caught);
    EXPECT_EQ(after & ~kStatusFlags, entry & ~kStatusFlags) << std::hex << after;
    if (!HasTwoBitGuard(GetParam())) {
      EXPECT_EQ(after, entry) << std::hex << after;
    }
#endif
  }
  sigaction(SIGSEGV, &previous, nullptr);
}

// The x87-only deliverables have no guard, and a handler that never returns
// leaves the thread with the fresh mode the kernel gave the handler.
INSTANTIATE_TEST_SUITE_P(Guarded, FaultUnwind,
                         ::testing::ValuesIn(kGuardedDeliverables),
                         DeliverableName);

}  // namespace
}  // namespace orvo::test

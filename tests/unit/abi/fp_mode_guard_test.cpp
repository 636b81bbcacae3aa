// The guard of one deliverable, seen from inside its scope. Compiled once per
// guarded deliverable with that deliverable's settings.
#include <gtest/gtest.h>

#include <stdexcept>

#include "abi/fp_mode_guard.h"
#include "tests/fixtures/fp_registers.h"

namespace orvo {
namespace {

#if defined(__aarch64__)

using test::ArmMode;
using test::GetArmMode;
using test::kFpcrFlushToZero;
using test::SetArmMode;

constexpr uint64_t kDefaultNan = uint64_t(1) << 25;
constexpr uint64_t kRoundTowardZero = uint64_t(3) << 22;
constexpr uint64_t kAllCumulativeFlags = 0x9F;

// Runs f in the mode given, and gives back the mode as f left it.
template <class F>
ArmMode ModeAround(ArmMode entry, F&& f) {
  SetArmMode(entry);
  f();
  const ArmMode after = GetArmMode();
  test::SetDefaultFloatingPointMode();
  return after;
}

TEST(FpModeGuard, SetsFlushToZeroAndNothingElse) {
  for (uint64_t entry : {uint64_t(0), kDefaultNan | kRoundTowardZero, kFpcrFlushToZero}) {
    uint64_t inside = 0;
    ModeAround({entry, 0}, [&] {
      FpModeGuard guard;
      inside = GetArmMode().fpcr;
    });
    EXPECT_EQ(inside, entry | kFpcrFlushToZero) << std::hex << entry;
  }
}

// A flag raised inside the scope never reaches the caller, and one the
// caller had raised is still raised.
TEST(FpModeGuard, GivesBackBothRegistersFlagsIncluded) {
  for (uint64_t flags : {uint64_t(0), kAllCumulativeFlags}) {
    volatile double tiny = 1e-300;
    const ArmMode after = ModeAround({kDefaultNan, flags}, [&] {
      FpModeGuard guard;
      tiny = tiny * tiny;  // underflow and inexact inside
    });
    EXPECT_EQ(after.fpcr, kDefaultNan);
    EXPECT_EQ(after.fpsr, flags) << std::hex << after.fpsr;
  }
}

TEST(FpModeGuard, RestoresWhenItsScopeIsLeftByAnException) {
  const ArmMode entry{kRoundTowardZero, test::kFpsrInexact};
  const ArmMode after = ModeAround(entry, [&] {
    try {
      FpModeGuard guard;
      throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
  });
  EXPECT_TRUE(after == entry) << std::hex << after.fpcr << " " << after.fpsr;
}

#else

using test::GetMxcsr;
using test::kDefaultMxcsr;
using test::kDenormalsAreZero;
using test::kFlushToZero;
using test::kStatusFlags;
using test::MxcsrAround;
using test::SetMxcsr;

// The mode bits the guard sets on creation in this deliverable.
uint32_t BitsSet() {
#if ORVO_DAZ_PROBE
  return kFlushToZero | (DazSupported ? kDenormalsAreZero : 0);
#elif ORVO_GUARD == ORVO_GUARD_TWO_BIT
  return kFlushToZero | kDenormalsAreZero;
#else
  return kFlushToZero;
#endif
}

TEST(FpModeGuard, SetsItsBitsAndNoOther) {
  for (uint32_t entry : {kDefaultMxcsr, kDefaultMxcsr | kStatusFlags, kDefaultMxcsr | 0x6000u,
                         kDefaultMxcsr | kFlushToZero | kDenormalsAreZero}) {
    uint32_t inside = 0;
    MxcsrAround(entry, [&] {
      FpModeGuard guard;
      inside = GetMxcsr();
    });
    EXPECT_EQ(inside, entry | BitsSet()) << std::hex << entry;
  }
}

TEST(FpModeGuard, InnerGuardRestoresWhatTheOuterOneSet) {
  uint32_t afterInner = 0, outerMode = 0;
  const uint32_t after = MxcsrAround(kDefaultMxcsr, [&] {
    FpModeGuard outer;
    outerMode = GetMxcsr();
    {
      FpModeGuard inner;
    }
    afterInner = GetMxcsr();
  });
  EXPECT_EQ(afterInner, outerMode);
  EXPECT_EQ(after, kDefaultMxcsr);
}

TEST(FpModeGuard, RestoresWhenItsScopeIsLeftByAnException) {
  for (uint32_t entry : {kDefaultMxcsr, kDefaultMxcsr | 0x2000u | 0x05u}) {
    const uint32_t after = MxcsrAround(entry, [&] {
      try {
        FpModeGuard guard;
        throw std::runtime_error("unwind");
      } catch (const std::runtime_error&) {
      }
    });
    EXPECT_EQ(after, entry) << std::hex << entry;
  }
}

#if ORVO_GUARD == ORVO_GUARD_WHOLE_REGISTER
TEST(FpModeGuard, WholeRegisterGuardDiscardsFlagsRaisedInside) {
  const uint32_t after = MxcsrAround(kDefaultMxcsr, [&] {
    FpModeGuard guard;
    SetMxcsr(GetMxcsr() | kStatusFlags);
  });
  EXPECT_EQ(after, kDefaultMxcsr);
}
#endif

#if ORVO_GUARD == ORVO_GUARD_TWO_BIT
TEST(FpModeGuard, TwoBitGuardKeepsFlagsAndOtherBitsAsTheScopeLeftThem) {
  const uint32_t after = MxcsrAround(kDefaultMxcsr, [&] {
    FpModeGuard guard;
    SetMxcsr(GetMxcsr() | 0x0011u | 0x4000u);  // two flags and a rounding mode
  });
  EXPECT_EQ(after, kDefaultMxcsr | 0x0011u | 0x4000u);
}
#endif

#if ORVO_DAZ_PROBE
uint32_t MaskWithDaz() { return 0xFFFF; }
uint32_t MaskWithoutDaz() { return 0xFFBF; }
uint32_t MaskOfOldProcessors() { return 0; }

TEST(DazSupported, FollowsBitSixOfTheMxcsrMask) {
  EXPECT_EQ(ProbeDazSupport(&MaskWithDaz), 1);
  EXPECT_EQ(ProbeDazSupport(&MaskWithoutDaz), 0);
  EXPECT_EQ(ProbeDazSupport(&MaskOfOldProcessors), 0);
}

TEST(DazSupported, WithoutSupportTheGuardSetsOnlyFlushToZero) {
  const uint8_t loaded = DazSupported;
  for (auto probe : {&MaskWithoutDaz, &MaskOfOldProcessors, &MaskWithDaz}) {
    DazSupported = ProbeDazSupport(probe);
    uint32_t inside = 0;
    MxcsrAround(kDefaultMxcsr, [&] {
      FpModeGuard guard;
      inside = GetMxcsr();
    });
    EXPECT_EQ(inside, kDefaultMxcsr | kFlushToZero | (probe == &MaskWithDaz ? kDenormalsAreZero : 0));
  }
  DazSupported = loaded;
}

// The flag must already hold this processor's answer when the first call can
// be made, so the static initialiser has to have run at load.
TEST(DazSupported, HoldsThisProcessorsAnswerFromLoadOn) {
  alignas(16) unsigned char area[512] = {};
  asm volatile("fxsave %0" : "+m"(area));
  const unsigned mask = area[28] | (area[29] << 8) | (area[30] << 16) | (unsigned(area[31]) << 24);
  EXPECT_EQ(DazSupported, (mask & 0x40) ? 1 : 0);
}
#endif

#endif

}  // namespace
}  // namespace orvo

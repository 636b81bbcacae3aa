// The knobs of builds/config.h shape the code, never a value: a suite named
// after each holds its two ways to each other under one deliverable's
// settings. Lanes: stereo in the two lanes of a register against two scalar
// channels (SSE2 builds; each stage's own lanes are tested in its room).
// Inline, InlineBesideCalls, LoopOfALagSet, LoopEndsApart: the channel
// routines compiled with that knob turned the other way (knob_turned.cpp)
// against the routines as built, byte for byte, in calls of every kind the
// schedule tells apart. kPrepareTables picks the prepared lookup tables,
// which PrepareTables (tests/unit/primitives/) holds to the tables in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "abi/fp_mode_guard.h"
#include "frame/channel_routines.h"
#include "tests/unit/frame/knob_turned.h"
#include "tests/unit/frame/world.h"

namespace orvo::frame_test {
namespace {

#if ORVO_LANES
// Each lane does what one scalar channel does, whichever stages run.
TEST(Lanes, StereoIsTwoScalarChannels) {
  FpModeGuard guard;
  Random r(13);
  const Arrangement apart = Arrangements()[0];
  for (int trial = 0; trial < 40; ++trial) {
    auto lanes = std::make_unique<World>();
    Fill(*lanes, r, RandomSwitches(r, trial % 3 == 0));
    apart.place(*lanes);
    auto scalar = CopyOf(*lanes, apart);
    for (int32_t frames : {int32_t(1 + r.Below(400)), int32_t(r.Below(3)), int32_t(257)}) {
      Process<LanePairLayout>(*lanes, frames, FrameOrder::kFastestExact);
      Process<ScalarPairLayout>(*scalar, frames, FrameOrder::kFastestExact);
    }
    EXPECT_EQ(FirstDifference(*lanes, *scalar), "") << "trial " << trial;
  }
}
#endif

void Call(ChannelRoutine routine, World& w, int32_t frames) {
  const ResourceBlock r = w.resources();
  routine(w.in, w.out, frames, &w.params(), &w.state(), &r, 0);
}

// Mono and stereo calls with their stages switched at random, in every
// buffer arrangement but those that split an output sample between two input
// samples, short, held and long (around kHoldReadsFrom and
// kCascadeFliesFrom), a few calls in a row on one instance. Of two NaN
// operands, SSE2 passes on the first, so the two ways may write NaNs of other
// payloads (FirstDifference takes any NaN for a NaN); split, a payload's bits
// become part of a later frame's input value. The frame-order tests run those
// arrangements, with one build of the loop.
void ExpectTheBitsAsBuilt(const TurnedRoutines& turned, uint64_t seed) {
  FpModeGuard guard;
  Random r(seed);
  const std::vector<Arrangement> arrangements = Arrangements();
  for (int channels = 1; channels <= 2; ++channels) {
    SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
    const ChannelRoutine asBuilt = channels == 1 ? ProcessMono : ProcessStereo;
    const ChannelRoutine other = channels == 1 ? turned.mono : turned.stereo;
    for (int trial = 0; trial < 60; ++trial) {
      const Arrangement& a = arrangements[r.Below(uint32_t(arrangements.size()))];
      if ((a.stereoOnly && channels == 1) || a.splitsSamples) continue;
      auto built = std::make_unique<World>();
      Fill(*built, r, RandomSwitches(r, trial % 4 == 3));
      a.place(*built);
      auto turnedWorld = CopyOf(*built, a);
      for (int call = 0; call < 3; ++call) {
        const uint32_t range = r.Below(3);
        const int32_t frames = range == 0   ? int32_t(1 + r.Below(kHoldReadsFrom - 1))
                               : range == 1 ? int32_t(kHoldReadsFrom + r.Below(56))
                                            : int32_t(kCascadeFliesFrom + r.Below(200));
        Call(asBuilt, *built, frames);
        Call(other, *turnedWorld, frames);
      }
      EXPECT_EQ(FirstDifference(*built, *turnedWorld), "") << "trial " << trial << ", " << a.name;
    }
  }
}

TEST(Inline, TurnedGivesTheBitsAsBuilt) { ExpectTheBitsAsBuilt(kTurnedInline, 61); }
TEST(InlineBesideCalls, TurnedGivesTheBitsAsBuilt) {
  ExpectTheBitsAsBuilt(kTurnedInlineBesideCalls, 62);
}
TEST(LoopOfALagSet, TurnedGivesTheBitsAsBuilt) { ExpectTheBitsAsBuilt(kTurnedLoopOfALagSet, 63); }
TEST(LoopEndsApart, TurnedGivesTheBitsAsBuilt) { ExpectTheBitsAsBuilt(kTurnedLoopEndsApart, 64); }

}  // namespace
}  // namespace orvo::frame_test

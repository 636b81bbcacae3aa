// The frame loop under one deliverable's settings, against its own
// definition: every row of the schedule (frame/schedule.h), each lag set and
// way of reading the blocks it gives a kind of call, must give, byte for
// byte, what the frames one at a time give; where the buffers or blocks make
// the two differ, the loop must run the frames one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "abi/fp_mode_guard.h"
#include "frame/frame_loop.h"
#include "tests/unit/frame/world.h"

namespace orvo::frame_test {
namespace {

// The block with its frames overlapped as the schedule overlaps a call's
// whose buffers allow it, whatever the buffers say (and with what the frames
// read held where the block is long enough).
template <class Layout>
void ProcessOverlapped(World& w, int32_t frames) {
  const ResourceBlock r = w.resources();
  Call<Layout> call(w.in, w.out, frames, w.params(), &w.state(), r);
  Layout::Load(call.memory, r.filterStore);
  CallAliasing apart;
  apart.overlapKeepsResults = true;
  RunRow(call, ScheduledRow(KindOf<Layout>(w.params(), frames, apart, FrameOrder::kFastestExact)),
         frames, false);
  Layout::Store(r.filterStore, call.memory);
}

template <class Layout>
void CheckArrangements(uint64_t seed) {
  FpModeGuard guard;
  Random r(seed);
  for (const Arrangement& a : Arrangements()) {
    if (a.stereoOnly && Layout::kChannels == 1) continue;
    SCOPED_TRACE(a.name);
    bool differed = false;
    for (int trial = 0; trial < 12; ++trial) {
      const bool feedback = trial % 4 == 3;
      auto base = std::make_unique<World>();
      Fill(*base, r, RandomSwitches(r, feedback));
      a.place(*base);
      // Two frames, a block just long enough to hold what it reads, or enough
      // frames for every arrangement's buffers to meet.
      const int32_t frames = trial % 3 == 0   ? 2
                             : trial % 6 == 1 ? int32_t(kHoldReadsFrom + r.Below(24))
                                              : int32_t(32 + r.Below(300));
      if (frames >= 32) {
        EXPECT_EQ(AliasingOf(ExtentsOf(*base, Layout::kChannels, frames)).overlapKeepsResults,
                  a.overlaps);
      }

      auto chosen = CopyOf(*base, a), oneByOne = CopyOf(*base, a);
      Process<Layout>(*chosen, frames, FrameOrder::kFastestExact);
      Process<Layout>(*oneByOne, frames, FrameOrder::kAsDefined);
      EXPECT_EQ(FirstDifference(*chosen, *oneByOne), "") << "trial " << trial;

      if (a.overlapWouldDiffer) {
        auto forced = CopyOf(*base, a);
        ProcessOverlapped<Layout>(*forced, frames);
        differed = differed || FirstDifference(*forced, *oneByOne) != "";
      }
    }
    // The arrangement matters: overlapping its frames would have changed the
    // result, so the loop is right to run them one at a time.
    if (a.overlapWouldDiffer) {
      EXPECT_TRUE(differed);
    }
  }
}

// A block of the kind of call that row `row` of the schedule is for: its
// stages switched as the row's conditions say (either way at random where
// the row does not care), and buffers and a length drawn until the call is
// of that kind; no frames where no draw gives the row.
struct Block {
  int32_t frames = 0;
  Arrangement arrangement;
};

template <class Layout>
Block BlockForRow(size_t row, World& w, Random& r) {
  const ScheduleRow& want = kSchedule[row];
  const auto pick = [&](When when) { return when == When::kEither ? r.Coin() : when == When::kIs; };
  const std::vector<Arrangement> arrangements = Arrangements();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Switches on{pick(want.feedback), false, false, pick(want.saturation)};
    if (pick(want.bands)) {
      const uint32_t which = r.Below(3);  // A, B or both
      on.bandA = which != 1;
      on.bandB = which != 0;
    }
    const Arrangement& a = arrangements[r.Below(uint32_t(arrangements.size()))];
    if (a.stereoOnly && Layout::kChannels == 1) continue;
    // Around both thresholds, and a single frame.
    const uint32_t range = r.Below(4);
    const int32_t frames =
        range == 0   ? int32_t(1 + r.Below(kHoldReadsFrom - 1))
        : range == 1 ? int32_t(kHoldReadsFrom + r.Below(kCascadeFliesFrom - kHoldReadsFrom))
                     : int32_t(kCascadeFliesFrom + r.Below(240));
    Fill(w, r, on);
    a.place(w);
    const CallKind kind = KindOf<Layout>(w.params(), frames,
                                         AliasingOf(ExtentsOf(w, Layout::kChannels, frames)),
                                         FrameOrder::kFastestExact);
    if (ScheduledRow(kind) == row) return {frames, a};
  }
  return {};
}

// Every row of the schedule that the layout runs, in blocks of the kind of
// call it is for, against the frames one at a time: a lag set added to the
// schedule is tested here as it stands. A row that no call reaches is a
// fault of the schedule too.
template <class Layout>
void CheckScheduleRows(uint64_t seed) {
  FpModeGuard guard;
  Random r(seed);
  constexpr bool kOneChannelWithLanes = ORVO_LANES && std::is_same_v<Layout, MonoLayout>;
  for (size_t row = 0; row < kScheduleRows; ++row) {
    SCOPED_TRACE(kSchedule[row].why);
    if (!kSchedule[row].lags.Runnable(kOneChannelWithLanes)) continue;
    for (int trial = 0; trial < 4; ++trial) {
      auto base = std::make_unique<World>();
      const Block block = BlockForRow<Layout>(row, *base, r);
      const int32_t frames = block.frames;
      ASSERT_GT(frames, 0) << "no call takes this row";
      const size_t definition =
          ScheduledRow(KindOf<Layout>(base->params(), frames,
                                      AliasingOf(ExtentsOf(*base, Layout::kChannels, frames)),
                                      FrameOrder::kAsDefined));
      ASSERT_FALSE(kSchedule[definition].lags.Overlaps());
      ASSERT_FALSE(kSchedule[definition].ReadsHeld());
      if (row == definition) continue;  // the frames one at a time themselves
      auto chosen = CopyOf(*base, block.arrangement), oneByOne = CopyOf(*base, block.arrangement);
      Process<Layout>(*chosen, frames, FrameOrder::kFastestExact);
      Process<Layout>(*oneByOne, frames, FrameOrder::kAsDefined);
      EXPECT_EQ(FirstDifference(*chosen, *oneByOne), "") << "trial " << trial << ", " << frames
                                                         << " frames";
    }
  }
}

TEST(FrameOrder, EveryScheduledRowRunsAsFramesOneAtATime) {
  CheckScheduleRows<MonoLayout>(21);
#if ORVO_LANES
  CheckScheduleRows<LanePairLayout>(22);
#else
  CheckScheduleRows<ScalarPairLayout>(22);
#endif
}

TEST(FrameOrder, MonoOverlapsExactlyWhereTheResultCannotDiffer) {
  CheckArrangements<MonoLayout>(11);
}

TEST(FrameOrder, StereoOverlapsExactlyWhereTheResultCannotDiffer) {
#if ORVO_LANES
  CheckArrangements<LanePairLayout>(12);
#else
  CheckArrangements<ScalarPairLayout>(12);
#endif
}

// A buffer whose samples would run past either end of the address space has
// no place apart from anything: the call must not overlap its frames. The
// addresses are only compared, never read.
TEST(FrameOrder, BuffersRunningPastTheAddressSpaceOverlapEverything) {
  const auto address = [](uintptr_t a) { return reinterpret_cast<float*>(a); };
  const auto block = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
  // The blocks, far apart, and an input and an output apart from them.
  const uintptr_t kState = 0x100000, kParams = 0x200000, kCurves = 0x300000,
                  kTiming = 0x400000, kIn = 0x500000, kOut = 0x600000;
  struct Case {
    const char* name;
    float* in;
    int32_t inStride;
    float* out;
    int32_t outStride;
    int32_t frames;
    bool keeps, reachesState;
  };
  const Case cases[] = {
      {"apart", address(kIn), 1, address(kOut), 1, 64, true, false},
      {"apart, backwards", address(kIn + 256), -1, address(kOut + 256), -1, 64, true, false},
      {"input past the top", address(UINTPTR_MAX - 15), 1, address(kOut), 1, 8, false, false},
      {"output past the top", address(kIn), 1, address(UINTPTR_MAX - 15), 1, 8, false, true},
      {"input back past 0", address(8), -1, address(kOut), 1, 4, false, false},
      {"output back past 0", address(kIn), 1, address(8), -1, 4, false, true},
      // 2^31 - 1 floats a frame: past the top of a 32-bit space from the
      // third frame on, and over every block of a 64-bit one.
      {"input with the widest stride", address(0x1000), INT32_MAX, address(kOut), 1, 3, false,
       false},
      {"input with the widest stride backwards", address(0x1000), INT32_MIN, address(kOut), 1, 3,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BufferDescriptor in[1] = {{c.in, c.inStride, {}}};
    const BufferDescriptor out[1] = {{c.out, c.outStride, {}}};
    const CallAliasing a = AliasingOf(
        {in, out, 1, c.frames, static_cast<const ParameterBlock*>(block(kParams)),
         static_cast<const InstanceState*>(block(kState)), address(kCurves), address(kTiming)});
    EXPECT_EQ(a.overlapKeepsResults, c.keeps);
    EXPECT_EQ(a.outputReachesState, c.reachesState);
    EXPECT_EQ(a.readBlocksMayChange, c.reachesState);
  }
}

}  // namespace
}  // namespace orvo::frame_test

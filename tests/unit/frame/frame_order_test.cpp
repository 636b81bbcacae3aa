// The frame loop under one deliverable's settings, against its own
// definition: every row of the schedule (frame/schedule.h), each lag set and
// way of reading the blocks it gives a kind of call, must give, byte for
// byte, what the frames one at a time give; where the buffers or blocks make
// the two differ, the loop must run the frames one at a time. And (SSE2
// builds) both channels of linked stereo in the two lanes of a register must
// give what two scalar channels give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "abi/fp_mode_guard.h"
#include "frame/frame_loop.h"
#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"

namespace orvo {
namespace {

using test::Random;

// Every block of one instance and its samples in one arena, so that a buffer
// can be placed anywhere, inside a block included.
struct World {
  static constexpr size_t kState = 0, kParams = 160, kCurves = 640, kTiming = 1088, kStore = 1280,
                          kSamples = 1664, kSampleCount = 4096;
  alignas(16) uint8_t bytes[kSamples + 4 * kSampleCount];
  BufferDescriptor in[2]{}, out[2]{};

  InstanceState& state() { return *reinterpret_cast<InstanceState*>(bytes + kState); }
  ParameterBlock& params() { return *reinterpret_cast<ParameterBlock*>(bytes + kParams); }
  float* curves() { return reinterpret_cast<float*>(bytes + kCurves); }
  float* timing() { return reinterpret_cast<float*>(bytes + kTiming); }
  double* store() { return reinterpret_cast<double*>(bytes + kStore); }
  float* samples() { return reinterpret_cast<float*>(bytes + kSamples); }
  float* at(size_t offset) { return reinterpret_cast<float*>(bytes + offset); }
  ResourceBlock resources() {
    ResourceBlock r{};
    r.filterStore = store();
    r.levelCurves = curves();
    r.timingTables = timing();
    return r;
  }
};
static_assert(World::kParams >= sizeof(InstanceState) &&
              World::kCurves >= World::kParams + sizeof(ParameterBlock) &&
              World::kTiming >= World::kCurves + sizeof(LevelCurveTables) &&
              World::kStore >= World::kTiming + sizeof(TimingTables) &&
              World::kSamples >= World::kStore + 2 * slot::kPerChannel * sizeof(double));

// Which stages a block runs.
struct Switches {
  bool feedback, bandA, bandB, saturation;
};

Switches RandomSwitches(Random& r, bool feedback) {
  return {feedback, r.Coin(), r.Coin(), r.Coin()};
}

// The musical preset, nudged at random, with programme in the samples.
void Fill(World& w, Random& r, const Switches& on) {
  test::Instance in;
  test::MusicalPreset(in);
  float* p = reinterpret_cast<float*>(&in.params);
  for (size_t k = 1; k < sizeof(ParameterBlock) / 4; ++k) {
    if (std::isfinite(p[k]) && r.Below(3) == 0) p[k] *= float(r.Uniform(0.97, 1.03));
  }
  in.params.feedbackDetect = on.feedback;
  in.params.blendMode = on.feedback ? int32_t(r.Below(3)) : 0;
  in.params.bandCompA.enable = on.bandA;
  in.params.bandCompB.enable = on.bandB;
  in.params.bandCompA.thresholdDb = in.params.bandCompB.thresholdDb = float(r.Uniform(-40, 0));
  in.params.saturationEnable = on.saturation;
  in.params.bypass = r.Below(8) == 0;
  in.state.noiseSeed = int32_t(r.Next());
  std::memset(w.bytes, 0, sizeof w.bytes);
  w.state() = in.state;
  w.params() = in.params;
  std::memcpy(w.curves(), &in.curves, sizeof in.curves);
  std::memcpy(w.timing(), &in.timing, sizeof in.timing);
  for (int k = 0; k < 2 * slot::kPerChannel; ++k) w.store()[k] = r.Uniform(-1e-3, 1e-3);
  const std::vector<float> programme = test::Programme(1, World::kSampleCount, int(r.Below(1000)));
  std::memcpy(w.samples(), programme.data(), sizeof(float) * World::kSampleCount);
}

// Where a block's samples are read and written.
struct Arrangement {
  const char* name;
  std::function<void(World&)> place;  // sets in[] and out[] inside the world
  bool overlaps;                      // whether frames may overlap (feed-forward)
  bool overlapWouldDiffer;            // whether overlapping them anyway changes the result
  bool stereoOnly = false;            // the arrangement is about the second channel
};

BufferDescriptor At(float* p, int32_t stride) { return BufferDescriptor{p, stride, {}}; }

std::vector<Arrangement> Arrangements() {
  const size_t s = World::kSamples, n = 1024;  // one channel's room, in samples
  auto f = [](World& w, size_t offset) { return w.at(offset); };
  return {
      {"apart",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 8 * n), 1), w.out[1] = At(f(w, s + 12 * n), 1);
       },
       true, false},
      {"in place",
       [=](World& w) {
         w.in[0] = w.out[0] = At(f(w, s), 1), w.in[1] = w.out[1] = At(f(w, s + 4 * n), 1);
       },
       true, false},
      {"interleaved in place",
       [=](World& w) {
         w.in[0] = w.out[0] = At(f(w, s), 2), w.in[1] = w.out[1] = At(f(w, s + 4), 2);
       },
       true, false},
      {"backwards in place",
       [=](World& w) {
         w.in[0] = w.out[0] = At(f(w, s + 4 * (n - 1)), -1);
         w.in[1] = w.out[1] = At(f(w, s + 4 * (2 * n - 1)), -1);
       },
       true, false},
      {"output one sample behind",
       [=](World& w) {
         w.in[0] = At(f(w, s + 4), 1), w.in[1] = At(f(w, s + 4 * n + 4), 1);
         w.out[0] = At(f(w, s), 1), w.out[1] = At(f(w, s + 4 * n), 1);
       },
       true, false},
      {"output one sample ahead",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 4), 1), w.out[1] = At(f(w, s + 4 * n + 4), 1);
       },
       false, true},
      {"output half a sample ahead",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 2), 1), w.out[1] = At(f(w, s + 4 * n + 2), 1);
       },
       false, true},
      {"output at another stride",
       [=](World& w) {
         w.in[0] = At(f(w, s + 4 * 8), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s), 2), w.out[1] = At(f(w, s + 4 * (n + 2000)), 1);
       },
       false, true},
      {"input read from one sample the output writes",
       [=](World& w) {
         w.in[0] = At(f(w, s + 4 * 5), 0), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s), 1), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, true},
      {"output written to one sample the input reads",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 4 * 7), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, true},
      {"second output over the first input",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 8 * n), 1), w.out[1] = At(f(w, s + 4), 1);
       },
       false, true, true},
      {"output in the instance state",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kState + 96), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, false},
      {"output in the parameter block",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kParams + 352), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, false},
      {"output in a table",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kTiming + 4 * 5), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, false},
      {"output over the level curves",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kCurves), 1), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, true},
      {"input from the instance state",
       [=](World& w) {
         w.in[0] = At(f(w, World::kState + 120), 0), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 8 * n), 1), w.out[1] = At(f(w, s + 12 * n), 1);
       },
       false, false},
  };
}

CallExtents ExtentsOf(World& w, int channels, int32_t frames) {
  return {w.in, w.out, channels, frames, &w.params(), &w.state(), w.curves(), w.timing()};
}

template <class Layout>
void Process(World& w, int32_t frames, FrameOrder order) {
  const ResourceBlock r = w.resources();
  ProcessBlock<Layout>(w.in, w.out, frames, w.params(), &w.state(), r, order);
}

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

// Whether the float or the double that byte k belongs to is not a number in
// both worlds. Of two NaN operands, which one an operation passes on depends
// on the order the compiler gives them, so two NaNs count as the same result.
bool BothNaN(const World& a, const World& b, size_t k) {
  const auto isNaN = [&](const World& w, size_t size) {
    const size_t at = k & ~(size - 1);
    if (at + size > sizeof w.bytes) return false;
    if (size == sizeof(float)) {
      float x;
      std::memcpy(&x, w.bytes + at, size);
      return std::isnan(x);
    }
    double x;
    std::memcpy(&x, w.bytes + at, size);
    return std::isnan(x);
  };
  return (isNaN(a, sizeof(float)) && isNaN(b, sizeof(float))) ||
         (isNaN(a, sizeof(double)) && isNaN(b, sizeof(double)));
}

std::string FirstDifference(const World& a, const World& b) {
  for (size_t k = 0; k < sizeof a.bytes; ++k) {
    if (a.bytes[k] != b.bytes[k] && !BothNaN(a, b, k)) {
      return "first difference at byte " + std::to_string(k);
    }
  }
  return "";
}

// A copy of a world, its buffers placed in the copy.
std::unique_ptr<World> CopyOf(const World& w, const Arrangement& a) {
  auto copy = std::make_unique<World>(w);
  a.place(*copy);
  return copy;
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

#if ORVO_LANES
// Each lane does what one scalar channel does, whichever stages run.
TEST(FrameOrder, StereoInLanesIsTwoScalarChannels) {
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

}  // namespace
}  // namespace orvo

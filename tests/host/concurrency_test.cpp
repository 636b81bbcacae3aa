// Calls for different instances on different threads share nothing but the
// read-only blocks, and each thread's floating-point mode is its own. So many
// threads processing at once, each in a mode of its own, must get bit for bit
// what the same calls give when made one after another, and each must find its
// own mode on return from every call.
//
// Worker threads only record; every check runs on the main thread afterwards,
// because the Windows build of the test framework is not thread-safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

constexpr uint32_t kRoundDown = 0x2000;
constexpr uint32_t kRoundUp = 0x4000;
constexpr uint32_t kRoundToZero = 0x6000;

// One mode per thread: every rounding mode, flush-to-zero and
// denormals-are-zero in all four combinations, some flags already raised,
// exceptions masked. The x87 builds' results depend on the precision the
// thread's x87 control word selects, so the threads differ in that as well.
struct ThreadMode {
  uint32_t mxcsr;
  uint16_t x87;
};
constexpr ThreadMode kThreadModes[] = {
    {kDefaultMxcsr, 0x037F},
    {kDefaultMxcsr | kRoundToZero | kFlushToZero, 0x027F},
    {kDefaultMxcsr | kRoundDown | kDenormalsAreZero | 0x01, 0x037F},
    {kDefaultMxcsr | kRoundUp | kFlushToZero | kDenormalsAreZero | kStatusFlags, 0x027F},
    {kDefaultMxcsr | kFlushToZero | kInexactFlag, 0x037F},
    {kDefaultMxcsr | kRoundDown | 0x12, 0x027F},
    {kDefaultMxcsr | kRoundUp | kDenormalsAreZero, 0x037F},
    {kDefaultMxcsr | kRoundToZero | kFlushToZero | kDenormalsAreZero | 0x0C, 0x027F},
};
constexpr int kThreads = int(std::size(kThreadModes));
constexpr int kBlocksPerThread = 200;

// What all threads read at once: a parameter block for every combination of
// the six switches, and one set of tables.
struct SharedBlocks {
  std::vector<ParameterBlock> params;
  LevelCurveTables curves;
  TimingTables timing;
};

// Programme that each block copies its input from, computed once so that the
// threads spend their time inside the calls.
constexpr int kMaterialFrames = 1 << 16;
const std::vector<float>& Material() {
  static const std::vector<float> m = Programme(2, kMaterialFrames);
  return m;
}

SharedBlocks MakeSharedBlocks() {
  Instance base;
  MusicalPreset(base);
  SharedBlocks s;
  s.curves = base.curves;
  s.timing = base.timing;
  for (int bits = 0; bits < 64; ++bits) {
    ParameterBlock p = base.params;
    p.bandCompA.enable = bits & 1;
    p.bandCompB.enable = (bits >> 1) & 1;
    p.saturationEnable = (bits >> 2) & 1;
    p.feedbackDetect = (bits >> 3) & 1;
    p.blendMode = (bits >> 4) & 1;
    p.blendAmount = 0.3f;
    p.bypass = (bits >> 5) & 1;
    s.params.push_back(p);
  }
  return s;
}

struct Block {
  int params;  // index into SharedBlocks::params
  int32_t mode;
  int32_t frames;
  int offset;  // where in the material the block starts
  float level;
};

struct Script {
  ThreadMode fp;
  Instance start;
  std::vector<Block> blocks;
};

Script MakeScript(int thread, Random& r) {
  Script s;
  s.fp = kThreadModes[thread];
  MusicalPreset(s.start);
  // Each instance starts somewhere else, so that one thread's state showing up
  // in another's results cannot go unnoticed.
  s.start.state.noiseSeed = int32_t(r.Next());
  const double phase = 2 * kPi * r.Unit();
  s.start.state.oscCos = float(std::cos(phase));
  s.start.state.oscSin = float(std::sin(phase));
  std::memset(s.start.state.unused4, 0xA0 + thread, sizeof s.start.state.unused4);
  for (double& v : s.start.store) v = 1e-3 * (r.Unit() - 0.5);
  for (int k = 0; k < kBlocksPerThread; ++k) {
    Block b;
    b.params = int(r.Below(64));
    b.mode = (thread + k) % 2 ? ORVO_STEREO : ORVO_MONO;
    b.frames = r.Below(16) == 0 ? 0 : int32_t(1 + r.Below(1024));
    b.offset = int(r.Below(kMaterialFrames - 1024));
    b.level = r.Below(8) == 0 ? 0.0f : float(0.02 + 1.5 * r.Unit());
    s.blocks.push_back(b);
  }
  return s;
}

// Everything the calls of one script produced, block by block.
struct Record {
  std::vector<std::vector<float>> outputs;
  std::vector<std::vector<unsigned char>> states;  // InstanceState, then the whole store
  std::vector<uint32_t> mxcsrAfter;
};

// Plays a script on the calling thread. The thread's mode is set around each
// call only, so that the host's own arithmetic between calls is the same in
// every thread and in the replay.
Record Play(OrvoProcFn proc, const SharedBlocks& shared, const Script& s) {
  Instance in = s.start;
  in.resources.levelCurves = &shared.curves.levelPoints[0][0];
  in.resources.timingTables = shared.timing.timingPoints;
  Record rec;
  for (const Block& b : s.blocks) {
    const int n = std::max(b.frames, 1);
    std::vector<float> input(size_t(b.mode) * n);
    for (int c = 0; c < b.mode; ++c) {
      for (int i = 0; i < n; ++i) {
        input[size_t(c) * n + i] = b.level * Material()[size_t(c) * kMaterialFrames + b.offset + i];
      }
    }
    std::vector<float> output(input.size(), -1.0f);
    in.UsePlanar(input, output, b.mode, n);
    int32_t reported = 0;
    const uint16_t hostCw = GetX87ControlWord();
    SetX87ControlWord(s.fp.x87);
    rec.mxcsrAfter.push_back(MxcsrAround(s.fp.mxcsr, [&] {
      proc(in.inputs, 0, b.frames, in.outputs, b.mode, &reported, &shared.params[b.params],
           &in.state, &in.resources, 0);
    }));
    SetX87ControlWord(hostCw);
    rec.outputs.push_back(std::move(output));
    std::vector<unsigned char> st(sizeof in.state + sizeof in.store);
    std::memcpy(st.data(), &in.state, sizeof in.state);
    std::memcpy(st.data() + sizeof in.state, in.store, sizeof in.store);
    rec.states.push_back(std::move(st));
  }
  return rec;
}

// The mode a caller must find after a call entered with `entry`.
::testing::AssertionResult ModeOnReturn(const std::string& d, uint32_t entry, uint32_t after,
                                        bool processed) {
  bool ok;
  if (HasTwoBitGuard(d)) {
    // Control bits come back as they were; flags accumulate, and a call that
    // did arithmetic leaves at least inexact raised.
    ok = (after & ~kStatusFlags) == (entry & ~kStatusFlags) && (after & entry) == entry &&
         (processed ? (after & kInexactFlag) != 0 : after == entry);
  } else {
    ok = after == entry;
  }
  if (ok) return ::testing::AssertionSuccess();
  ::testing::Message m;
  m << std::hex << "entry 0x" << entry << ", after 0x" << after;
  return ::testing::AssertionFailure() << m;
}

class Concurrency : public DeliverableTest {};

TEST_P(Concurrency, ThreadsAtOnceComputeWhatTheyComputeAloneAndKeepTheirFloatingPointMode) {
  const std::string name = GetParam();
  const SharedBlocks shared = MakeSharedBlocks();
  const SharedBlocks sharedCopy = shared;
  Material();  // computed now, so that no thread waits for it after the start
  Random r(0xC0FFEE);
  std::vector<Script> scripts;
  for (int t = 0; t < kThreads; ++t) scripts.push_back(MakeScript(t, r));

  std::vector<Record> alone;
  for (const Script& s : scripts) alone.push_back(Play(lib_.proc, shared, s));

  // The threads wait for each other before their first call, so that the calls
  // really overlap instead of running one thread after the other.
  std::vector<Record> together(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      together[t] = Play(lib_.proc, shared, scripts[t]);
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(::testing::Message() << "thread " << t << ", mode 0x" << std::hex
                                      << scripts[t].fp.mxcsr);
    const Script& s = scripts[t];
    for (int k = 0; k < kBlocksPerThread; ++k) {
      const Block& b = s.blocks[k];
      SCOPED_TRACE(::testing::Message() << "block " << k << ": channels " << b.mode << ", frames "
                                        << b.frames << ", switches " << b.params);
      ASSERT_TRUE(ModeOnReturn(name, s.fp.mxcsr, together[t].mxcsrAfter[k], b.frames > 0));
      ASSERT_EQ(together[t].mxcsrAfter[k], alone[t].mxcsrAfter[k]);
      // Compared as bytes: a NaN must match itself, and the sign of a zero counts.
      ASSERT_EQ(0, std::memcmp(together[t].outputs[k].data(), alone[t].outputs[k].data(),
                               together[t].outputs[k].size() * sizeof(float)));
      ASSERT_TRUE(together[t].states[k] == alone[t].states[k]);
    }
  }
  EXPECT_EQ(0, std::memcmp(shared.params.data(), sharedCopy.params.data(),
                           shared.params.size() * sizeof(ParameterBlock)));
  EXPECT_EQ(0, std::memcmp(&shared.curves, &sharedCopy.curves, sizeof shared.curves));
  EXPECT_EQ(0, std::memcmp(&shared.timing, &sharedCopy.timing, sizeof shared.timing));
}

INSTANTIATE_TEST_SUITE_P(All, Concurrency, ::testing::ValuesIn(kDeliverables), DeliverableName);

}  // namespace
}  // namespace orvo::test

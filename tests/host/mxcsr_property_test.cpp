// The mode a caller finds on return, over random modes on entry and random
// blocks, among them blocks whose arithmetic overflows, divides zero by zero
// or underflows. Outputs are not compared: the guards leave the rounding mode
// as the caller set it, so results rightly differ with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

constexpr uint32_t kInvalidFlag = 0x0001;
constexpr uint32_t kOverflowFlag = 0x0008;
constexpr uint32_t kUnderflowFlag = 0x0010;
constexpr uint32_t kExceptionMasks = 0x1F80;
constexpr int kDraws = 300;

// Any rounding mode, any flags already raised, flush-to-zero and
// denormals-are-zero either way; exceptions stay masked, as hosts keep them.
uint32_t RandomEntry(Random& r) {
  return kExceptionMasks | (r.Below(4) << 13) | r.Below(64) | (r.Coin() ? kFlushToZero : 0) |
         (r.Coin() ? kDenormalsAreZero : 0);
}

void RandomSwitches(ParameterBlock& p, Random& r) {
  p.bandCompA.enable = r.Coin();
  p.bandCompB.enable = r.Coin();
  p.saturationEnable = r.Coin();
  p.feedbackDetect = r.Coin();
  p.blendMode = int32_t(r.Below(3));
  p.blendAmount = 0.3f;
  p.bypass = r.Below(4) == 0;
}

// A kind of block, and the flags its SSE2 arithmetic cannot help raising once
// a frame runs; only the two-bit guard lets them reach the caller.
struct Kind {
  const char* name;
  void (*prepare)(Instance&, std::vector<float>& input, Random&);
  uint32_t raised;
};

const Kind kKinds[] = {
    // Ordinary programme: the noise scaling and the filters round on every frame.
    {"programme",
     [](Instance& in, std::vector<float>& input, Random& r) {
       RandomSwitches(in.params, r);
       const float level = float(r.Below(1000)) / 500.0f;
       for (float& v : input) v *= level;
     },
     kInexactFlag},
    // A constant 1e20 reaches the output path at once, and 1e30 times it is
    // beyond the float range when the output sample is rounded.
    {"overflow",
     [](Instance& in, std::vector<float>& input, Random& r) {
       RandomSwitches(in.params, r);
       in.params.bypass = 0;
       in.params.outputGain = 1e30f;
       std::fill(input.begin(), input.end(), r.Coin() ? 1e20f : -1e20f);
     },
     kOverflowFlag | kInexactFlag},
    // A zero knee makes one of the clipper's two divisions 0/0 on every frame.
    {"zero knee",
     [](Instance& in, std::vector<float>&, Random& r) {
       RandomSwitches(in.params, r);
       in.params.saturationEnable = 1;
       in.params.clipKnee = 0.0f;
     },
     kInvalidFlag | kInexactFlag},
    // An output gain at the bottom of the normal range puts every output sample
    // below it: flushed to zero, which raises underflow.
    {"underflow",
     [](Instance& in, std::vector<float>& input, Random& r) {
       RandomSwitches(in.params, r);
       in.params.bypass = 0;
       in.params.saturationEnable = 0;
       in.params.noiseLevel = 0.0f;
       in.params.oscSquareGain = in.params.oscLinearGain = 0.0f;
       in.params.outputGain = 1.2e-38f;
       std::fill(input.begin(), input.end(), 0.25f);
     },
     kUnderflowFlag | kInexactFlag},
};

int32_t RandomFrames(Random& r) {
  switch (r.Below(8)) {
    case 0: return 0;
    case 1: {
      const int32_t negative[] = {-1, -2, -255, -100000, INT32_MIN};
      return negative[r.Below(5)];
    }
    default: return int32_t(1 + r.Below(512));
  }
}

// Mostly the parameter's own channel mode, sometimes one that selects nothing.
int32_t RandomMode(int32_t channels, Random& r) {
  const int32_t invalid[] = {0, 3, -1};
  return r.Below(4) == 0 ? invalid[r.Below(3)] : channels;
}

using Param = std::tuple<const char*, int32_t>;

class MxcsrProperty : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    lib_ = Library::Load(std::get<0>(GetParam()));
    ASSERT_NE(lib_.handle, nullptr) << Library::FileName(std::get<0>(GetParam()));
    ASSERT_NE(lib_.proc, nullptr);
  }
  Library lib_;
};

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param)) +
         (std::get<1>(info.param) == ORVO_MONO ? "_mono" : "_stereo");
}

TEST_P(MxcsrProperty, ReturnedFloatingPointModeFollowsTheGuardForAnyEntryModeAndBlock) {
  const std::string name = std::get<0>(GetParam());
  const int32_t channels = std::get<1>(GetParam());
  Instance base;
  MusicalPreset(base);
  Random r(0x5EED0000u + uint32_t(channels));
  for (int draw = 0; draw < kDraws; ++draw) {
    const Kind& kind = kKinds[r.Below(std::size(kKinds))];
    const uint32_t entry = RandomEntry(r);
    const int32_t mode = RandomMode(channels, r);
    const int32_t frames = RandomFrames(r);
    const int n = std::max(frames, 1);
    Instance in = base;
    in.state.noiseSeed = int32_t(r.Next());
    std::vector<float> input = Programme(channels, n, int(r.Below(48000))), output(input.size());
    kind.prepare(in, input, r);
    in.UsePlanar(input, output, channels, n);
    const uint32_t after = MxcsrAround(entry, [&] { in.Call(lib_.proc, mode, frames); });

    const bool processed = (mode == ORVO_MONO || mode == ORVO_STEREO) && frames > 0;
    SCOPED_TRACE(::testing::Message() << "draw " << draw << " (" << kind.name << "): mode " << mode
                                      << ", frames " << frames << std::hex << ", entry 0x"
                                      << entry << ", after 0x" << after);
    if (HasTwoBitGuard(name)) {
      // Only bits 15 and 6 are put back, to their entry values; every other
      // control bit is untouched, flags raised before the call stay raised and
      // flags raised inside reach the caller.
      const uint32_t raised = processed ? kind.raised : 0;
      EXPECT_EQ(after & ~kStatusFlags, entry & ~kStatusFlags);
      EXPECT_EQ(after & (entry | raised) & kStatusFlags, (entry | raised) & kStatusFlags);
      if (!processed) {
        EXPECT_EQ(after, entry);
      }
    } else {
      // Either the whole register comes back, or it was never touched and the
      // x87 arithmetic cannot raise SSE flags.
      EXPECT_EQ(after, entry);
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(All, MxcsrProperty,
                         ::testing::Combine(::testing::ValuesIn(kDeliverables),
                                            ::testing::Values(int32_t(ORVO_MONO),
                                                              int32_t(ORVO_STEREO))),
                         ParamName);

}  // namespace
}  // namespace orvo::test

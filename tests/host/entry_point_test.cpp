// What a host can observe of the entry point in every deliverable: the frame
// count it gets back, the blocks a call may and may not touch, and the
// floating-point mode it finds on return.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

class EntryPoint : public DeliverableTest {};

// A byte image of everything a call could write, to compare before and after.
struct Snapshot {
  std::vector<unsigned char> bytes;
  Snapshot(const Instance& in, const std::vector<float>& a, const std::vector<float>& b) {
    auto add = [&](const void* p, size_t n) {
      auto c = static_cast<const unsigned char*>(p);
      bytes.insert(bytes.end(), c, c + n);
    };
    add(&in.params, sizeof in.params);
    add(&in.state, sizeof in.state);
    add(in.store, sizeof in.store);
    add(&in.curves, sizeof in.curves);
    add(&in.timing, sizeof in.timing);
    add(&in.resources, sizeof in.resources);
    add(in.inputs, sizeof in.inputs);
    add(in.outputs, sizeof in.outputs);
    add(a.data(), a.size() * sizeof(float));
    add(b.data(), b.size() * sizeof(float));
  }
  bool operator==(const Snapshot& o) const { return bytes == o.bytes; }
};

TEST_P(EntryPoint, ReportsTheFrameCountOnEveryCall) {
  for (int32_t mode : {1, 2, 0, 3, -1}) {
    for (int32_t frames : {0, 1, 17, -1, -1000, INT32_MIN}) {
      Instance in;
      MusicalPreset(in);
      const int32_t n = frames > 0 ? frames : 1;
      std::vector<float> input = Programme(2, n), output(2 * n, 0.0f);
      in.UsePlanar(input, output, 2, n);
      EXPECT_EQ(in.Call(lib_.proc, mode, frames), frames) << "mode " << mode;
    }
  }
}

TEST_P(EntryPoint, CallsThatProcessNothingLeaveEveryBlockUntouched) {
  struct Case {
    int32_t mode, frames;
  };
  for (Case c : {Case{0, 64}, Case{3, 64}, Case{-1, 64}, Case{1, 0}, Case{2, 0}, Case{1, -3},
                 Case{2, INT32_MIN}}) {
    Instance in;
    MusicalPreset(in);
    for (int k = 0; k < 44; ++k) in.store[k] = 0.001 * k - 0.02;
    std::vector<float> input = Programme(2, 64), output(128, -7.0f);
    in.UsePlanar(input, output, 2, 64);
    const Snapshot before(in, input, output);
    in.Call(lib_.proc, c.mode, c.frames, 0xDEADBEEF, 0xFFFFFFFF);
    EXPECT_TRUE(Snapshot(in, input, output) == before) << "mode " << c.mode << " frames "
                                                       << c.frames;
  }
}

// A mode that selects nothing needs no blocks at all, and an empty block needs
// no instance state and no sample buffers.
TEST_P(EntryPoint, CallsThatProcessNothingNeedOnlyWhatTheyUse) {
  int32_t reported = 0;
  for (int32_t mode : {0, 3, -1, 1000}) {
    lib_.proc(nullptr, 1, 99, nullptr, mode, &reported, nullptr, nullptr, nullptr, 2);
    EXPECT_EQ(reported, 99);
  }
  Instance in;
  MusicalPreset(in);
  for (int k = 0; k < 44; ++k) in.store[k] = 1.0 / (k + 1);
  const std::vector<double> store(in.store, in.store + 44);
  in.inputs[0].samples = in.inputs[1].samples = nullptr;
  in.outputs[0].samples = in.outputs[1].samples = nullptr;
  for (int32_t mode : {1, 2}) {
    lib_.proc(in.inputs, 0, 0, in.outputs, mode, &reported, &in.params, nullptr, &in.resources,
              0);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(std::vector<double>(in.store, in.store + 44), store);
  }
}

TEST_P(EntryPoint, MonoWritesOnlyTheFirstChannelsPartOfTheState) {
  Instance in;
  MusicalPreset(in);
  for (int k = 0; k < 44; ++k) in.store[k] = 1e-3 * (k + 1);
  in.state.channels[1].feedbackSample = 0.25f;
  in.state.channels[1].envelopeA = 0.5f;
  in.state.channels[1].envelopeB = 0.75f;
  in.state.inputPeak[1] = 0.125f;
  in.state.outputPeak[1] = 0.375f;
  in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
  in.params.saturationEnable = 1;
  std::vector<float> input = Programme(1, 256), output(256);
  in.UsePlanar(input, output, 1, 256);
  const Instance before = in;
  in.Call(lib_.proc, 1, 256);
  for (int k = 0; k < 22; ++k) EXPECT_NE(in.store[k], before.store[k]) << "slot " << k;
  for (int k = 22; k < 44; ++k) EXPECT_EQ(in.store[k], before.store[k]) << "slot " << k;
  EXPECT_EQ(std::memcmp(&in.state.channels[1], &before.state.channels[1], sizeof(ChannelState)),
            0);
  EXPECT_EQ(in.state.inputPeak[1], 0.125f);
  EXPECT_EQ(in.state.outputPeak[1], 0.375f);
}

// The mode a caller finds on return, for every way a call can go.
TEST_P(EntryPoint, RestoresTheFloatingPointModeAsItsGuardPromises) {
  const std::string name = GetParam();
  const uint32_t entries[] = {
      kDefaultMxcsr,                             // IEEE defaults, no flags
      kDefaultMxcsr | kStatusFlags,              // every status flag already raised
      kDefaultMxcsr | kFlushToZero,              // caller's own flush-to-zero
      kDefaultMxcsr | kDenormalsAreZero,         // caller's own denormals-are-zero
      kDefaultMxcsr | kFlushToZero | kDenormalsAreZero | 0x21,
      (kDefaultMxcsr & ~0x6000u) | 0x4000,      // round toward +infinity
      kDefaultMxcsr | 0x6000,                    // round toward zero
  };
  for (int32_t mode : {1, 2, 0, 7}) {
    for (int32_t frames : {0, 1, 300}) {
      for (uint32_t entry : entries) {
        Instance in;
        MusicalPreset(in);
        std::vector<float> input = Programme(2, 300), output(600);
        in.UsePlanar(input, output, 2, 300);
        const uint32_t after = MxcsrAround(entry, [&] { in.Call(lib_.proc, mode, frames); });
        const bool processed = (mode == 1 || mode == 2) && frames > 0;
        SCOPED_TRACE(::testing::Message() << std::hex << "entry " << entry << " mode " << mode
                                          << " frames " << std::dec << frames);
        if (HasWholeRegisterGuard(name) || HasNoGuard(name)) {
          // The x87 builds leave the register alone: their own code has no SSE
          // instruction that could raise a flag in it.
          EXPECT_EQ(after, entry);
        } else {
          ASSERT_TRUE(HasTwoBitGuard(name));
          // The two mode bits come back, every other control bit is kept, and
          // flags raised inside stay raised.
          EXPECT_EQ(after & ~kStatusFlags, entry & ~kStatusFlags);
          EXPECT_EQ(after & entry & kStatusFlags, entry & kStatusFlags);
          if (processed) {
            EXPECT_TRUE(after & kInexactFlag);
          } else {
            EXPECT_EQ(after, entry);
          }
        }
      }
    }
  }
}

// Flush-to-zero is on inside every call of the SSE2 builds: a hum whose value
// rounds to a subnormal float comes out as 0 there. The other three round it
// on the x87 unit, which has no flushing mode, and write the subnormal.
TEST_P(EntryPoint, FlushesSubnormalResultsOfTheSse2ArithmeticOnly) {
  const std::string name = GetParam();
  Instance in;
  in.params.oscStepCos = 1.0f;  // a rotation by 0: the state stays (0, s)
  in.params.oscLinearGain = 1e-20f;
  in.state.oscSin = 1e-20f;  // h = 1e-20 * 2e-20 = 2e-40, below the float range
  in.state.cellMin = 1.0f;
  std::vector<float> input(1, 0.0f), output(1, 1.0f);
  in.UsePlanar(input, output, 1, 1);
  MxcsrAround(kDefaultMxcsr, [&] { in.Call(lib_.proc, 1, 1); });
  if (HasIeeeArithmetic(name)) {
    EXPECT_EQ(output[0], 0.0f);
  } else {
    const double s2 = double(1e-20f) * 2.0;  // the correction factor is exactly 2
    EXPECT_EQ(output[0], float(double(1e-20f) * s2));
    EXPECT_LT(output[0], 1.17e-38f);
  }
}

// The x87 control word is the caller's business: no build changes it.
TEST_P(EntryPoint, LeavesTheX87ControlWordAlone) {
  const uint16_t saved = GetX87ControlWord();
  for (uint16_t cw : {uint16_t(0x037F), uint16_t(0x027F), uint16_t(0x0C7F)}) {
    SetX87ControlWord(cw);
    Instance in;
    MusicalPreset(in);
    std::vector<float> input = Programme(2, 64), output(128);
    in.UsePlanar(input, output, 2, 64);
    in.params.bandCompA.enable = 1;
    in.Call(lib_.proc, 2, 64);
    EXPECT_EQ(GetX87ControlWord(), cw);
  }
  SetX87ControlWord(saved);
}

INSTANTIATE_TEST_SUITE_P(All, EntryPoint, ::testing::ValuesIn(kDeliverables), DeliverableName);

}  // namespace
}  // namespace orvo::test

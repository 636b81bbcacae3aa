// The deliverable picker against the rule in kit/processor.h, with CPUID's
// answers made up for each kind of processor, and once with the processor
// the test runs on.
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kit/processor.h"

namespace orvo::kit {
namespace {

constexpr uint32_t kSse = uint32_t{1} << 25;
constexpr uint32_t kSse2 = uint32_t{1} << 26;

struct PickCase {
  const char* name;
  CpuidFacts cpu;
  const char* in32BitProcess;
};

void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class Pick : public ::testing::TestWithParam<PickCase> {};

TEST_P(Pick, ThirtyTwoBitProcessFollowsTheFlags) {
  const PickCase& c = GetParam();
  EXPECT_STREQ(PickDeliverable(c.cpu, WordSize::k32Bit), c.in32BitProcess);
}

// x86-64 guarantees SSE2, so whatever CPUID says (or fails to say) is beside
// the point.
TEST_P(Pick, SixtyFourBitProcessAlwaysGetsTheSixtyFourBitBuild) {
  EXPECT_STREQ(PickDeliverable(GetParam().cpu, WordSize::k64Bit), "dsp_x86_64");
}

INSTANTIATE_TEST_SUITE_P(
    Processors, Pick,
    ::testing::Values(
        PickCase{"NoCpuid", {false, 0, 0}, "dsp_generic"},
        // Without the instruction the other fields are noise, not flags.
        PickCase{"NoCpuidDespiteFlagsInTheRecord", {false, 1, kSse | kSse2}, "dsp_generic"},
        // Leaf 1 does not exist, so EDX was never filled in by it.
        PickCase{"HighestLeafZero", {true, 0, kSse | kSse2}, "dsp_generic"},
        PickCase{"NoSimd", {true, 1, 0x00000001}, "dsp_generic"},
        PickCase{"SseOnly", {true, 1, kSse}, "dsp_athlon4"},
        PickCase{"SseAndSse2", {true, 1, kSse | kSse2}, "dsp_pentium4"},
        // Never seen in a real processor; both SSE builds need SSE itself.
        PickCase{"Sse2WithoutSse", {true, 1, kSse2}, "dsp_generic"},
        // The two bits and no others decide: every other flag set or clear.
        PickCase{"EveryFlagButSse", {true, 1, ~kSse}, "dsp_generic"},
        PickCase{"EveryFlagButSse2", {true, 1, ~kSse2}, "dsp_athlon4"},
        PickCase{"EveryFlag", {true, 1, 0xFFFFFFFF}, "dsp_pentium4"},
        PickCase{"OnlyTheNeighbouringBits24And27", {true, 1, 1u << 24 | 1u << 27}, "dsp_generic"},
        // Flags as shipped processors report them: one before SSE (FPU,
        // MMX and friends), one with SSE alone, two with SSE2, the last with
        // many leaves.
        PickCase{"TypicalPreSseProcessor", {true, 1, 0x008001BF}, "dsp_generic"},
        PickCase{"TypicalSseOnlyProcessor", {true, 1, 0x0383FBFF}, "dsp_athlon4"},
        PickCase{"TypicalEarlySse2Processor", {true, 2, 0xBFEBFBFF}, "dsp_pentium4"},
        PickCase{"TypicalRecentProcessor", {true, 0x16, 0x178BFBFF}, "dsp_pentium4"}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__aarch64__)
// An ARM process has one deliverable, whatever the processor.
TEST(PickOnThisProcessor, AnArmProcessGetsTheArmBuild) {
  EXPECT_STREQ(PickDeliverableForThisProcess(), "dsp_aarch64");
}
#else
// The processor under the test, read here with the bare instruction (any
// machine that runs this suite has it), and the kit's reading of it.
TEST(PickOnThisProcessor, AgreesWithTheRuleFedThisProcessorsCpuid) {
  unsigned maxLeaf = 0, ebx = 0, ecx = 0, edx = 0, eax = 0;
  __cpuid(0, maxLeaf, ebx, ecx, edx);
  ASSERT_GE(maxLeaf, 1u);
  __cpuid(1, eax, ebx, ecx, edx);
  const CpuidFacts here{true, maxLeaf, edx};

  const CpuidFacts read = ReadCpuid();
  EXPECT_TRUE(read.hasCpuid);
  EXPECT_EQ(read.maxLeaf, here.maxLeaf);
  EXPECT_EQ(read.leaf1Edx, here.leaf1Edx);

  const WordSize word = sizeof(void*) == 8 ? WordSize::k64Bit : WordSize::k32Bit;
  EXPECT_STREQ(PickDeliverableForThisProcess(), PickDeliverable(here, word));
}
#endif

}  // namespace
}  // namespace orvo::kit

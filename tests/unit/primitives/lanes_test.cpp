// The primitives written for a value V (the filter sections, the absolute
// value), compiled with one deliverable's settings: in the two lanes of a
// register, each lane as the primitive for one channel gives it alone
// (tests/unit/builds/lanes_against_scalar.h; SSE2 builds).
#include <gtest/gtest.h>

#include "primitives/absolute_value.h"
#include "primitives/sections.h"
#include "tests/unit/builds/lanes_against_scalar.h"

namespace orvo::lanes_test {
namespace {

#if ORVO_LANES

// A section's input and memories, the memories where the stage keeps them.
struct SectionInput {
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r);
    DrawMemories(r, ch);
  }
};

struct FirstOrderStepCase : SectionInput {
  static constexpr const char* kName = "FirstOrderStep";
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const*,
                  InstanceState&, int) {
    v[0] = FirstOrderStep(Widen<V>(p.outputSplit), v[0], m[slot::kOutputSplit]);
  }
};

struct FirstOrderDifferenceCase : SectionInput {
  static constexpr const char* kName = "FirstOrderDifference";
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const*,
                  InstanceState&, int) {
    v[0] = FirstOrderDifference(Widen<V>(p.inputSection), v[0], m[slot::kInputSection]);
  }
};

// Each second-order order on a section of the preset.
template <int kOrder>
struct SecondOrderCase : SectionInput {
  static constexpr const char* kName = kOrder == 0   ? "StepOlderFirst"
                                       : kOrder == 1 ? "StepOlderFirstNewestOut"
                                       : kOrder == 2 ? "StepNewerFirst"
                                                     : "StepNewerFirstNewestOut";
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const*,
                  InstanceState&, int) {
    const SecondOrder<V> c = Widen<V>(p.detectorSections[kOrder]);
    V& w1 = m[slot::kDetector1W1];
    V& w2 = m[slot::kDetector1W2];
    if constexpr (kOrder == 0) v[0] = StepOlderFirst(c, v[0], w1, w2);
    if constexpr (kOrder == 1) v[0] = StepOlderFirstNewestOut(c, v[0], w1, w2);
    if constexpr (kOrder == 2) v[0] = StepNewerFirst(c, v[0], w1, w2);
    if constexpr (kOrder == 3) v[0] = StepNewerFirstNewestOut(c, v[0], w1, w2);
  }
};

// Of a double-typed value, and of a float-typed one.
struct AbsoluteValueCase {
  static constexpr const char* kName = "AbsoluteValue";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r, 1.0, 2);
    ch.values[1] = Pick(r, 1.0, 2);
  }
  template <class V>
  static void Run(const ParameterBlock&, const Shared&, V* v, V*, float* const*, InstanceState&,
                  int) {
    v[0] = AbsoluteValue(v[0]);
    v[1] = AsReal(AbsoluteValue(RoundToSingle(v[1])));
  }
};

template <class Stage>
class Lanes : public ::testing::Test {};
using Stages = ::testing::Types<FirstOrderStepCase, FirstOrderDifferenceCase, SecondOrderCase<0>,
                                SecondOrderCase<1>, SecondOrderCase<2>, SecondOrderCase<3>,
                                AbsoluteValueCase>;
TYPED_TEST_SUITE(Lanes, Stages, StageName);

TYPED_TEST(Lanes, EachLaneIsThePrimitiveForOneChannel) {
  ExpectLanesAreTheScalarStage<TypeParam>(31);
}

#endif

}  // namespace
}  // namespace orvo::lanes_test

// The output path's stages, compiled with one deliverable's settings: each in
// the two lanes of a register, every lane as the stage for one channel gives
// it alone (tests/unit/builds/lanes_against_scalar.h; SSE2 builds). One
// channel's coloured output runs its section 2 and noise section side by
// side in one register, two lanes each on its own, so the two ways are held
// to each other too.
#include <gtest/gtest.h>

#include "cell/output_path.h"
#include "records/frame_view.h"
#include "tests/unit/builds/lanes_against_scalar.h"

namespace orvo::lanes_test {
namespace {

#if ORVO_LANES

// The stage signal; the cell value is the frame's, the same for both.
struct ApplyCellCase {
  static constexpr const char* kName = "ApplyCell";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r);
  }
  template <class V>
  static void Run(const ParameterBlock&, const Shared& shared, V* v, V*, float* const*,
                  InstanceState& state, int first) {
    v[0] = ApplyCell(shared.cell, v[0], state, first, v[1]);
  }
};

// The gain-applied sample and the channel's noise; the band gain and the hum
// are the frame's.
struct ColouredOutputCase {
  static constexpr const char* kName = "ColouredOutput";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r);
    ch.values[1] = r.Uniform(-0.5, 0.5);
    DrawMemories(r, ch);
  }
  template <class V>
  static void Run(const ParameterBlock& p, const Shared& shared, V* v, V* m, float* const*,
                  InstanceState&, int) {
    v[0] = ColouredOutput(v[0], shared.bandGain, shared.hum, v[1], WidenOutput<V>(p),
                          LiveFrame(p), m);
  }
};

// The coloured signal and the input sample, saturated or not, bypassed or not.
struct WriteOutputCase {
  static constexpr const char* kName = "WriteOutput";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r, 2.0);
    ch.values[1] = Pick(r);
    DrawMemories(r, ch);
  }
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const* out,
                  InstanceState& state, int first) {
    WriteOutput(v[0], RoundToSingle(v[1]), WidenOutput<V>(p), LiveFrame(p), m, state, first, out);
  }
};

template <class Stage>
class Lanes : public ::testing::Test {};
using Stages = ::testing::Types<ApplyCellCase, ColouredOutputCase, WriteOutputCase>;
TYPED_TEST_SUITE(Lanes, Stages, StageName);

TYPED_TEST(Lanes, EachLaneIsTheStageForOneChannel) { ExpectLanesAreTheScalarStage<TypeParam>(41); }

#endif

}  // namespace
}  // namespace orvo::lanes_test

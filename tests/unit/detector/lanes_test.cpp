// The detector's stages, compiled with one deliverable's settings: each in the
// two lanes of a register, every lane as the stage for one channel gives it
// alone (tests/unit/builds/lanes_against_scalar.h; SSE2 builds).
#include <gtest/gtest.h>

#include <cmath>

#include "detector/band_compressor.h"
#include "detector/detector_cascade.h"
#include "detector/detector_source.h"
#include "detector/input_stage.h"
#include "records/frame_view.h"
#include "tests/unit/builds/lanes_against_scalar.h"

namespace orvo::lanes_test {
namespace {

#if ORVO_LANES

// The raw sample (a programme's, now and then odd) and the channel's noise.
struct InputStageCase {
  static constexpr const char* kName = "InputStage";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r);
    ch.values[1] = r.Uniform(-0.5, 0.5);
    DrawMemories(r, ch);
  }
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const*,
                  InstanceState& state, int first) {
    const InputStageResult<V> result =
        InputStage(v[0], v[1], Widen<V>(p.inputSection), m[slot::kInputSection], state, first);
    v[0] = result.stageSignal;
    v[1] = AsReal(result.inputSample);
  }
};

// The input sample, the stage signal and the feedback sample, under each
// detector mode the block's switches draw.
struct DetectorSourceCase {
  static constexpr const char* kName = "DetectorSource";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    for (int k = 0; k < 3; ++k) ch.values[k] = Pick(r);
  }
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V*, float* const*,
                  InstanceState&, int) {
    v[0] = DetectorSource(RoundToSingle(v[0]), v[1], LiveFrame(p), p.blendAmount, v[2]);
  }
};

struct DetectorCascadeCase {
  static constexpr const char* kName = "DetectorCascade";
  static void Draw(Random& r, const ParameterBlock&, InstanceState&, Channel& ch, int) {
    ch.values[0] = Pick(r);
    DrawMemories(r, ch);
  }
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const*,
                  InstanceState&, int) {
    SecondOrder<V> sections[5];
    for (int k = 0; k < 5; ++k) sections[k] = Widen<V>(p.detectorSections[k]);
    v[0] = DetectorCascade(v[0], LiveFrame(p), sections, m);
  }
};

// Band compressor A on the sum band, or B on the difference band. Each
// channel's envelope lies near the threshold, below or above it, so that
// both lanes are quiet, both loud, or one of each.
template <CompressedBand kBand>
struct BandCompressorCase {
  static constexpr bool kA = kBand == CompressedBand::kSum;
  static constexpr const char* kName = kA ? "BandCompressorA" : "BandCompressorB";
  static void Draw(Random& r, const ParameterBlock& p, InstanceState& state, Channel& ch, int c) {
    const double threshold = std::pow(10.0, (kA ? p.bandCompA : p.bandCompB).thresholdDb / 20.0);
    const double envelope = r.Below(8) == 0 ? 0.0 : threshold * r.Uniform(0.25, 4.0);
    (kA ? state.channels[c].envelopeA : state.channels[c].envelopeB) = float(envelope);
    ch.values[0] = r.Below(16) == 0 ? Pick(r) : envelope * r.Uniform(-3.0, 3.0);
    DrawMemories(r, ch);
  }
  template <class V>
  static void Run(const ParameterBlock& p, const Shared&, V* v, V* m, float* const*,
                  InstanceState& state, int first) {
    const auto c = Widen<V>(kA ? p.bandCompA : p.bandCompB, true);
    v[0] = BandCompressor(v[0], c, kBand, m[kA ? slot::kBandCompASplit : slot::kBandCompBSplit],
                          kA ? &ChannelState::envelopeA : &ChannelState::envelopeB, state, first);
  }
};

template <class Stage>
class Lanes : public ::testing::Test {};
using Stages = ::testing::Types<InputStageCase, DetectorSourceCase, DetectorCascadeCase,
                                BandCompressorCase<CompressedBand::kSum>,
                                BandCompressorCase<CompressedBand::kDifference>>;
TYPED_TEST_SUITE(Lanes, Stages, StageName);

TYPED_TEST(Lanes, EachLaneIsTheStageForOneChannel) { ExpectLanesAreTheScalarStage<TypeParam>(37); }

#endif

}  // namespace
}  // namespace orvo::lanes_test

#include "frame/channel_routines.h"

#include <cstdint>
#include <cstring>

#include "builds/settings.h"
#include "cell/gain_cell.h"
#include "cell/output_path.h"
#include "detector/band_compressor.h"
#include "detector/detector_cascade.h"
#include "detector/detector_source.h"
#include "detector/input_stage.h"
#include "frame/fp_mode_guard.h"
#include "primitives/absolute_value.h"
#include "primitives/noise_generator.h"
#include "primitives/sine_oscillator.h"

namespace orvo {
namespace {

/// Every coefficient the routines read once per call, widened to double.
/// Switches and the per-frame scalars are read from the block as they are used.
struct CoefficientSnapshot {
  FirstOrderCoefficients inputSection;
  double blendAmount;
  SecondOrderCoefficients detectorSections[5];
  BandCompressorCoefficients bandCompA;
  BandCompressorCoefficients bandCompB;
  OutputCoefficients output;
};

CoefficientSnapshot TakeSnapshot(const ParameterBlock& p) {
  CoefficientSnapshot c;
  c.inputSection = Widen(p.inputSection);
  c.blendAmount = p.blendAmount;
  for (int k = 0; k < 5; ++k) c.detectorSections[k] = Widen(p.detectorSections[k]);
  c.bandCompA = Widen(p.bandCompA);
  c.bandCompB = Widen(p.bandCompB);
  c.output = WidenOutput(p);
  return c;
}

/// A channel's place in one buffer. Addresses step in unsigned arithmetic so
/// that any stride, negative or zero included, is defined.
struct Cursor {
  uintptr_t address = 0;
  uint32_t step = 0;

  Cursor() = default;
  explicit Cursor(const BufferDescriptor& d)
      : address(reinterpret_cast<uintptr_t>(d.samples)),
        step(static_cast<uint32_t>(d.stride) * sizeof(float)) {}
  float* get() const { return reinterpret_cast<float*>(address); }
  void advance() { address += step; }
};

/// Both routines: kChannels detector chains drive one shared cell, and every
/// input sample of a frame is read before any output sample of it is written,
/// so the block may be processed in place.
template <int kChannels>
void ProcessChannels(const BufferDescriptor* inputBuffers,
                     const BufferDescriptor* outputBuffers, int32_t frameCount,
                     const ParameterBlock* paramsIn, InstanceState* stateIn,
                     const ResourceBlock* resources) {
  FpModeGuard guard;
  const ParameterBlock& params = *paramsIn;
  CoefficientSnapshot co = TakeSnapshot(params);
  double* const store = resources->filterStore;
  const CellTables tables = SelectCellTables(params, resources->levelCurves, resources->timingTables);

  Cursor in[kChannels];
  Cursor out[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    in[c] = Cursor(inputBuffers[c]);
    out[c] = Cursor(outputBuffers[c]);
  }

  // The working copies are taken and given back as bytes: a double copied
  // through the x87 unit would come back changed if it is a signalling NaN,
  // and a memory no stage touches in the call must return exactly as it was.
  constexpr int kSlots = kChannels * slot::kPerChannel;
  double memory[kSlots];
  std::memcpy(memory, store, sizeof memory);

  for (int32_t frame = 0; frame < frameCount; ++frame) {
    InstanceState& state = *stateIn;
    const Real hum = SineOscillator(state, params);
    double noise[2];
    NoiseGenerator(params, state, &noise[0], &noise[1]);

    InputStageResult input[kChannels];
    Real level = 0.0;
    for (int c = 0; c < kChannels; ++c) {
      double* slots = memory + c * slot::kPerChannel;
      ChannelState& channel = state.channels[c];
      input[c] = InputStage(*in[c].get(), noise[c], c, co.inputSection,
                            slots[slot::kInputSection], state);
      const Real r = DetectorSource(input[c].inputSample, input[c].stageSignal, params,
                                    co.blendAmount, channel);
      Real d = DetectorCascade(r, params, co.detectorSections, slots);
      if (params.bandCompA.enable != 0) {
        d = BandCompressor(d, co.bandCompA, CompressedBand::kSum, slots[slot::kBandCompASplit],
                           channel.envelopeA);
      }
      if (params.bandCompB.enable != 0) {
        d = BandCompressor(d, co.bandCompB, CompressedBand::kDifference,
                           slots[slot::kBandCompBSplit], channel.envelopeB);
      }
      // A NaN never wins the comparison, so it leaves the level where it was.
      // Without a branch: on quiet input the louder channel changes at random.
      level = GreaterOf(AbsoluteValue(d), level);
    }

    const CellOutput cell = GainCell(level, tables, params, state);

    for (int c = 0; c < kChannels; ++c) {
      const OutputFrame f{input[c].inputSample, input[c].stageSignal, cell.value,
                          cell.bandGain, hum, noise[c]};
      OutputPath(f, co.output, params, c, memory + c * slot::kPerChannel, state, out[c].get());
      in[c].advance();
      out[c].advance();
    }
  }

  std::memcpy(store, memory, sizeof memory);
}

#if ORVO_LANES
/// The coefficients of the per-channel stages, each spread over both lanes.
struct LaneSnapshot {
  FirstOrder<Lanes> inputSection;
  SecondOrder<Lanes> detectorSections[5];
  BandCompressorLanes bandCompA, bandCompB;
  OutputSections<Lanes> output;
};

/// The per-channel stages' coefficients of a call, widened and spread once.
LaneSnapshot TakeLaneSnapshot(const ParameterBlock& p) {
  LaneSnapshot c;
  c.inputSection = Widen<Lanes>(p.inputSection);
  for (int k = 0; k < 5; ++k) c.detectorSections[k] = Widen<Lanes>(p.detectorSections[k]);
  c.bandCompA = WidenLanes(p.bandCompA);
  c.bandCompB = WidenLanes(p.bandCompB);
  c.output = WidenOutput<Lanes>(p);
  return c;
}

/// Slot k of channel c into lane c of memory[k], and back. The moves copy the
/// bits as they are and visit the slots in ascending order; kept out of the
/// routine so that the frame loop's registers are planned without them.
[[gnu::noinline]] void LoadLanes(Lanes* memory, const double* store) {
  constexpr int n = slot::kPerChannel;
#pragma GCC unroll 22
  for (int k = 0; k < n; ++k) memory[k] = Lanes(_mm_load_sd(&store[k]));
#pragma GCC unroll 22
  for (int k = 0; k < n; ++k) memory[k] = Lanes(_mm_loadh_pd(__m128d(memory[k]), &store[n + k]));
}

[[gnu::noinline]] void StoreLanes(double* store, const Lanes* memory) {
  constexpr int n = slot::kPerChannel;
#pragma GCC unroll 22
  for (int k = 0; k < n; ++k) _mm_storel_pd(&store[k], __m128d(memory[k]));
#pragma GCC unroll 22
  for (int k = 0; k < n; ++k) _mm_storeh_pd(&store[n + k], __m128d(memory[k]));
}

/// Linked stereo with each channel in one lane of every per-channel value and
/// memory: the same stages in the same order as ProcessChannels<2>, channel 0
/// conceptually ahead of channel 1 wherever the two touch shared state.
void ProcessStereoLanes(const BufferDescriptor* inputBuffers,
                        const BufferDescriptor* outputBuffers, int32_t frameCount,
                        const ParameterBlock* paramsIn, InstanceState* stateIn,
                        const ResourceBlock* resources) {
  FpModeGuard guard;
  const ParameterBlock& params = *paramsIn;
  const double blendAmount = params.blendAmount;
  BandCompressorCoefficients bandCompA = Widen(params.bandCompA);
  BandCompressorCoefficients bandCompB = Widen(params.bandCompB);
  const LaneSnapshot lanes = TakeLaneSnapshot(params);
  double* const store = resources->filterStore;
  const CellTables tables = SelectCellTables(params, resources->levelCurves, resources->timingTables);

  Cursor in[2] = {Cursor(inputBuffers[0]), Cursor(inputBuffers[1])};
  Cursor out[2] = {Cursor(outputBuffers[0]), Cursor(outputBuffers[1])};

  constexpr int kSlots = slot::kPerChannel;
  Lanes memory[kSlots];
  LoadLanes(memory, store);

  for (int32_t frame = 0; frame < frameCount; ++frame) {
    InstanceState& state = *stateIn;
    const Real hum = SineOscillator(state, params);
    double noise0, noise1;
    NoiseGenerator(params, state, &noise0, &noise1);
    const Lanes noise = {noise0, noise1};

    const Lanes raw = {Widened(*in[0].get()), Widened(*in[1].get())};
    const InputStageLanes input =
        InputStage(raw, noise, lanes.inputSection, memory[slot::kInputSection], state);
    const Lanes r =
        DetectorSource(input.inputSample, input.stageSignal, params, blendAmount, state);
    Lanes d = DetectorCascade(r, params, lanes.detectorSections, memory);
    if (params.bandCompA.enable != 0) {
      d = BandCompressor(d, lanes.bandCompA, bandCompA, CompressedBand::kSum,
                         memory[slot::kBandCompASplit], state.channels[0].envelopeA,
                         state.channels[1].envelopeA);
    }
    if (params.bandCompB.enable != 0) {
      d = BandCompressor(d, lanes.bandCompB, bandCompB, CompressedBand::kDifference,
                         memory[slot::kBandCompBSplit], state.channels[0].envelopeB,
                         state.channels[1].envelopeB);
    }
    const Lanes magnitude = AbsoluteValue(d);
    const Real level = GreaterOf(magnitude[1], GreaterOf(magnitude[0], Real(0.0)));

    const CellOutput cell = GainCell(level, tables, params, state);

    const OutputFrameLanes f{input.inputSample, input.stageSignal, cell.value,
                             cell.bandGain, hum, noise};
    OutputPath(f, lanes.output, params, memory, state, out[0].get(), out[1].get());
    for (int c = 0; c < 2; ++c) {
      in[c].advance();
      out[c].advance();
    }
  }

  StoreLanes(store, memory);
}
#endif

}  // namespace

void ProcessMono(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                 int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                 const ResourceBlock* resources, uint32_t /*reserved2*/) {
  ProcessChannels<1>(inputBuffers, outputBuffers, frameCount, params, state, resources);
}

void ProcessStereo(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                   int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                   const ResourceBlock* resources, uint32_t /*reserved2*/) {
#if ORVO_LANES
  ProcessStereoLanes(inputBuffers, outputBuffers, frameCount, params, state, resources);
#else
  ProcessChannels<2>(inputBuffers, outputBuffers, frameCount, params, state, resources);
#endif
}

}  // namespace orvo

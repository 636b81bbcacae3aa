// The frame loop of both channel routines, for any channel layout
// (frame/channel_layouts.h).
//
// A frame runs in three passes, in this order:
//   1. the oscillator, the noise and, group by group, the input stage, the
//      detector source, the cascade and the band compressors, giving the
//      detector level;
//   2. the gain cell, giving the cell value and the band gain;
//   3. group by group, the output path, which writes the samples.
// Frames run one at a time, or in strips: pass 1 for every frame of the
// strip, then pass 2 for every frame, then pass 3. Each pass touches its own
// state fields and keeps its own frame order, so a strip gives the bits the
// frames one at a time give whenever StripsKeepResults (frame/strips.h) says
// so; the processor then overlaps the independent work of many frames.
#pragma once

#include "builds/lanes.h"
#include "cell/gain_cell.h"
#include "cell/output_path.h"
#include "detector/band_compressor.h"
#include "detector/detector_cascade.h"
#include "detector/detector_source.h"
#include "detector/input_stage.h"
#include "frame/blocks.h"
#include "frame/call_coefficients.h"
#include "frame/channel_layouts.h"
#include "frame/frame_view.h"
#include "primitives/absolute_value.h"
#include "primitives/noise_generator.h"
#include "primitives/sine_oscillator.h"

namespace orvo {

/// Frames in a strip: enough for the processor to overlap a few frames' work,
/// few enough that a strip's values stay in the first-level cache.
constexpr int kStripFrames = 32;

/// What every frame of one call shares.
template <class Layout>
struct Call {
  using Memory = typename Layout::Memory;

  Call(const BufferDescriptor* inputs, const BufferDescriptor* outputs, int32_t frameCount,
       const ParameterBlock& params, InstanceState& state, const ResourceBlock& resources)
      : frame(params),
        coefficients(TakeSnapshot<typename Layout::Coefficient>(params, frameCount > 0)),
        tables(SelectCellTables(params, resources.levelCurves, resources.timingTables)),
        state(state) {
    for (int c = 0; c < Layout::kChannels; ++c) {
      in[c] = Cursor(inputs[c]);
      out[c] = Cursor(outputs[c]);
    }
  }

  const FrameView frame;
  const CallCoefficients<typename Layout::Coefficient> coefficients;
  const CellTables tables;
  InstanceState& state;
  Cursor in[Layout::kChannels];
  Cursor out[Layout::kChannels];
  Memory memory[Layout::kMemories];
};

/// What one frame's passes hand on to the next.
template <class Layout>
struct FrameValues {
  Real hum;
  NoisePair noise;
  InputStageResult<typename Layout::Value> input[Layout::kGroups];
  Real level;
  CellOutput cell;
};

/// Pass 1: the generators and every group's detector chain.
template <class Layout>
ORVO_INLINE void DetectorPass(Call<Layout>& call, FrameValues<Layout>& f) {
  using V = typename Layout::Value;
  const FrameView& frame = call.frame;
  const auto& co = call.coefficients;
  InstanceState& state = call.state;

  f.hum = SineOscillator(state, frame);
  f.noise = NoiseGenerator(state);
  // The level is the largest magnitude, channel 0 first; a NaN never wins the
  // comparison, so it leaves the level where it was.
  f.level = 0.0;
  for (int g = 0; g < Layout::kGroups; ++g) {
    const int first = Layout::First(g);
    typename Layout::Memory* slots = Layout::Slots(call.memory, g);
    const InputStageResult<V> input =
        InputStage(Layout::Read(call.in, g), Layout::Noise(f.noise, g), co.inputSection,
                   slots[slot::kInputSection], state, first);
    f.input[g] = input;
    const V r = DetectorSource(input.inputSample, input.stageSignal, frame, co.blendAmount,
                               state, first);
    V d = DetectorCascade(r, frame, co.detectorSections, slots);
    if (frame.bandCompA()) {
      d = BandCompressor(d, co.bandCompA, CompressedBand::kSum, slots[slot::kBandCompASplit],
                         &ChannelState::envelopeA, state, first);
    }
    if (frame.bandCompB()) {
      d = BandCompressor(d, co.bandCompB, CompressedBand::kDifference,
                         slots[slot::kBandCompBSplit], &ChannelState::envelopeB, state, first);
    }
    const V magnitude = AbsoluteValue(d);
    for (int c = 0; c < kLanes<V>; ++c) f.level = GreaterOf(Lane(magnitude, c), f.level);
  }
  for (int c = 0; c < Layout::kChannels; ++c) call.in[c].advance();
}

/// Pass 2: the one cell of the frame.
template <class Layout>
ORVO_INLINE void CellPass(Call<Layout>& call, FrameValues<Layout>& f) {
  f.cell = GainCell(f.level, call.tables, call.frame, call.state);
}

/// Pass 3: every group's output path.
template <class Layout>
ORVO_INLINE void OutputPass(Call<Layout>& call, const FrameValues<Layout>& f) {
  using V = typename Layout::Value;
  for (int g = 0; g < Layout::kGroups; ++g) {
    const int first = Layout::First(g);
    float* out[kLanes<V>];
    for (int c = 0; c < kLanes<V>; ++c) out[c] = call.out[first + c].get();
    const OutputFrame<V> o{f.input[g].inputSample, f.input[g].stageSignal, f.cell.value,
                           f.cell.bandGain, f.hum, Layout::Noise(f.noise, g)};
    OutputPath(o, call.coefficients.output, call.frame, Layout::Slots(call.memory, g), call.state,
               first, out);
  }
  for (int c = 0; c < Layout::kChannels; ++c) call.out[c].advance();
}

/// One frame, its three passes in turn.
template <class Layout>
ORVO_INLINE void RunFrame(Call<Layout>& call) {
  FrameValues<Layout> f;
  DetectorPass(call, f);
  CellPass(call, f);
  OutputPass(call, f);
}

/// A strip of `count` frames (at most kStripFrames), each pass over all of
/// them before the next; out of line, so that the loop over strips stays
/// small and each strip's passes get the registers to themselves.
template <class Layout>
[[gnu::noinline]] void RunStrip(Call<Layout>& call, int count) {
  FrameValues<Layout> f[kStripFrames];
  for (int k = 0; k < count; ++k) DetectorPass(call, f[k]);
  for (int k = 0; k < count; ++k) CellPass(call, f[k]);
  for (int k = 0; k < count; ++k) OutputPass(call, f[k]);
}

/// Every frame of a call: in strips where they keep the results, one at a
/// time otherwise.
template <class Layout>
ORVO_INLINE void RunCall(Call<Layout>& call, int32_t frameCount, bool strips) {
  if (strips) {
    for (int32_t left = frameCount; left > 0; left -= kStripFrames) {
      RunStrip(call, left < kStripFrames ? int(left) : kStripFrames);
    }
  } else {
    for (int32_t frame = 0; frame < frameCount; ++frame) RunFrame(call);
  }
}

}  // namespace orvo

// The frame loop of both channel routines, for any channel layout
// (frame/channel_layouts.h).
//
// A frame runs in seven stages, in this order:
//   1. the oscillator, the noise and, group by group, the input stage;
//   2. group by group, the detector source and the cascade;
//   3. group by group, the band compressors, giving the detector level;
//   4. the level curve's target and the falling timing for that level;
//   5. the gain cell, giving the cell value and the band gain;
//   6. group by group, the cell applied to the stage signal (what the
//      feedback detector of the next frame hears) and the rest of the output
//      path up to the saturation stage;
//   7. group by group, the saturation stage, and the samples written.
// Frames run through the stages as a pipeline: a step of the loop runs stage
// 1 of frame n and each later stage for a frame its lag behind (Lags). With
// every lag 0 that is one frame after the other. Overlapped, the processor
// works on neighbouring frames at once, and since each stage touches its own
// state fields and keeps its own frame order, the bits are the same whenever
// CallAliasing::overlapKeepsResults (frame/overlap.h) says so. With the
// feedback detector, stage 2 of a frame needs the cell's product of the frame
// before, so stages 2 to 5 and the product keep one lag among themselves; the
// input stage runs ahead of them and the rest of the output path behind.
// One channel's cascade may also be in flight (CascadeInFlight): stage 2 then
// spans kCascadeFlightSteps + 1 steps, its sections each on their own frame,
// and the stages after it lag that many frames more.
#pragma once

#include <bit>
#include <type_traits>

#include "builds/lanes.h"
#include "cell/gain_cell.h"
#include "cell/output_path.h"
#include "detector/band_compressor.h"
#include "detector/detector_cascade.h"
#include "detector/detector_source.h"
#include "detector/input_stage.h"
#include "frame/call_coefficients.h"
#include "frame/channel_layouts.h"
#include "frame/overlap.h"
#include "primitives/absolute_value.h"
#include "primitives/noise_generator.h"
#include "primitives/sine_oscillator.h"
#include "records/blocks.h"
#include "records/frame_view.h"

namespace orvo {

/// What every frame of one call shares.
template <class Layout>
struct Call {
  using Memory = typename Layout::Memory;

  Call(const BufferDescriptor* inputs, const BufferDescriptor* outputs, int32_t frameCount,
       const ParameterBlock& params, InstanceState* state, const ResourceBlock& resources)
      : params(params),
        coefficients(TakeSnapshot<typename Layout::Coefficient>(params, frameCount > 0)),
        tables(SelectCellTables(params, resources.levelCurves, resources.timingTables)),
        state(state) {
    for (int c = 0; c < Layout::kChannels; ++c) {
      in[c] = Cursor(inputs[c]);
      out[c] = Cursor(outputs[c]);
    }
  }

  const ParameterBlock& params;
  const CallCoefficients<typename Layout::Coefficient> coefficients;
  const CellTablesInMemory tables;
  // Valid whenever the call has frames to run, and only then read.
  InstanceState* const state;
  Cursor in[Layout::kChannels];
  Cursor out[Layout::kChannels];
  Memory memory[Layout::kMemories];
};

/// What the stages read on every frame from blocks the host could change while
/// the call runs: the cell's tables and the parameter block's per-frame words,
/// either where they are or held for a call in which nothing writes to them.
template <class Tables, class Frame>
struct BlockReads {
  const Tables& tables;
  const Frame& frame;
};

/// What one frame's stages hand on to the next.
template <class Layout>
struct FrameValues {
  Real hum;
  NoisePair noise;
  InputStageResult<typename Layout::Value> input[Layout::kGroups];
  typename Layout::Value cascade[Layout::kGroups];
  // The output path's value: the cell's product where stage 5 applies the
  // cell, then the coloured signal that stage 7 writes (one slot for both:
  // a frame's values stay small).
  typename Layout::Value output[Layout::kGroups];
  Real level;
  CellTargets targets;
  CellOutput cell;
};

/// The instance state's fields that a stage carries from one frame to the
/// next, kept in registers from frame to frame and stored on every frame as
/// the stages run. Where a call's own output may land in the instance state,
/// they are taken from it afresh for every frame.
template <class Layout>
struct CarriedState {
  using V = typename Layout::Value;

  explicit CarriedState(const InstanceState& s)
      : oscillator{s.oscCos, s.oscSin},
        seed(static_cast<uint32_t>(s.noiseSeed)),
        cells{s.cellMajor, s.cellMinor} {
    for (int g = 0; g < Layout::kGroups; ++g) {
      feedback[g] = Gathered<V>(
          [&](int c) -> const float& { return s.channels[Layout::First(g) + c].feedbackSample; });
    }
  }

  OscillatorState oscillator;
  uint32_t seed;
  DoublePair cells;
  V feedback[Layout::kGroups];  // each channel's feedbackSample, widened
};

/// Stage 2 for group g, from its input stage's result: the detector source
/// and the cascade.
template <class Layout, class Reads>
ORVO_INLINE typename Layout::Value DetectGroup(
    Call<Layout>& call, const Reads& reads, const CarriedState<Layout>& carried,
    const InputStageResult<typename Layout::Value>& input, int g) {
  const auto& co = call.coefficients;
  const typename Layout::Value r = DetectorSource(input.inputSample, input.stageSignal,
                                                  reads.frame, co.blendAmount, carried.feedback[g]);
  return DetectorCascade(r, reads.frame, co.detectorSections, Layout::Slots(call.memory, g));
}

/// Stage 2: every group's detector source and cascade.
template <class Layout, class Reads>
ORVO_INLINE void DetectorStage(Call<Layout>& call, const Reads& reads,
                               const CarriedState<Layout>& carried, FrameValues<Layout>& f) {
  for (int g = 0; g < Layout::kGroups; ++g) {
    f.cascade[g] = DetectGroup(call, reads, carried, f.input[g], g);
  }
}

#if ORVO_LANES
/// Stage 2 of one channel with its cascade in flight (CascadeInFlight): the
/// detector source of `newest` (frame m) goes in, and the cascade's output for
/// `oldest` (frame m - 2) comes out; `begun[j]` says whether frame m - j is
/// one of the call's. Feed-forward only, with the switches held for the call:
/// the feedback detector's source would need a cell that runs steps later.
template <bool kAll, class Reads>
ORVO_INLINE void DetectorStageInFlight(Call<MonoLayout>& call, const Reads& reads,
                                       const CarriedState<MonoLayout>& carried,
                                       const FrameValues<MonoLayout>& newest,
                                       FrameValues<MonoLayout>& oldest, CascadeInFlight& flight,
                                       const bool (&begun)[kCascadeFlightSteps + 1]) {
  const auto& co = call.coefficients;
  const Real r = DetectorSource(newest.input[0].inputSample, newest.input[0].stageSignal,
                                reads.frame, co.blendAmount, carried.feedback[0]);
  const Real y = CascadeInFlightStep<kAll>(r, reads.frame, co.detectorSections, flight,
                                           call.memory, begun);
  if (begun[kCascadeFlightSteps]) oldest.cascade[0] = y;
}
#endif

/// Stage 1: the generators, then every group's input stage, and with
/// `kDetect` stage 2 of the same frame group by group as well (which keeps
/// each group's chain together: code generation only).
template <bool kDetect, class Layout, class Reads>
ORVO_INLINE void InputStep(Call<Layout>& call, const Reads& reads, CarriedState<Layout>& carried,
                           FrameValues<Layout>& f) {
  const auto& frame = reads.frame;
  InstanceState& state = *call.state;

  f.hum = SineOscillator(carried.oscillator, frame);
  state.oscCos = carried.oscillator.cosine;
  state.oscSin = carried.oscillator.sine;
  f.noise = NoiseGenerator(carried.seed);
  state.noiseSeed = static_cast<int32_t>(carried.seed);

  for (int g = 0; g < Layout::kGroups; ++g) {
    const InputStageResult<typename Layout::Value> input =
        InputStage(Layout::Read(call.in, g), Layout::Noise(f.noise, g),
                   call.coefficients.inputSection,
                   Layout::Slots(call.memory, g)[slot::kInputSection], state, Layout::First(g));
    // Field by field: the x87 builds copy a whole record through integer
    // registers, four bytes at a time, which the 80-bit loads of the next
    // stage then wait for (code generation only).
    f.input[g].stageSignal = input.stageSignal;
    f.input[g].inputSample = input.inputSample;
    if constexpr (kDetect) f.cascade[g] = DetectGroup(call, reads, carried, input, g);
  }
  for (int c = 0; c < Layout::kChannels; ++c) call.in[c].advance();
}

/// Stage 3: every group's band compressors, then the detector level.
template <class Layout, class Reads>
ORVO_INLINE void BandStage(Call<Layout>& call, const Reads& reads, FrameValues<Layout>& f) {
  using V = typename Layout::Value;
  const auto& frame = reads.frame;
  const auto& co = call.coefficients;
  InstanceState& state = *call.state;

  // The level is the largest magnitude, channel 0 first; a NaN never wins the
  // comparison, so it leaves the level where it was.
  Real level = 0.0;
  for (int g = 0; g < Layout::kGroups; ++g) {
    const int first = Layout::First(g);
    typename Layout::Memory* slots = Layout::Slots(call.memory, g);
    V d = f.cascade[g];
    if (frame.bandCompA()) {
      d = BandCompressor(d, co.bandCompA, CompressedBand::kSum, slots[slot::kBandCompASplit],
                         &ChannelState::envelopeA, state, first);
    }
    if (frame.bandCompB()) {
      d = BandCompressor(d, co.bandCompB, CompressedBand::kDifference, slots[slot::kBandCompBSplit],
                         &ChannelState::envelopeB, state, first);
    }
    const V magnitude = AbsoluteValue(d);
    for (int c = 0; c < kLanes<V>; ++c) level = GreaterOf(Lane(magnitude, c), level);
  }
  f.level = level;
}

/// Stage 4: what the cell takes from the level.
template <class Layout, class Reads>
ORVO_INLINE void LookupStage(const Reads& reads, FrameValues<Layout>& f) {
  f.targets = CellTargetsFor(f.level, reads.tables, reads.frame);
}

/// The cell applied to group g's stage signal (see Lags).
template <class Layout>
ORVO_INLINE typename Layout::Value ApplyCellTo(Call<Layout>& call, CarriedState<Layout>& carried,
                                               const FrameValues<Layout>& f, int g) {
  return ApplyCell(f.cell.value, f.input[g].stageSignal, *call.state, Layout::First(g),
                   carried.feedback[g]);
}

/// Stage 5: the one cell of the frame, and with `kApply` the cell applied.
template <bool kApply, class Layout, class Reads>
ORVO_INLINE void CellStage(Call<Layout>& call, const Reads& reads, CarriedState<Layout>& carried,
                           FrameValues<Layout>& f) {
  f.cell = GainCell(f.targets, carried.cells, reads.frame, *call.state);
  if constexpr (kApply) {
    for (int g = 0; g < Layout::kGroups; ++g) f.output[g] = ApplyCellTo(call, carried, f, g);
  }
}

/// Stage 6: every group's output path up to the saturation stage, without
/// `kApplied` starting with the cell applied.
template <bool kApplied, class Layout, class Reads>
ORVO_INLINE void OutputStage(Call<Layout>& call, const Reads& reads,
                             CarriedState<Layout>& carried, FrameValues<Layout>& f) {
  for (int g = 0; g < Layout::kGroups; ++g) {
    const typename Layout::Value y = kApplied ? f.output[g] : ApplyCellTo(call, carried, f, g);
    f.output[g] = ColouredOutput(y, f.cell.bandGain, f.hum, Layout::Noise(f.noise, g),
                                   call.coefficients.output, reads.frame,
                                   Layout::Slots(call.memory, g));
  }
}

/// Stage 7: every group's saturation stage, and the samples written.
template <class Layout, class Reads>
ORVO_INLINE void WriteStage(Call<Layout>& call, const Reads& reads, const FrameValues<Layout>& f) {
  using V = typename Layout::Value;
  for (int g = 0; g < Layout::kGroups; ++g) {
    const int first = Layout::First(g);
    float* out[kLanes<V>];
    for (int c = 0; c < kLanes<V>; ++c) out[c] = call.out[first + c].get();
    WriteOutput(f.output[g], f.input[g].inputSample, call.coefficients.output, reads.frame,
                Layout::Slots(call.memory, g), *call.state, first, out);
  }
  for (int c = 0; c < Layout::kChannels; ++c) call.out[c].advance();
}

/// How far behind stage 1 each later stage runs, in frames: in one step of
/// the loop, stage 1 runs for frame n, stage 2 for frame n - detector, stage
/// 3 for n - bands, stage 4 for n - lookup, stage 5 for n - cell, stage 6 for
/// n - output and stage 7 for n - write. All 0 is one frame after the other.
/// The cell is applied to the stage signals by stage 5 with
/// `kApplyWithCell` (the next frame's feedback detector then has it a step
/// earlier), else at the start of stage 6 (code generation only: the product
/// then stays in registers). With `kCascadeInFlight`, stage 2 begins frame
/// n - detector and finishes frame n - detector - kCascadeFlightSteps.
template <uint32_t kDetector, uint32_t kBands, uint32_t kLookup, uint32_t kCell, uint32_t kOutput,
          uint32_t kWrite, bool kApplyWithCell = false, bool kCascadeInFlight = false>
struct Lags {
  static_assert(kDetector <= kBands && kBands <= kLookup && kLookup <= kCell &&
                kCell <= kOutput && kOutput <= kWrite);
  // A cascade in flight (CascadeInFlight) finishes a frame
  // kCascadeFlightSteps after stage 2 begins it, in one channel's layout of a
  // build with lanes.
  static_assert(!kCascadeInFlight || (ORVO_LANES && kDetector + kCascadeFlightSteps <= kBands &&
                                      !kApplyWithCell));
  static constexpr uint32_t detector = kDetector, bands = kBands, lookup = kLookup, cell = kCell,
                            output = kOutput, write = kWrite;
  static constexpr bool applyWithCell = kApplyWithCell;
  static constexpr bool cascadeInFlight = kCascadeInFlight;
  // Frame n's values live in slot n % slots until its last stage has run: a
  // power of two, so that finding a slot takes a mask (code generation only).
  static constexpr uint32_t slots = std::bit_ceil(kWrite + 1);
};
using OneAtATime = Lags<0, 0, 0, 0, 0, 0>;

/// Step n of the loop, in which stage 1 runs for frame n and each later stage
/// for the frame its lag gives, of those that are frames of the call. With
/// `kAllStages`, n is far enough into the call's frames for all seven to be.
template <class L, bool kAllStages, class Layout, class Reads, class Flight>
ORVO_INLINE void Step(Call<Layout>& call, const Reads& reads, CarriedState<Layout>& carried,
                      FrameValues<Layout>* f, [[maybe_unused]] Flight& flight, uint32_t n,
                      uint32_t frames) {
  constexpr uint32_t kSlots = L::slots;
  const auto has = [&](uint32_t lag) { return kAllStages || (n >= lag && n - lag < frames); };
  if (has(0)) {
    InputStep<L::detector == 0 && !L::cascadeInFlight>(call, reads, carried, f[n % kSlots]);
  }
#if ORVO_LANES
  if constexpr (L::cascadeInFlight) {
    static_assert(kCascadeFlightSteps == 2);
    const bool begun[] = {has(L::detector), has(L::detector + 1), has(L::detector + 2)};
    if (begun[0] || begun[1] || begun[2]) {
      const uint32_t m = n - L::detector;
      DetectorStageInFlight<kAllStages>(call, reads, carried, f[m % kSlots],
                                        f[(m - kCascadeFlightSteps) % kSlots], flight, begun);
    }
  } else
#endif
  if constexpr (L::detector > 0) {
    if (has(L::detector)) DetectorStage(call, reads, carried, f[(n - L::detector) % kSlots]);
  }
  if (has(L::bands)) BandStage(call, reads, f[(n - L::bands) % kSlots]);
  if (has(L::lookup)) LookupStage(reads, f[(n - L::lookup) % kSlots]);
  if (has(L::cell)) CellStage<L::applyWithCell>(call, reads, carried, f[(n - L::cell) % kSlots]);
  if (has(L::output)) {
    OutputStage<L::applyWithCell>(call, reads, carried, f[(n - L::output) % kSlots]);
  }
  if (has(L::write)) WriteStage(call, reads, f[(n - L::write) % kSlots]);
}

/// A step at either end of a call, where some stages have no frame to run:
/// out of line, since it runs a few times a call (code generation only).
template <class L, class Layout, class Reads, class Flight>
[[gnu::noinline]] void StepAtEnd(Call<Layout>& call, const Reads& reads,
                                 CarriedState<Layout>& carried, FrameValues<Layout>* f,
                                 Flight& flight, uint32_t n, uint32_t frames) {
  Step<L, false>(call, reads, carried, f, flight, n, frames);
}

/// What a cascade in flight carries from step to step, where the lags have
/// one; nothing otherwise.
struct NoCascadeInFlight {};
template <class L, class Layout>
struct CascadeFlight {
  using type = NoCascadeInFlight;
  static type Take(const Call<Layout>&) { return {}; }
  static void GiveBack(const type&, Call<Layout>&) {}
};
#if ORVO_LANES
template <class L>
  requires(L::cascadeInFlight)
struct CascadeFlight<L, MonoLayout> {
  using type = CascadeInFlight;
  static type Take(const Call<MonoLayout>& call) {
    return TakeCascadeInFlight(call.coefficients.detectorSections, call.memory);
  }
  static void GiveBack(const type& k, Call<MonoLayout>& call) {
    GiveBackCascadeInFlight(k, call.memory);
  }
};
#endif

/// Every frame of a call through the six stages with the given lags, the
/// stages reading the tables and per-frame words through `reads`.
/// `outputReachesState`: an output sample may land in the instance state.
template <class L, class Layout, class Reads>
void RunFrames(Call<Layout>& call, const Reads& reads, int32_t frameCount,
               bool outputReachesState) {
  if (frameCount <= 0) return;
  const uint32_t frames = uint32_t(frameCount);
  FrameValues<Layout> f[L::slots];
  CarriedState<Layout> carried(*call.state);
  using Flight = CascadeFlight<L, Layout>;
  typename Flight::type flight = Flight::Take(call);
  if constexpr (L::write > 0 && kLoopEndsApart) {
    // Overlapped, the output never reaches the state.
    uint32_t n = 0;
    for (; n < L::write && n < frames; ++n) {
      StepAtEnd<L>(call, reads, carried, f, flight, n, frames);
    }
    for (; n < frames; ++n) Step<L, true>(call, reads, carried, f, flight, n, frames);
    for (; n < frames + L::write; ++n) StepAtEnd<L>(call, reads, carried, f, flight, n, frames);
  } else {
    for (uint32_t n = 0; n < frames + L::write; ++n) {
      if (outputReachesState) carried = CarriedState<Layout>(*call.state);
      Step<L, L::write == 0>(call, reads, carried, f, flight, n, frames);
    }
  }
  Flight::GiveBack(flight, call);
}

/// Overlapped, the lookups, the cell and the output path each run one frame
/// behind the stage before them, so that their work is ready when the
/// processor reaches it and apart from the next stage's. The band
/// compressors run with the cascade and the saturation stage with the output
/// path, or, when they are on as the call starts, a frame behind them, which
/// breaks a long chain in two (measured best on every build; which lags a
/// call takes is code generation only).
template <uint32_t kBandsApart, uint32_t kSaturationApart, bool kInFlight = false>
using OverlappedLags =
    Lags<0, kBandsApart + kCascadeFlightSteps * kInFlight,
         kBandsApart + kCascadeFlightSteps * kInFlight + 1,
         kBandsApart + kCascadeFlightSteps * kInFlight + 2,
         kBandsApart + kCascadeFlightSteps * kInFlight + 3 - kSaturationApart,
         kBandsApart + kCascadeFlightSteps * kInFlight + 3, false, kInFlight>;

/// Whether a layout's cascade runs in flight when its frames overlap: one
/// channel, where the build has lanes (measured faster; code generation only).
template <class Layout>
constexpr bool kCascadeFlies = ORVO_LANES && std::is_same_v<Layout, MonoLayout>;

/// The plain chain (no band compressor, no saturation stage) in a long block:
/// OverlappedLags<0, 0> where double values live in SSE2 registers; on the
/// x87 unit the level a frame behind the cascade and looked up in the same
/// step, the cell and the output path a frame apart each (measured best on
/// the three x87 and mixed builds, 2 to 13% faster than OverlappedLags<0, 0>;
/// code generation only).
template <bool kInFlight>
using HeldPlainLags = std::conditional_t<ORVO_ARITHMETIC == ORVO_ARITH_SSE2,
                                         OverlappedLags<0, 0, kInFlight>, Lags<0, 1, 1, 2, 3, 3>>;

/// With the feedback detector: the detector, the lookups and the cell of a
/// frame in one step, a frame behind its input stage and a frame ahead of
/// its output path.
using FeedbackLags = Lags<1, 1, 1, 1, 2, 2, true>;

/// The shortest block whose frames repay holding what they read (measured).
constexpr int32_t kHoldReadsFrom = 8;

/// Every frame of a call with the given lags, the stages reading the tables
/// and the per-frame words where they are.
template <class L, class Layout>
void RunFramesReadingLive(Call<Layout>& call, int32_t frameCount, bool outputReachesState) {
  const LiveFrame frame(call.params);
  RunFrames<L>(call, BlockReads<CellTablesInMemory, LiveFrame>{call.tables, frame}, frameCount,
               outputReachesState);
}

/// The same with the tables and the per-frame words held for the call: for a
/// call in which nothing writes to them, the same values.
template <class L, class Layout>
void RunFramesReadingHeld(Call<Layout>& call, int32_t frameCount, bool outputReachesState) {
  const auto tables = HeldTables(call.tables);
  const HeldWords words(call.params);
  const HeldFrame frame(words);
  RunFrames<L>(call, BlockReads<decltype(tables), HeldFrame>{tables, frame}, frameCount,
               outputReachesState);
}

/// The shortest block in which the cascade in flight repays its longer ends
/// (measured: from about 48 frames on it is faster).
constexpr int32_t kCascadeFliesFrom = 64;

/// A feed-forward call with what it reads held, its cascade in flight where
/// `kInFlight` says so.
template <bool kInFlight, class Layout>
void RunFeedForwardHeld(Call<Layout>& call, int32_t frameCount, bool bands, bool saturation) {
  if (bands && saturation) {
    RunFramesReadingHeld<OverlappedLags<1, 1, kInFlight>>(call, frameCount, false);
  } else if (bands) {
    RunFramesReadingHeld<OverlappedLags<1, 0, kInFlight>>(call, frameCount, false);
  } else if (saturation) {
    RunFramesReadingHeld<OverlappedLags<0, 1, kInFlight>>(call, frameCount, false);
  } else {
    RunFramesReadingHeld<HeldPlainLags<kInFlight>>(call, frameCount, false);
  }
}

/// Every frame of a call overlapped, for a call whose aliasing allows it
/// (CallAliasing::overlapKeepsResults), reading what the frames read held for
/// the call where `hold` says so. Short blocks, which read live, take the
/// plain lags only: that spares the library three more copies of the loop.
template <class Layout>
void RunOverlapped(Call<Layout>& call, int32_t frameCount, bool hold) {
  const ParameterBlock& p = call.params;
  const bool bands = p.bandCompA.enable != 0 || p.bandCompB.enable != 0;
  const bool saturation = p.saturationEnable != 0;
  if (p.feedbackDetect != 0) {
    if (hold) {
      RunFramesReadingHeld<FeedbackLags>(call, frameCount, false);
    } else {
      RunFramesReadingLive<FeedbackLags>(call, frameCount, false);
    }
  } else if (!hold) {
    RunFramesReadingLive<OverlappedLags<0, 0>>(call, frameCount, false);
  } else if (kCascadeFlies<Layout> && frameCount >= kCascadeFliesFrom) {
    RunFeedForwardHeld<kCascadeFlies<Layout>>(call, frameCount, bands, saturation);
  } else {
    RunFeedForwardHeld<false>(call, frameCount, bands, saturation);
  }
}

/// How a block's frames run: as fast as gives the same results (frames
/// overlapped, what they read held, where the call allows it), or as defined,
/// one frame after the other, each reading the blocks where they are.
enum class FrameOrder { kFastestExact, kAsDefined };

/// Either channel routine: the snapshot, the working copies of the memories,
/// every frame, and the copies back into the store, also for an empty block.
template <class Layout>
void ProcessBlock(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                  int32_t frameCount, const ParameterBlock& params, InstanceState* state,
                  const ResourceBlock& resources, FrameOrder order = FrameOrder::kFastestExact) {
  const CallExtents extents{
      inputBuffers, outputBuffers, Layout::kChannels,     frameCount,
      &params,      state,         resources.levelCurves, resources.timingTables};
  Call<Layout> call(inputBuffers, outputBuffers, frameCount, params, state, resources);
  Layout::Load(call.memory, resources.filterStore);
  const bool fastest = order == FrameOrder::kFastestExact;
  const CallAliasing aliasing = AliasingOf(extents);
  const bool hold = fastest && frameCount >= kHoldReadsFrom && !aliasing.readBlocksMayChange;
  if (fastest && aliasing.overlapKeepsResults) {
    RunOverlapped(call, frameCount, hold);
  } else if (hold) {
    RunFramesReadingHeld<OneAtATime>(call, frameCount, aliasing.outputReachesState);
  } else {
    RunFramesReadingLive<OneAtATime>(call, frameCount, aliasing.outputReachesState);
  }
  Layout::Store(resources.filterStore, call.memory);
}

}  // namespace orvo

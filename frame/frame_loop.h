// The frame loop of both channel routines, for any channel layout
// (frame/channel_layouts.h): the mechanism that runs a call's frames with a
// set of lags. Which lags a call takes is the schedule's
// (frame/schedule.h).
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
// Frames run through the stages as a pipeline: step n of the loop runs stage
// 1 of frame n and each later stage for a frame its lag behind (LagSet). With
// every lag 0 that is one frame after the other. Overlapped, the processor
// works on neighbouring frames at once, and since each stage touches its own
// state fields and keeps its own frame order, the bits are the same whenever
// CallAliasing::overlapKeepsResults (frame/overlap.h) says so. With the
// feedback detector, stage 2 of a frame needs the cell's product of the frame
// before, so stages 2 to 5 and the product keep one lag among themselves; the
// input stage runs ahead of them and the rest of the output path behind.
// Stage 2 may span several steps (DetectorStep): one channel's cascade in
// flight (CascadeInFlight) begins a frame in one step and finishes it
// kCascadeFlightSteps later, its sections each on their own frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "builds/lanes.h"
#include "cell/gain_cell.h"
#include "cell/output_path.h"
#include "detector/band_compressor.h"
#include "detector/detector_cascade.h"
#include "detector/detector_source.h"
#include "detector/input_stage.h"
#include "frame/call_coefficients.h"
#include "frame/channel_layouts.h"
#include "frame/lag_set.h"
#include "frame/overlap.h"
#include "frame/schedule.h"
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
template <class Tables, class Words>
struct BlockReads {
  const Tables& tables;
  const Words& words;
};

/// What one frame's stages hand on to its later stages, kept for the frame
/// until its last stage has run.
template <class Layout>
struct StageValues {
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
                                                  reads.words, co.blendAmount, carried.feedback[g]);
  return DetectorCascade(r, reads.words, co.detectorSections, Layout::Slots(call.memory, g));
}

/// Stage 2: every group's detector source and cascade.
template <class Layout, class Reads>
ORVO_INLINE void DetectorStage(Call<Layout>& call, const Reads& reads,
                               const CarriedState<Layout>& carried, StageValues<Layout>& f) {
  for (int g = 0; g < Layout::kGroups; ++g) {
    f.cascade[g] = DetectGroup(call, reads, carried, f.input[g], g);
  }
}

#if ORVO_LANES
/// Stage 2 of one channel with its cascade in flight (CascadeInFlight): the
/// detector source of `newest` (frame m) goes in, and the cascade's output for
/// `oldest` (frame m - kCascadeFlightSteps) comes out; `begun[j]` says whether
/// frame m - j is one of the call's. Feed-forward only: the feedback
/// detector's source would need a cell that runs steps later.
template <bool kAll, class Reads>
ORVO_INLINE void DetectorStageInFlight(Call<MonoLayout>& call, const Reads& reads,
                                       const CarriedState<MonoLayout>& carried,
                                       const StageValues<MonoLayout>& newest,
                                       StageValues<MonoLayout>& oldest, CascadeInFlight& flight,
                                       const bool (&begun)[kCascadeFlightSteps + 1]) {
  const auto& co = call.coefficients;
  const Real r = DetectorSource(newest.input[0].inputSample, newest.input[0].stageSignal,
                                reads.words, co.blendAmount, carried.feedback[0]);
  const Real y = CascadeInFlightStep<kAll>(r, reads.words, co.detectorSections, flight,
                                           call.memory, begun);
  if (begun[kCascadeFlightSteps]) oldest.cascade[0] = y;
}
#endif

/// Stage 1: the generators, then every group's input stage, and with
/// `kDetect` stage 2 of the same frame group by group as well (which keeps
/// each group's chain together: code generation only).
template <bool kDetect, class Layout, class Reads>
ORVO_INLINE void InputStep(Call<Layout>& call, const Reads& reads, CarriedState<Layout>& carried,
                           StageValues<Layout>& f) {
  InstanceState& state = *call.state;

  f.hum = SineOscillator(carried.oscillator, reads.words);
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
ORVO_INLINE void BandStage(Call<Layout>& call, const Reads& reads, StageValues<Layout>& f) {
  using V = typename Layout::Value;
  const auto& words = reads.words;
  const auto& co = call.coefficients;
  InstanceState& state = *call.state;

  // The level is the largest magnitude, channel 0 first; a NaN never wins the
  // comparison, so it leaves the level where it was.
  Real level = 0.0;
  for (int g = 0; g < Layout::kGroups; ++g) {
    const int first = Layout::First(g);
    typename Layout::Memory* slots = Layout::Slots(call.memory, g);
    V d = f.cascade[g];
    if (words.bandCompA()) {
      d = BandCompressor(d, co.bandCompA, CompressedBand::kSum, slots[slot::kBandCompASplit],
                         &ChannelState::envelopeA, state, first);
    }
    if (words.bandCompB()) {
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
ORVO_INLINE void LookupStage(const Reads& reads, StageValues<Layout>& f) {
  f.targets = CellTargetsFor(f.level, reads.tables, reads.words);
}

/// The cell applied to group g's stage signal (see LagSet::applyWithCell).
template <class Layout>
ORVO_INLINE typename Layout::Value ApplyCellTo(Call<Layout>& call, CarriedState<Layout>& carried,
                                               const StageValues<Layout>& f, int g) {
  return ApplyCell(f.cell.value, f.input[g].stageSignal, *call.state, Layout::First(g),
                   carried.feedback[g]);
}

/// Stage 5: the one cell of the frame, and with `kApply` the cell applied.
template <bool kApply, class Layout, class Reads>
ORVO_INLINE void CellStage(Call<Layout>& call, const Reads& reads, CarriedState<Layout>& carried,
                           StageValues<Layout>& f) {
  f.cell = GainCell(f.targets, carried.cells, reads.words, *call.state);
  if constexpr (kApply) {
    for (int g = 0; g < Layout::kGroups; ++g) f.output[g] = ApplyCellTo(call, carried, f, g);
  }
}

/// Stage 6: every group's output path up to the saturation stage, without
/// `kApplied` starting with the cell applied.
template <bool kApplied, class Layout, class Reads>
ORVO_INLINE void OutputStage(Call<Layout>& call, const Reads& reads,
                             CarriedState<Layout>& carried, StageValues<Layout>& f) {
  for (int g = 0; g < Layout::kGroups; ++g) {
    const typename Layout::Value y = kApplied ? f.output[g] : ApplyCellTo(call, carried, f, g);
    f.output[g] = ColouredOutput(y, f.cell.bandGain, f.hum, Layout::Noise(f.noise, g),
                                   call.coefficients.output, reads.words,
                                   Layout::Slots(call.memory, g));
  }
}

/// Stage 7: every group's saturation stage, and the samples written.
template <class Layout, class Reads>
ORVO_INLINE void WriteStage(Call<Layout>& call, const Reads& reads, const StageValues<Layout>& f) {
  using V = typename Layout::Value;
  for (int g = 0; g < Layout::kGroups; ++g) {
    const int first = Layout::First(g);
    float* out[kLanes<V>];
    for (int c = 0; c < kLanes<V>; ++c) out[c] = call.out[first + c].get();
    WriteOutput(f.output[g], f.input[g].inputSample, call.coefficients.output, reads.words,
                Layout::Slots(call.memory, g), *call.state, first, out);
  }
  for (int c = 0; c < Layout::kChannels; ++c) call.out[c].advance();
}

/// Stage 2 as a step of the loop runs it, for lags L: the one stage that may
/// take a frame over several steps. It begins frame n - L.detector in step n
/// and finishes it kSpan steps later, carrying what it needs from step to
/// step in a `Carried`, taken from the call's memories before the first step
/// and given back after the last. Plainly it is a stage of one step, run
/// with stage 1 where it does not lag (`kWithInput`).
template <LagSet L, class Layout>
struct DetectorStep {
  static constexpr uint32_t kSpan = 0;
  static constexpr bool kWithInput = L.detector == 0;
  struct Carried {};
  static Carried Take(const Call<Layout>&) { return {}; }
  static void GiveBack(const Carried&, Call<Layout>&) {}

  /// Step n's part of the stage; `has(lag)` says whether frame n - lag is
  /// one of the call's.
  template <bool kAllStages, class Reads, class Has>
  ORVO_INLINE static void Run(Call<Layout>& call, const Reads& reads,
                              const CarriedState<Layout>& carried, StageValues<Layout>* f,
                              Carried&, uint32_t n, const Has& has) {
    if constexpr (!kWithInput) {
      if (has(L.detector)) DetectorStage(call, reads, carried, f[(n - L.detector) % L.Slots()]);
    }
  }
};

#if ORVO_LANES
/// One channel's cascade in flight: frames n - L.detector to
/// n - L.detector - kSpan are in it during step n.
template <LagSet L>
  requires(L.cascadeInFlight)
struct DetectorStep<L, MonoLayout> {
  static constexpr uint32_t kSpan = kCascadeFlightSteps;
  static constexpr bool kWithInput = false;
  using Carried = CascadeInFlight;
  static Carried Take(const Call<MonoLayout>& call) {
    return TakeCascadeInFlight(call.coefficients.detectorSections, call.memory);
  }
  static void GiveBack(const Carried& k, Call<MonoLayout>& call) {
    GiveBackCascadeInFlight(k, call.memory);
  }

  template <bool kAllStages, class Reads, class Has>
  ORVO_INLINE static void Run(Call<MonoLayout>& call, const Reads& reads,
                              const CarriedState<MonoLayout>& carried,
                              StageValues<MonoLayout>* f, Carried& flight, uint32_t n,
                              const Has& has) {
    RunSpan<kAllStages>(call, reads, carried, f, flight, n, has,
                        std::make_integer_sequence<uint32_t, kSpan + 1>{});
  }

 private:
  template <bool kAllStages, class Reads, class Has, uint32_t... j>
  ORVO_INLINE static void RunSpan(Call<MonoLayout>& call, const Reads& reads,
                                  const CarriedState<MonoLayout>& carried,
                                  StageValues<MonoLayout>* f, Carried& flight, uint32_t n,
                                  const Has& has, std::integer_sequence<uint32_t, j...>) {
    const bool begun[] = {has(L.detector + j)...};
    if ((begun[j] || ...)) {
      const uint32_t m = n - L.detector;
      DetectorStageInFlight<kAllStages>(call, reads, carried, f[m % L.Slots()],
                                        f[(m - kSpan) % L.Slots()], flight, begun);
    }
  }
};
#endif

/// Whether the loop runs lags L in a layout.
template <LagSet L, class Layout>
constexpr bool kRunnable =
    L.Runnable(ORVO_LANES && std::is_same_v<Layout, MonoLayout>) &&
    L.detector + DetectorStep<L, Layout>::kSpan <= L.bands;

/// Whether a step takes the carried fields afresh from the instance state
/// (CallAliasing::outputReachesState). Frames overlap only in a call whose
/// output cannot reach the state (ScheduleIsSound, and CallAliasing sets
/// overlapKeepsResults only where outputReachesState is false), so the loop
/// whose ends run apart, which runs only lags that overlap frames, has no
/// such choice. The loop of one body tests it, also where it is false (code
/// generation only: the x87 builds' loop as measured).
template <LagSet L>
using TakesStateAfresh =
    std::conditional_t<L.Overlaps() && kLoopEndsApart, std::false_type, bool>;

/// Step n of the loop, in which stage 1 runs for frame n and each later stage
/// for the frame its lag gives, of those that are frames of the call. With
/// `kAllStages`, n is far enough into the call's frames for all seven to be.
template <LagSet L, bool kAllStages, class Layout, class Reads>
ORVO_INLINE void Step(Call<Layout>& call, const Reads& reads, CarriedState<Layout>& carried,
                      StageValues<Layout>* f,
                      typename DetectorStep<L, Layout>::Carried& detectorCarried, uint32_t n,
                      uint32_t frames) {
  constexpr uint32_t kSlots = L.Slots();
  using Detector = DetectorStep<L, Layout>;
  const auto has = [&](uint32_t lag) { return kAllStages || (n >= lag && n - lag < frames); };
  if (has(0)) InputStep<Detector::kWithInput>(call, reads, carried, f[n % kSlots]);
  Detector::template Run<kAllStages>(call, reads, carried, f, detectorCarried, n, has);
  if (has(L.bands)) BandStage(call, reads, f[(n - L.bands) % kSlots]);
  if (has(L.lookup)) LookupStage(reads, f[(n - L.lookup) % kSlots]);
  if (has(L.cell)) CellStage<L.applyWithCell>(call, reads, carried, f[(n - L.cell) % kSlots]);
  if (has(L.output)) {
    OutputStage<L.applyWithCell>(call, reads, carried, f[(n - L.output) % kSlots]);
  }
  if (has(L.write)) WriteStage(call, reads, f[(n - L.write) % kSlots]);
}

/// A step at either end of a call, where some stages have no frame to run:
/// out of line, since it runs a few times a call (code generation only).
template <LagSet L, class Layout, class Reads>
[[gnu::noinline]] void StepAtEnd(Call<Layout>& call, const Reads& reads,
                                 CarriedState<Layout>& carried, StageValues<Layout>* f,
                                 typename DetectorStep<L, Layout>::Carried& detectorCarried,
                                 uint32_t n, uint32_t frames) {
  Step<L, false>(call, reads, carried, f, detectorCarried, n, frames);
}

/// Every frame of a call through the seven stages with lags L, the stages
/// reading the tables and per-frame words through `reads`: the loop of a lag
/// set, inline or out of line as the build's knob says (code generation
/// only). `takeStateAfresh` is a TakesStateAfresh<L>, its type deduced so
/// that the signature names nothing local to the file (kLoopEndsApart): out
/// of line, the loop is then a function of the program's, as before the
/// schedule was a table. Local to the file, the same code (but for its
/// arguments in registers, and with them on the stack too) made
/// dsp_generic's one-frame stereo call slower under wine (measured:
/// bench/README.md).
template <LagSet L, class Layout, class Reads, class Afresh>
ORVO_LOOP_OF_A_LAG_SET void RunFrames(Call<Layout>& call, const Reads& reads,
                                      int32_t frameCount, Afresh takeStateAfresh) {
  static_assert(kRunnable<L, Layout> && std::is_same_v<Afresh, TakesStateAfresh<L>>);
  if (frameCount <= 0) return;
  const uint32_t frames = uint32_t(frameCount);
  StageValues<Layout> f[L.Slots()];
  CarriedState<Layout> carried(*call.state);
  using Detector = DetectorStep<L, Layout>;
  typename Detector::Carried detectorCarried = Detector::Take(call);
  if constexpr (L.Overlaps() && kLoopEndsApart) {
    uint32_t n = 0;
    for (; n < L.write && n < frames; ++n) {
      StepAtEnd<L>(call, reads, carried, f, detectorCarried, n, frames);
    }
    for (; n < frames; ++n) Step<L, true>(call, reads, carried, f, detectorCarried, n, frames);
    for (; n < frames + L.write; ++n) {
      StepAtEnd<L>(call, reads, carried, f, detectorCarried, n, frames);
    }
  } else {
    for (uint32_t n = 0; n < frames + L.write; ++n) {
      if (takeStateAfresh) carried = CarriedState<Layout>(*call.state);
      Step<L, !L.Overlaps()>(call, reads, carried, f, detectorCarried, n, frames);
    }
  }
  Detector::GiveBack(detectorCarried, call);
}

/// Every frame of a call with lags L, the stages reading the tables and the
/// per-frame words where they are, or with `kHeld` held for the call: for a
/// call in which nothing writes to them, the same values.
template <LagSet L, bool kHeld, class Layout>
inline void RunFramesReading(Call<Layout>& call, int32_t frameCount,
                             TakesStateAfresh<L> takeStateAfresh) {
  if constexpr (kHeld) {
    const auto tables = HeldTables(call.tables);
    const HeldWords words(call.params);
    const HeldFrame view(words);
    RunFrames<L>(call, BlockReads<decltype(tables), HeldFrame>{tables, view}, frameCount,
                 takeStateAfresh);
  } else {
    const LiveFrame view(call.params);
    RunFrames<L>(call, BlockReads<CellTablesInMemory, LiveFrame>{call.tables, view}, frameCount,
                 takeStateAfresh);
  }
}

/// Every frame of a call as row `kRow` of the schedule says.
template <size_t kRow, class Layout>
void RunRowAt(Call<Layout>& call, int32_t frameCount, bool outputReachesState) {
  constexpr ScheduleRow kThis = kSchedule[kRow];
  if constexpr (!kRunnable<kThis.lags, Layout>) {
    // Only a cascade in flight, which the schedule gives only to a call of
    // a layout whose cascade flies.
    static_assert(kThis.lags.cascadeInFlight && !kCascadeFlies<Layout>);
  } else {
    constexpr LagSet L = kThis.lags;
    // A call whose frames overlap has no output that reaches the state.
    TakesStateAfresh<L> takeStateAfresh{};
    if constexpr (std::is_same_v<TakesStateAfresh<L>, bool>) {
      takeStateAfresh = !L.Overlaps() && outputReachesState;
    }
    RunFramesReading<L, kThis.ReadsHeld()>(call, frameCount, takeStateAfresh);
  }
}

template <class Layout, size_t... kRows>
void RunRow(Call<Layout>& call, size_t row, int32_t frameCount, bool outputReachesState,
            std::index_sequence<kRows...>) {
  (void)((row == kRows && (RunRowAt<kRows>(call, frameCount, outputReachesState), true)) || ...);
}

/// Every frame of a call as row `row` of the schedule says; `outputReachesState`
/// as CallAliasing has it.
template <class Layout>
void RunRow(Call<Layout>& call, size_t row, int32_t frameCount, bool outputReachesState) {
  RunRow(call, row, frameCount, outputReachesState, std::make_index_sequence<kScheduleRows>{});
}

/// Either channel routine: the snapshot, the working copies of the memories,
/// every frame with the lags the schedule gives the call, and the copies back
/// into the store, also for an empty block.
template <class Layout>
void ProcessBlock(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                  int32_t frameCount, const ParameterBlock& params, InstanceState* state,
                  const ResourceBlock& resources, FrameOrder order = FrameOrder::kFastestExact) {
  const CallExtents extents{
      inputBuffers, outputBuffers, Layout::kChannels,     frameCount,
      &params,      state,         resources.levelCurves, resources.timingTables};
  Call<Layout> call(inputBuffers, outputBuffers, frameCount, params, state, resources);
  Layout::Load(call.memory, resources.filterStore);
  const CallAliasing aliasing = AliasingOf(extents);
  RunRow(call, ScheduledRow(KindOf<Layout>(params, frameCount, aliasing, order)), frameCount,
         aliasing.outputReachesState);
  Layout::Store(resources.filterStore, call.memory);
}

}  // namespace orvo

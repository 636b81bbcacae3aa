// Which lags a call's frames run with, and why: one row per kind of call,
// the first row that fits a call giving its lag set and whether its frames
// read the blocks where they are or held for the call. The frame loop
// (frame/frame_loop.h) runs whatever lag set a row names; the frame-order
// tests run every row against frames one at a time.
//
// Beyond the two conditions that decide the bits (frames overlap only where
// CallAliasing::overlapKeepsResults allows it, and with the feedback
// detector only in lags that keep the detector and the cell's product in
// one step), every choice here is code generation only, measured on the
// builds (README.md, "Figures").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "builds/config.h"
#include "frame/channel_layouts.h"
#include "frame/lag_set.h"
#include "frame/overlap.h"
#include "records/blocks.h"

namespace orvo {

/// How a block's frames run: as fast as gives the same results (frames
/// overlapped, what they read held, where the call allows it), or as defined,
/// one frame after the other, each reading the blocks where they are.
enum class FrameOrder { kFastestExact, kAsDefined };

/// The shortest block whose frames repay holding what they read (measured).
constexpr int32_t kHoldReadsFrom = 8;

/// The shortest block in which the cascade in flight repays its longer ends
/// (measured: from about 48 frames on it is faster).
constexpr int32_t kCascadeFliesFrom = 64;

/// Whether a layout's cascade runs in flight in a long block: one channel,
/// where the build has lanes (measured faster).
template <class Layout>
constexpr bool kCascadeFlies = ORVO_LANES && std::is_same_v<Layout, MonoLayout>;

/// Frames one after the other.
constexpr LagSet kOneAtATime{0, 0, 0, 0, 0, 0};

/// With the feedback detector: the detector, the lookups and the cell of a
/// frame in one step, a frame behind its input stage and a frame ahead of
/// its output path.
constexpr LagSet kFeedbackLags{1, 1, 1, 1, 2, 2, true};

/// Feed-forward: the lookups, the cell and the output path each one frame
/// behind the stage before them, so that their work is ready when the
/// processor reaches it and apart from the next stage's. The band
/// compressors run with the cascade and the saturation stage with the output
/// path, or, `bandsApart` and `saturationApart`, a frame behind them, which
/// breaks a long chain in two where they are on. In flight, the cascade's
/// own steps come before all of it.
constexpr LagSet OverlappedLags(uint32_t bandsApart, uint32_t saturationApart,
                                bool inFlight = false) {
  const uint32_t b = bandsApart + (inFlight ? kCascadeFlightSteps : 0);
  return {0, b, b + 1, b + 2, b + 3 - saturationApart, b + 3, false, inFlight};
}

/// The plain chain in a long block: OverlappedLags(0, 0) where double values
/// live in SSE2 or NEON registers; on the x87 unit the level a frame behind the
/// cascade and looked up in the same step, the cell and the output path a
/// frame apart each (faster there than OverlappedLags(0, 0): bench/README.md).
constexpr LagSet kHeldPlainLags = ORVO_ARITHMETIC == ORVO_ARITH_IEEE
                                      ? OverlappedLags(0, 0)
                                      : LagSet{0, 1, 1, 2, 3, 3};

/// What decides a call's row, worked out once per call.
struct CallKind {
  bool overlaps;    // FrameOrder::kFastestExact and CallAliasing::overlapKeepsResults
  bool holds;       // kFastestExact, kHoldReadsFrom frames or more, no block read may change
  bool feedback;    // the feedback detector
  bool flies;       // kCascadeFlies and kCascadeFliesFrom frames or more
  bool bands;       // either band compressor on as the call starts
  bool saturation;  // the saturation stage on as the call starts

  static constexpr size_t kCount = 64;  // every combination of the six
  constexpr size_t Index() const {
    return size_t(overlaps) | size_t(holds) << 1 | size_t(feedback) << 2 | size_t(flies) << 3 |
           size_t(bands) << 4 | size_t(saturation) << 5;
  }
  static constexpr CallKind At(size_t i) {
    return {(i & 1) != 0, (i & 2) != 0, (i & 4) != 0, (i & 8) != 0, (i & 16) != 0, (i & 32) != 0};
  }
};

template <class Layout>
inline CallKind KindOf(const ParameterBlock& p, int32_t frameCount, const CallAliasing& aliasing,
                       FrameOrder order) {
  const bool fastest = order == FrameOrder::kFastestExact;
  return {fastest && aliasing.overlapKeepsResults,
          fastest && frameCount >= kHoldReadsFrom && !aliasing.readBlocksMayChange,
          p.feedbackDetect != 0,
          kCascadeFlies<Layout> && frameCount >= kCascadeFliesFrom,
          p.bandCompA.enable != 0 || p.bandCompB.enable != 0,
          p.saturationEnable != 0};
}

/// A row's condition on one property of a call.
enum class When : uint8_t { kNot, kIs, kEither };

constexpr bool Fits(When w, bool b) { return w == When::kEither || (w == When::kIs) == b; }

struct ScheduleRow {
  When overlaps, holds, feedback, flies, bands, saturation;
  LagSet lags;
  /// Why: what such a call allows, and what the lags buy it.
  const char* why;

  constexpr bool Fits(const CallKind& k) const {
    return orvo::Fits(overlaps, k.overlaps) && orvo::Fits(holds, k.holds) &&
           orvo::Fits(feedback, k.feedback) && orvo::Fits(flies, k.flies) &&
           orvo::Fits(bands, k.bands) && orvo::Fits(saturation, k.saturation);
  }
  /// The frames read the tables and per-frame words held for the call.
  constexpr bool ReadsHeld() const { return holds == When::kIs; }
};

namespace schedule {
using enum When;
// Columns: overlaps, holds, feedback, flies, bands, saturation; then the lags.
inline constexpr ScheduleRow kRows[] = {
    {kNot, kNot, kEither, kEither, kEither, kEither, kOneAtATime,
     "as defined, and wherever the buffers or blocks allow nothing else"},
    {kNot, kIs, kEither, kEither, kEither, kEither, kOneAtATime,
     "in order, but nothing the call writes reaches what its frames read: held"},
    {kIs, kNot, kIs, kEither, kEither, kEither, kFeedbackLags,
     "feedback, short: the detector and the cell's product of a frame in one step"},
    {kIs, kIs, kIs, kEither, kEither, kEither, kFeedbackLags,
     "feedback, held: the detector and the cell's product of a frame in one step"},
    {kIs, kNot, kNot, kEither, kEither, kEither, OverlappedLags(0, 0),
     "feed-forward, short: the plain lags only, which spares three more copies of the loop"},
    {kIs, kIs, kNot, kNot, kNot, kNot, kHeldPlainLags, "feed-forward, held: the plain chain"},
    {kIs, kIs, kNot, kNot, kIs, kNot, OverlappedLags(1, 0),
     "feed-forward, held: the band compressors a frame behind the cascade"},
    {kIs, kIs, kNot, kNot, kNot, kIs, OverlappedLags(0, 1),
     "feed-forward, held: the saturation stage a frame behind the output path"},
    {kIs, kIs, kNot, kNot, kIs, kIs, OverlappedLags(1, 1),
     "feed-forward, held: the band compressors and the saturation stage apart"},
    {kIs, kIs, kNot, kIs, kNot, kNot, OverlappedLags(0, 0, true),
     "feed-forward, long, one channel: the plain chain, the cascade in flight"},
    {kIs, kIs, kNot, kIs, kIs, kNot, OverlappedLags(1, 0, true),
     "feed-forward, long, one channel: the band compressors apart, the cascade in flight"},
    {kIs, kIs, kNot, kIs, kNot, kIs, OverlappedLags(0, 1, true),
     "feed-forward, long, one channel: the saturation stage apart, the cascade in flight"},
    {kIs, kIs, kNot, kIs, kIs, kIs, OverlappedLags(1, 1, true),
     "feed-forward, long, one channel: both apart, the cascade in flight"},
};
}  // namespace schedule

/// The schedule: the first row that fits a call is the call's.
inline constexpr const auto& kSchedule = schedule::kRows;
constexpr size_t kScheduleRows = std::size(kSchedule);

/// The first row that fits a kind of call, or kScheduleRows where none does.
constexpr size_t FirstFitting(const CallKind& k) {
  for (size_t r = 0; r < kScheduleRows; ++r) {
    if (kSchedule[r].Fits(k)) return r;
  }
  return kScheduleRows;
}

/// Every kind of call's row, looked up once per call.
inline constexpr auto kRowOfKind = [] {
  struct {
    uint8_t row[CallKind::kCount];
  } t{};
  for (size_t i = 0; i < CallKind::kCount; ++i) t.row[i] = uint8_t(FirstFitting(CallKind::At(i)));
  return t;
}();

constexpr size_t ScheduledRow(const CallKind& k) { return kRowOfKind.row[k.Index()]; }

/// What the table must say for the loop to give the results of frames one
/// at a time.
constexpr bool ScheduleIsSound() {
  for (size_t i = 0; i < CallKind::kCount; ++i) {
    const CallKind k = CallKind::At(i);
    const size_t r = FirstFitting(k);
    if (r == kScheduleRows) return false;  // every call runs
    const ScheduleRow& row = kSchedule[r];
    // Frames overlap only where the call allows it; CallAliasing allows it
    // only where no output reaches the state, so a loop whose frames overlap
    // never takes the carried fields afresh.
    if (row.lags.Overlaps() && !k.overlaps) return false;
    // What the frames read is held only for a call in which nothing changes it.
    if (row.ReadsHeld() && !k.holds) return false;
    // The feedback detector hears the cell's product of the frame before.
    if (k.feedback && row.lags.Overlaps() &&
        !(row.lags.applyWithCell && row.lags.detector == row.lags.cell)) {
      return false;
    }
    // In flight only where the layout's cascade flies.
    if (row.lags.cascadeInFlight && !k.flies) return false;
  }
  for (const ScheduleRow& row : kSchedule) {
    if (row.holds == When::kEither || !row.lags.Ordered()) return false;
  }
  return true;
}
static_assert(ScheduleIsSound());

}  // namespace orvo

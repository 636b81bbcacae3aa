// A set of lags: how far behind stage 1 each later stage of the frame loop
// runs (frame/frame_loop.h), as a plain value that the schedule names
// (frame/schedule.h) and the loop takes as a template argument.
#pragma once

#include <bit>
#include <cstdint>

#include "builds/config.h"
#include "detector/detector_cascade.h"

namespace orvo {

/// In one step of the loop stage 1 runs for frame n, stage 2 for frame
/// n - detector, stage 3 for n - bands, stage 4 for n - lookup, stage 5 for
/// n - cell, stage 6 for n - output and stage 7 for n - write. All 0 is one
/// frame after the other.
struct LagSet {
  uint32_t detector, bands, lookup, cell, output, write;
  /// The cell is applied to the stage signals by stage 5 (the next frame's
  /// feedback detector then has it a step earlier), else at the start of
  /// stage 6 (code generation only: the product then stays in registers).
  bool applyWithCell = false;
  /// One channel's cascade in flight (CascadeInFlight): stage 2 begins frame
  /// n - detector and finishes frame n - detector - kCascadeFlightSteps.
  bool cascadeInFlight = false;

  /// Whether a frame's later stages run before the next frame's earlier
  /// ones: any stage lags (the lags only grow from stage to stage).
  constexpr bool Overlaps() const { return write > 0; }
  /// How many steps stage 2 takes over a frame after the one that begins it.
  constexpr uint32_t DetectorSpan() const { return cascadeInFlight ? kCascadeFlightSteps : 0; }
  /// Frame n's values live in slot n % Slots() until its last stage has run:
  /// a power of two, so that finding a slot takes a mask (code generation
  /// only).
  constexpr uint32_t Slots() const { return std::bit_ceil(write + 1); }
  /// Each stage runs no earlier in the frames than the stage before it, and
  /// stage 3 not before stage 2 has finished its frame.
  constexpr bool Ordered() const {
    return detector + DetectorSpan() <= bands && bands <= lookup && lookup <= cell &&
           cell <= output && output <= write;
  }
  /// Whether the loop can run these lags: in flight, the cascade runs in one
  /// channel's layout of a build with lanes, on the feed-forward detector
  /// only (the feedback detector's source would need a cell that runs steps
  /// later), so the cell's product is never needed by stage 2.
  constexpr bool Runnable(bool oneChannelWithLanes) const {
    return Ordered() && (!cascadeInFlight || (oneChannelWithLanes && !applyWithCell));
  }
  friend constexpr bool operator==(const LagSet&, const LagSet&) = default;
};

}  // namespace orvo

// Whether a call may overlap its frames.
//
// Overlapped, a frame's early stages run before the later stages of the
// frames just before it have run (frame/frame_loop.h). Each stage still sees
// its own inputs and state in frame order, so the results are those of the
// frames one at a time as long as nothing a later stage writes is read by an
// earlier stage of a later frame. The frame loop keeps the one such reading
// of its own in order (the feedback detector hears the cell's product of the
// frame before, so the two run in one step); the rest holds when the buffers
// and blocks are apart.
#pragma once

#include <cstdint>

#include "records/blocks.h"

namespace orvo {

/// The blocks and buffers of one call, as the overlap test sees them.
struct CallExtents {
  const BufferDescriptor* inputs;
  const BufferDescriptor* outputs;
  int channels;
  int32_t frames;
  const ParameterBlock* params;
  const InstanceState* state;
  const float* levelCurves;
  const float* timingTables;
};

/// The most channels a call carries: as many as the instance state keeps.
constexpr int kMaxChannels = int(sizeof(InstanceState::channels) / sizeof(ChannelState));

/// What a call's buffers and blocks allow, worked out once for the call. A
/// call of fewer than two frames needs none of it: a single frame reads the
/// blocks where they are and the carried fields once, before it writes
/// anything, and has no earlier frame to overlap. For such a call every
/// field is false.
struct CallAliasing {
  /// The call may write, while it runs, to a block that its frames read: an
  /// output sample lands in the parameter block or a table, or the instance
  /// state overlaps one of them.
  bool readBlocksMayChange = false;
  /// An output sample of one frame may land in the instance state before a
  /// later frame reads it, so that the state's fields must be read afresh for
  /// every frame.
  bool outputReachesState = false;
  /// Overlapping the call's frames gives exactly what running them one by one
  /// gives, and there are at least two frames to run:
  /// - no output sample lands in the parameter block, the instance state or
  ///   a table, and no input sample is read from the instance state, and the
  ///   state overlaps neither the parameter block nor a table: those are read
  ///   or written on every frame;
  /// - no frame's input sample is where an earlier frame's output sample was
  ///   written. Output buffers apart from the inputs, and output written over
  ///   its own input at the same stride (in place, interleaved included),
  ///   pass; any other overlap, a stride of 0 or two different strides, does
  ///   not.
  bool overlapKeepsResults = false;
};

/// The call's aliasing, each buffer's extent taken once.
CallAliasing AliasingOf(const CallExtents& call);

}  // namespace orvo

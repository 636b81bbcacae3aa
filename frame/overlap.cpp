#include "frame/overlap.h"

namespace orvo {
namespace {

/// The bytes [begin, end) a range of memory takes; `whole` when it might wrap
/// around the address space, which then counts as overlapping everything.
struct Extent {
  uintptr_t begin = 0, end = 0;
  bool whole = false;
};

Extent BlockAt(const void* p, uintptr_t bytes) {
  Extent e;
  e.begin = reinterpret_cast<uintptr_t>(p);
  e.whole = __builtin_add_overflow(e.begin, bytes, &e.end);
  return e;
}

/// The bytes a buffer's samples take over `frames` frames (at least 2).
Extent SamplesOf(const BufferDescriptor& d, int32_t frames) {
  Extent e;
  const uint64_t stride = d.stride < 0 ? uint64_t(-int64_t(d.stride)) : uint64_t(d.stride);
  const uint64_t span = stride * uint64_t(frames - 1) * sizeof(float);  // below 2^64
  const uintptr_t first = reinterpret_cast<uintptr_t>(d.samples);
  if (span > UINTPTR_MAX - sizeof(float)) {
    e.whole = true;
  } else if (d.stride >= 0) {
    e.begin = first;
    e.whole = __builtin_add_overflow(first, uintptr_t(span) + sizeof(float), &e.end);
  } else {
    e.whole = first < span || __builtin_add_overflow(first, sizeof(float), &e.end);
    e.begin = first - uintptr_t(span);
  }
  return e;
}

bool Overlap(const Extent& a, const Extent& b) {
  return a.whole || b.whole || (a.begin < b.end && b.begin < a.end);
}

/// Whether some frame g reads an input sample where an earlier frame f < g of
/// the same call wrote an output sample; `inSamples` and `outSamples` are the
/// two buffers' extents over the call.
bool ReadMeetsEarlierWrite(const BufferDescriptor& in, const Extent& inSamples,
                           const BufferDescriptor& out, const Extent& outSamples, int32_t frames) {
  if (!Overlap(inSamples, outSamples)) return false;
  if (in.stride != out.stride || in.stride == 0) return true;
  // Frame g reads at I + 4s*g, frame f wrote at O + 4s*f; the two floats meet
  // when |D - 4s*k| < 4 for D = O - I and k = g - f in [1, frames - 1]. At
  // most two k, next to D / 4s, can come that close.
  const int64_t distance = int64_t(reinterpret_cast<intptr_t>(out.samples)) -
                           int64_t(reinterpret_cast<intptr_t>(in.samples));
  const int64_t step = int64_t(in.stride) * int64_t(sizeof(float));
  const int64_t near = distance / step;
  for (int64_t k = near - 1; k <= near + 1; ++k) {
    if (k < 1 || k > int64_t(frames) - 1) continue;
    const int64_t gap = distance - step * k;
    if (gap > -int64_t(sizeof(float)) && gap < int64_t(sizeof(float))) return true;
  }
  return false;
}

}  // namespace

CallAliasing AliasingOf(const CallExtents& call) {
  CallAliasing a;
  if (call.frames < 2) return a;
  const Extent state = BlockAt(call.state, sizeof(InstanceState));
  const Extent read[] = {BlockAt(call.params, sizeof(ParameterBlock)),
                         BlockAt(call.levelCurves, sizeof(LevelCurveTables)),
                         BlockAt(call.timingTables, sizeof(TimingTables))};
  Extent in[kMaxChannels], out[kMaxChannels];
  for (int c = 0; c < call.channels; ++c) {
    in[c] = SamplesOf(call.inputs[c], call.frames);
    out[c] = SamplesOf(call.outputs[c], call.frames);
  }

  for (const Extent& block : read) {
    a.readBlocksMayChange = a.readBlocksMayChange || Overlap(state, block);
    for (int c = 0; c < call.channels; ++c) {
      a.readBlocksMayChange = a.readBlocksMayChange || Overlap(out[c], block);
    }
  }
  for (int c = 0; c < call.channels; ++c) {
    a.outputReachesState = a.outputReachesState || Overlap(out[c], state);
  }
  if (a.readBlocksMayChange || a.outputReachesState) return a;
  for (int c = 0; c < call.channels; ++c) {
    if (Overlap(in[c], state)) return a;
    for (int i = 0; i < call.channels; ++i) {
      if (ReadMeetsEarlierWrite(call.inputs[i], in[i], call.outputs[c], out[c], call.frames)) {
        return a;
      }
    }
  }
  a.overlapKeepsResults = true;
  return a;
}

}  // namespace orvo

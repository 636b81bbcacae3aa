#include "frame/overlap.h"

namespace orvo {
namespace {

/// The bytes [begin, end) a range of memory takes. A range that might wrap
/// around the address space takes [0, UINTPTR_MAX) instead, which overlaps
/// every other: every range is at least a byte long and ends at or below
/// UINTPTR_MAX.
struct Extent {
  uintptr_t begin, end;
};
constexpr Extent kEverything{0, UINTPTR_MAX};

Extent BlockAt(const void* p, uintptr_t bytes) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  uintptr_t end;
  if (__builtin_add_overflow(begin, bytes, &end)) return kEverything;
  return {begin, end};
}

/// The bytes a buffer's samples take over `frames` frames (at least 2). The
/// arithmetic is in address-sized words, whose overflow the builtins report:
/// on a 32-bit build, one multiplication of 32 bits rather than of 64.
Extent SamplesOf(const BufferDescriptor& d, int32_t frames) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(d.samples);
  const uintptr_t stride =
      d.stride < 0 ? uintptr_t(0) - uintptr_t(d.stride) : uintptr_t(d.stride);
  uintptr_t span, begin = first, last = first, end;
  if (__builtin_mul_overflow(stride, uintptr_t(frames - 1), &span) ||
      __builtin_mul_overflow(span, uintptr_t(sizeof(float)), &span)) {
    return kEverything;
  }
  const bool wraps = d.stride < 0 ? __builtin_sub_overflow(first, span, &begin)
                                  : __builtin_add_overflow(first, span, &last);
  if (wraps || __builtin_add_overflow(last, uintptr_t(sizeof(float)), &end)) return kEverything;
  return {begin, end};
}

bool Overlap(const Extent& a, const Extent& b) { return a.begin < b.end && b.begin < a.end; }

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

/*
 * Keeps a block set's internal pointers aimed at its own storage, runs interleaved audio through a
 * processing routine, and reads and restarts the meters.
 */
#include <cstring>
#include <limits>

#include "kit/controls.h"

namespace orvo::kit {

namespace {
// These pointers refer into b itself, so Bind must run after any bytewise fill or copy; otherwise
// a copy would go on using the source's filter store and tables.
void Bind(Blocks& b) {
  b.resources = ResourceBlock{};
  b.resources.filterStore = b.store;
  b.resources.levelCurves = &b.curves.levelPoints[0][0];
  b.resources.timingTables = b.timing.timingPoints;
}
}  // namespace

Blocks::Blocks() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  Bind(*this);
}

Blocks::Blocks(const Blocks& other) { *this = other; }

Blocks& Blocks::operator=(const Blocks& other) {
  std::memcpy(static_cast<void*>(this), &other, sizeof *this);
  Bind(*this);
  return *this;
}

void ProcessInterleaved(OrvoProcFn proc, Blocks& b, const float* in, float* out, int channels,
                        int32_t frames) {
  BufferDescriptor inputs[2]{}, outputs[2]{};
  for (int c = 0; c < channels; ++c) {
    // Channel c starts c samples in and steps by the channel count: in stereo, channel 1 reads
    // samples 1, 3, 5.
    inputs[c].samples = const_cast<float*>(in) + c;
    inputs[c].stride = channels;
    outputs[c].samples = out + c;
    outputs[c].stride = channels;
  }
  int32_t processed = 0;
  proc(inputs, 0, frames, outputs, channels == 2 ? ORVO_STEREO : ORVO_MONO, &processed, &b.params,
       &b.state, &b.resources, 0);
}

Meters TakeMeters(InstanceState& state) {
  const Meters m{state.inputPeakAll, state.outputPeakAll, state.cellMin};
  state.inputPeak[0] = state.inputPeak[1] = state.inputPeakAll = 0.0f;
  state.outputPeak[0] = state.outputPeak[1] = state.outputPeakAll = 0.0f;
  state.cellMin = std::numeric_limits<float>::max();
  return m;
}

}  // namespace orvo::kit

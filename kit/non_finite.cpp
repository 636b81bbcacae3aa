/*
 * Checks what a channel carries between calls and puts it back at rest. The core checks each
 * channel in turn after every chunk it processes and resets one that fails. A bad cell fails the
 * first channel checked; as that reset mends the cell too, the second is then judged on its own
 * state alone.
 */
#include "kit/non_finite.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo::kit {
namespace {

bool Finite(double v) { return std::isfinite(v); }

double* ChannelStore(double* store, int channel) {
  return store + channel * ORVO_SLOTS_PER_CHANNEL;
}

}  // namespace

bool ChannelIsFinite(const InstanceState& state, const double* store, int channel) {
  const ChannelState& c = state.channels[channel];
  const double* own = store + channel * ORVO_SLOTS_PER_CHANNEL;
  return Finite(c.feedbackSample) && Finite(c.envelopeA) && Finite(c.envelopeB) &&
         std::all_of(own, own + ORVO_SLOTS_PER_CHANNEL, Finite) && Finite(state.cellMajor) &&
         Finite(state.cellMinor);
}

double ResetCell(const ParameterBlock& params, const LevelCurveTables& curves,
                 InstanceState& state) {
  // Breakpoint 0 is silence; any blendMode other than 1 reads set 0.
  const double rest = curves.levelValues[params.blendMode == 1 ? 1 : 0][0];
  state.cellMajor = ORVO_CELL_MAJOR_SHARE * rest;
  state.cellMinor = ORVO_CELL_MINOR_SHARE * rest;
  return rest;
}

void ResetChannel(const ParameterBlock& params, const LevelCurveTables& curves,
                  InstanceState& state, double* store, int channel) {
  ChannelState& c = state.channels[channel];
  c.feedbackSample = 0.0f;
  c.envelopeA = 0.0f;
  c.envelopeB = 0.0f;
  double* own = ChannelStore(store, channel);
  std::fill(own, own + ORVO_SLOTS_PER_CHANNEL, 0.0);
  state.inputPeak[channel] = 0.0f;
  state.outputPeak[channel] = 0.0f;
  // Taken again from both channels, so the other one's peak still counts.
  state.inputPeakAll = std::max(state.inputPeak[0], state.inputPeak[1]);
  state.outputPeakAll = std::max(state.outputPeak[0], state.outputPeak[1]);
  if (!Finite(state.cellMajor) || !Finite(state.cellMinor)) {
    state.cellMin = std::min(state.cellMin, float(ResetCell(params, curves, state)));
  }
}

}  // namespace orvo::kit

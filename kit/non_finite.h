// Keeping a NaN or an infinity from poisoning an instance. The library
// propagates them as its arithmetic gives, by design: one such sample reaches
// most of a channel's filter memories, its feedback sample and its envelopes,
// and every later output of that channel is NaN. A host keeps them out on
// both sides: non-finite input never reaches the library, non-finite output
// (a finite input the gain takes past the float range) never reaches the
// host, and a channel whose state has still become non-finite is reset as a
// whole, never in part: a partial reset leaves a poisoned memory (the
// feedback sample, say) to poison the rest again. The plug-in core
// (kit/plugin_core.h) does all three around every call.
#pragma once

#include <cstdint>

#include "kit/controls.h"

namespace orvo::kit {

// Whether everything the channel carries from call to call is finite: its
// feedback sample, envelopes and filter memories, and the cell it is shaped
// by.
bool ChannelIsFinite(const InstanceState& state, const double* store, int channel);

// The cell at rest: at the curve's target for silence (of the curve set the
// parameters select), split as the library splits it. Returns that value.
double ResetCell(const ParameterBlock& params, const LevelCurveTables& curves,
                 InstanceState& state);

// A channel back at rest: its own state, filter memories and meters, and the
// cell as well if that is no longer finite (the cell is shared by linked
// stereo channels, so a finite one is kept). Everything else is untouched.
void ResetChannel(const ParameterBlock& params, const LevelCurveTables& curves,
                  InstanceState& state, double* store, int channel);

}  // namespace orvo::kit

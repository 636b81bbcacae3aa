// The two channel routines of a frame loop compiled with one knob of
// builds/config.h turned the other way (knob_turned.cpp), a pair per knob.
// Only the public records cross, so that nothing of the library's inside
// here meets the loop as built.
#pragma once

#include <cstdint>

#include "include/orvo.h"

namespace orvo::frame_test {

using ChannelRoutine = void (*)(const BufferDescriptor* inputBuffers,
                                const BufferDescriptor* outputBuffers, int32_t frameCount,
                                const ParameterBlock* params, InstanceState* state,
                                const ResourceBlock* resources, uint32_t reserved2);

struct TurnedRoutines {
  ChannelRoutine mono, stereo;
};

extern const TurnedRoutines kTurnedInline, kTurnedInlineBesideCalls, kTurnedLoopOfALagSet,
    kTurnedLoopEndsApart;

}  // namespace orvo::frame_test

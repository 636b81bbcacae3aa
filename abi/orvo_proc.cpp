/*
 * Carries one host call from the exported entry point to the mono or stereo routine. The whole
 * body is a lambda handed to InCallScope, so the floating-point mode is set before any of it runs
 * and put back afterwards.
 */
#include "abi/orvo_proc.h"

#include "abi/fp_mode_guard.h"
#include "frame/channel_routines.h"

extern "C" void OrvoProc(const orvo::BufferDescriptor* inputBuffers, uint32_t /*reserved1*/,
                         int32_t frameCount, const orvo::BufferDescriptor* outputBuffers,
                         int32_t channelMode, int32_t* framesProcessed,
                         const orvo::ParameterBlock* params, orvo::InstanceState* state,
                         const orvo::ResourceBlock* resources, uint32_t reserved2) {
  auto call = [&] {
    // Reported first, on every call, whatever the mode and the count.
    *framesProcessed = frameCount;
    // Any other mode matches neither branch: nothing is processed, yet the count above has been
    // reported.
    if (channelMode == orvo::kMono) {
      orvo::ProcessMono(inputBuffers, outputBuffers, frameCount, params, state, resources,
                        reserved2);
    } else if (channelMode == orvo::kStereo) {
      orvo::ProcessStereo(inputBuffers, outputBuffers, frameCount, params, state, resources,
                          reserved2);
    }
  };
  orvo::InCallScope(call);
}

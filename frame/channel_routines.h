// The two channel routines behind OrvoProc, mono and linked stereo; called
// only from OrvoProc, inside its floating-point mode guard.
#pragma once

#include <cstdint>

#include "records/blocks.h"

namespace orvo {

void ProcessMono(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                 int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                 const ResourceBlock* resources, uint32_t reserved2);

void ProcessStereo(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                   int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                   const ResourceBlock* resources, uint32_t reserved2);

}  // namespace orvo

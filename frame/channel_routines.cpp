#include "frame/channel_routines.h"

#include "frame/channel_layouts.h"
#include "frame/frame_loop.h"

namespace orvo {

// The routines run only inside OrvoProc's guard. A guard of their own would
// save the mode that guard set, set the same bits again and restore the same
// value, which a caller cannot tell from nothing; so they have none.

void ProcessMono(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                 int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                 const ResourceBlock* resources, uint32_t /*reserved2*/) {
  ProcessBlock<MonoLayout>(inputBuffers, outputBuffers, frameCount, *params, state, *resources);
}

void ProcessStereo(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                   int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                   const ResourceBlock* resources, uint32_t /*reserved2*/) {
#if ORVO_LANES
  ProcessBlock<LanePairLayout>(inputBuffers, outputBuffers, frameCount, *params, state, *resources);
#else
  ProcessBlock<ScalarPairLayout>(inputBuffers, outputBuffers, frameCount, *params, state,
                                 *resources);
#endif
}

}  // namespace orvo

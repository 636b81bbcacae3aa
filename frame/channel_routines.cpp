#include "frame/channel_routines.h"

#include "frame/channel_layouts.h"
#include "frame/fp_mode_guard.h"
#include "frame/frame_loop.h"
#include "frame/overlap.h"

namespace orvo {
namespace {

/// Either routine: the snapshot, the working copies of the memories, every
/// frame, and the copies back into the store, also for an empty block.
template <class Layout>
void Process(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
             int32_t frameCount, const ParameterBlock* params, InstanceState* state,
             const ResourceBlock* resources) {
  FpModeGuard guard;
  const CallExtents extents{inputBuffers, outputBuffers,          Layout::kChannels,
                            frameCount,   params,                 state,
                            resources->levelCurves, resources->timingTables};
  Call<Layout> call(inputBuffers, outputBuffers, frameCount, *params, *state, *resources);
  Layout::Load(call.memory, resources->filterStore);
  if (OverlapKeepsResults(extents)) {
    RunFrames<1>(call, frameCount);
  } else {
    RunFrames<0>(call, frameCount);
  }
  Layout::Store(resources->filterStore, call.memory);
}

}  // namespace

void ProcessMono(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                 int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                 const ResourceBlock* resources, uint32_t /*reserved2*/) {
  Process<MonoLayout>(inputBuffers, outputBuffers, frameCount, params, state, resources);
}

void ProcessStereo(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
                   int32_t frameCount, const ParameterBlock* params, InstanceState* state,
                   const ResourceBlock* resources, uint32_t /*reserved2*/) {
#if ORVO_LANES
  Process<LanePairLayout>(inputBuffers, outputBuffers, frameCount, params, state, resources);
#else
  Process<ScalarPairLayout>(inputBuffers, outputBuffers, frameCount, params, state, resources);
#endif
}

}  // namespace orvo

#include "frame/channel_routines.h"

#include "frame/channel_layouts.h"
#include "frame/frame_loop.h"
#include "frame/overlap.h"

namespace orvo {
namespace {

/// Overlapped, every stage runs one frame behind the one before it: each
/// stage's work is then ready when the processor reaches it, and apart from
/// the next stage's (measured best on every build).
using OverlappedLags = Lags<1, 2, 3>;

/// Either routine: the snapshot, the working copies of the memories, every
/// frame, and the copies back into the store, also for an empty block.
///
/// The routines run only inside OrvoProc's guard. A guard of their own would
/// save the mode that guard set, set the same bits again and restore the same
/// value, which a caller cannot tell from nothing; so they have none.
template <class Layout>
void Process(const BufferDescriptor* inputBuffers, const BufferDescriptor* outputBuffers,
             int32_t frameCount, const ParameterBlock* params, InstanceState* state,
             const ResourceBlock* resources) {
  const CallExtents extents{inputBuffers, outputBuffers,          Layout::kChannels,
                            frameCount,   params,                 state,
                            resources->levelCurves, resources->timingTables};
  Call<Layout> call(inputBuffers, outputBuffers, frameCount, *params, *state, *resources);
  Layout::Load(call.memory, resources->filterStore);
  if (OverlapKeepsResults(extents)) {
    RunFrames<OverlappedLags>(call, frameCount, false);
  } else {
    RunFrames<OneAtATime>(call, frameCount, OutputReachesState(extents));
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

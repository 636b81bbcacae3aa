// The public header as a C++ host sees it, in the oldest language version it
// promises; building this file is the test.
#include "orvo.h"

int OrvoHeaderCxxHost(OrvoProcFn proc, float* samples, int32_t frames) {
  ParameterBlock params{};
  InstanceState state{};
  double store[2 * ORVO_SLOTS_PER_CHANNEL]{};
  LevelCurveTables curves{};
  TimingTables timing{};
  ResourceBlock resources{};
  resources.filterStore = store;
  resources.levelCurves = &curves.levelPoints[0][0];
  resources.timingTables = timing.timingPoints;
  BufferDescriptor buffers[2] = {{samples, 2, {}}, {samples + 1, 2, {}}};
  int32_t processed = 0;
  proc(buffers, 0, frames, buffers, ORVO_STEREO, &processed, &params, &state, &resources, 0);
  return processed == frames && LevelCurveTables::kPoints == 26;
}

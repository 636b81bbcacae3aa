/* The public header as a C host sees it: it compiles as strict C, and its
 * layout checks hold under this compiler. Building this file is the test. */
#include "orvo.h"

/* A host fills its blocks through the header's names alone. */
int orvo_header_c_host(OrvoProcFn proc, float* samples, int32_t frames) {
  static ParameterBlock params;
  static InstanceState state;
  static double store[ORVO_SLOTS_PER_CHANNEL];
  static LevelCurveTables curves;
  static TimingTables timing;
  ResourceBlock resources = {{0}, store, {0}, &curves.levelPoints[0][0], {0}, timing.timingPoints};
  BufferDescriptor buffers = {samples, 1, {0}};
  int32_t processed = 0;
  state.oscCos = 1.0f;
  params.detectorSections[0].b0 = 1.0f;
  store[ORVO_SLOT_DETECTOR1_W1] = 0.0;
  proc(&buffers, 0, frames, &buffers, ORVO_MONO, &processed, &params, &state, &resources, 0);
  return processed == frames;
}

// The host loop: a source through the plug-in core into a sink, block by
// block, reading the meters between blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/plugin_core.h"
#include "render/audio_file.h"

namespace orvo::render {

// The meters over one stretch of time (whole blocks).
struct MeterWindow {
  double start = 0.0;  // seconds
  double end = 0.0;
  float inputPeak = 0.0f;
  float outputPeak = 0.0f;
  float cellMin = 0.0f;
};

struct RenderResult {
  int64_t frames = 0;
  float inputPeak = 0.0f;
  float outputPeak = 0.0f;
  float cellMin = 0.0f;  // the smallest cell value of the whole render
  std::vector<MeterWindow> windows;
};

struct RenderOptions {
  int blockFrames = 256;
  // The meters are gathered over windows at least this long (and at least
  // one block).
  double windowSeconds = 0.01;
  std::function<void(const float* interleaved, std::size_t frames)> sink;
  std::function<void(int64_t framesDone)> progress;
};

// Through the plug-in core, as a plug-in runs; the core's sample rate and
// channel count are the source's.
RenderResult Render(kit::PluginCore& core, AudioSource& source, const RenderOptions& options);

}  // namespace orvo::render

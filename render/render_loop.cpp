/*
 * Pulls audio from the source one block at a time, runs it through the core in place and hands the
 * result to the sink. After each block the core's meters are folded into the totals for the whole
 * render and into the current window. A window closes only at a block boundary, so its length is a
 * whole number of blocks.
 */
#include "render/render_loop.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace orvo::render {

RenderResult Render(kit::PluginCore& core, AudioSource& source, const RenderOptions& options) {
  const int channels = source.channels();
  const double rate = source.sampleRate();
  const std::size_t blockFrames = static_cast<std::size_t>(std::max(1, options.blockFrames));
  // At 48000 Hz, 0.01 s is 480 frames; with blocks of 256 a window then closes after two, at 512.
  const int64_t windowFrames =
      std::max<int64_t>(1, std::llround(options.windowSeconds * rate));

  std::vector<float> buffer(blockFrames * static_cast<std::size_t>(channels));
  RenderResult result;
  // Starts at the largest float so that the first block's minimum replaces it; it stays there if
  // the source is empty.
  result.cellMin = std::numeric_limits<float>::max();

  MeterWindow window;
  int64_t windowStart = 0;
  bool windowOpen = false;

  for (;;) {
    const std::size_t n = source.Read(buffer.data(), blockFrames);
    if (n == 0) break;
    kit::HostBuffers interleaved;
    interleaved.stride = channels;
    for (int c = 0; c < channels; ++c) {
      interleaved.in[c] = interleaved.out[c] = buffer.data() + c;
    }
    core.Process(interleaved, static_cast<uint32_t>(n));
    if (options.sink) options.sink(buffer.data(), n);

    const kit::CoreMeters& m = core.meters();
    result.inputPeak = std::max(result.inputPeak, m.inputPeak);
    result.outputPeak = std::max(result.outputPeak, m.outputPeak);
    result.cellMin = std::min(result.cellMin, m.cellMin);

    if (!windowOpen) {
      window = MeterWindow{static_cast<double>(result.frames) / rate, 0.0, m.inputPeak,
                           m.outputPeak, m.cellMin};
      windowStart = result.frames;
      windowOpen = true;
    } else {
      window.inputPeak = std::max(window.inputPeak, m.inputPeak);
      window.outputPeak = std::max(window.outputPeak, m.outputPeak);
      window.cellMin = std::min(window.cellMin, m.cellMin);
    }
    result.frames += static_cast<int64_t>(n);
    if (result.frames - windowStart >= windowFrames) {
      window.end = static_cast<double>(result.frames) / rate;
      result.windows.push_back(window);
      windowOpen = false;
    }
    if (options.progress) options.progress(result.frames);
  }
  // The source may end inside a window; this keeps that shorter last stretch.
  if (windowOpen) {
    window.end = static_cast<double>(result.frames) / rate;
    result.windows.push_back(window);
  }
  return result;
}

}  // namespace orvo::render

// A PNG of a render over time: input and output level in dBFS (the peak of
// each meter window) above, the deepest gain reduction of each window below.
#pragma once

#include <string>
#include <vector>

#include "render/render_loop.h"

namespace orvo::render {

// Written atomically; throws with the reason on failure.
void WritePlot(const std::string& path, const std::vector<MeterWindow>& windows,
               const std::string& title);

}  // namespace orvo::render

// The built-in demo: a few seconds of stereo programme with a quiet
// passage, a loud one and a quiet one again, so that a render shows the
// cell closing on the loud entry and letting go after it.
#pragma once

#include <vector>

namespace orvo::render {

constexpr int kDemoSampleRate = 48000;
constexpr int kDemoChannels = 2;

// Interleaved stereo at `sampleRate`, peaking at -1 dBFS in the loud part.
std::vector<float> MakeDemoSignal(int sampleRate);

}  // namespace orvo::render

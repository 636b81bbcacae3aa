// One instance's blocks and samples in one arena, the musical preset nudged
// at random into it, the places a call's buffers may take in it, and what
// tells two arenas apart: what the frame loop's tests run calls on.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame_loop.h"
#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"

namespace orvo::frame_test {

using test::Random;

// Every block of one instance and its samples in one arena, so that a buffer
// can be placed anywhere, inside a block included.
struct World {
  static constexpr size_t kState = 0, kParams = 160, kCurves = 640, kTiming = 1088, kStore = 1280,
                          kSamples = 1664, kSampleCount = 4096;
  alignas(16) uint8_t bytes[kSamples + 4 * kSampleCount];
  BufferDescriptor in[2]{}, out[2]{};

  InstanceState& state() { return *reinterpret_cast<InstanceState*>(bytes + kState); }
  ParameterBlock& params() { return *reinterpret_cast<ParameterBlock*>(bytes + kParams); }
  float* curves() { return reinterpret_cast<float*>(bytes + kCurves); }
  float* timing() { return reinterpret_cast<float*>(bytes + kTiming); }
  double* store() { return reinterpret_cast<double*>(bytes + kStore); }
  float* samples() { return reinterpret_cast<float*>(bytes + kSamples); }
  float* at(size_t offset) { return reinterpret_cast<float*>(bytes + offset); }
  ResourceBlock resources() {
    ResourceBlock r{};
    r.filterStore = store();
    r.levelCurves = curves();
    r.timingTables = timing();
    return r;
  }
};
static_assert(World::kParams >= sizeof(InstanceState) &&
              World::kCurves >= World::kParams + sizeof(ParameterBlock) &&
              World::kTiming >= World::kCurves + sizeof(LevelCurveTables) &&
              World::kStore >= World::kTiming + sizeof(TimingTables) &&
              World::kSamples >= World::kStore + 2 * slot::kPerChannel * sizeof(double));

// Which stages a block runs.
struct Switches {
  bool feedback, bandA, bandB, saturation;
};

inline Switches RandomSwitches(Random& r, bool feedback) {
  return {feedback, r.Coin(), r.Coin(), r.Coin()};
}

// The musical preset, nudged at random, with programme in the samples.
inline void Fill(World& w, Random& r, const Switches& on) {
  test::Instance in;
  test::MusicalPreset(in);
  float* p = reinterpret_cast<float*>(&in.params);
  for (size_t k = 1; k < sizeof(ParameterBlock) / 4; ++k) {
    if (std::isfinite(p[k]) && r.Below(3) == 0) p[k] *= float(r.Uniform(0.97, 1.03));
  }
  in.params.feedbackDetect = on.feedback;
  in.params.blendMode = on.feedback ? int32_t(r.Below(3)) : 0;
  in.params.bandCompA.enable = on.bandA;
  in.params.bandCompB.enable = on.bandB;
  in.params.bandCompA.thresholdDb = in.params.bandCompB.thresholdDb = float(r.Uniform(-40, 0));
  in.params.saturationEnable = on.saturation;
  in.params.bypass = r.Below(8) == 0;
  in.state.noiseSeed = int32_t(r.Next());
  std::memset(w.bytes, 0, sizeof w.bytes);
  w.state() = in.state;
  w.params() = in.params;
  std::memcpy(w.curves(), &in.curves, sizeof in.curves);
  std::memcpy(w.timing(), &in.timing, sizeof in.timing);
  for (int k = 0; k < 2 * slot::kPerChannel; ++k) w.store()[k] = r.Uniform(-1e-3, 1e-3);
  const std::vector<float> programme = test::Programme(1, World::kSampleCount, int(r.Below(1000)));
  std::memcpy(w.samples(), programme.data(), sizeof(float) * World::kSampleCount);
}

// Where a block's samples are read and written.
struct Arrangement {
  const char* name;
  std::function<void(World&)> place;  // sets in[] and out[] inside the world
  bool overlaps;                      // whether frames may overlap (feed-forward)
  bool overlapWouldDiffer;            // whether overlapping them anyway changes the result
  bool stereoOnly = false;            // the arrangement is about the second channel
  // An output sample's bytes land in two samples that later frames read: of
  // a NaN written there, a later input keeps part of the payload as value bits.
  bool splitsSamples = false;
};

inline BufferDescriptor At(float* p, int32_t stride) { return BufferDescriptor{p, stride, {}}; }

inline std::vector<Arrangement> Arrangements() {
  const size_t s = World::kSamples, n = 1024;  // one channel's room, in samples
  auto f = [](World& w, size_t offset) { return w.at(offset); };
  return {
      {"apart",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 8 * n), 1), w.out[1] = At(f(w, s + 12 * n), 1);
       },
       true, false},
      {"in place",
       [=](World& w) {
         w.in[0] = w.out[0] = At(f(w, s), 1), w.in[1] = w.out[1] = At(f(w, s + 4 * n), 1);
       },
       true, false},
      {"interleaved in place",
       [=](World& w) {
         w.in[0] = w.out[0] = At(f(w, s), 2), w.in[1] = w.out[1] = At(f(w, s + 4), 2);
       },
       true, false},
      {"backwards in place",
       [=](World& w) {
         w.in[0] = w.out[0] = At(f(w, s + 4 * (n - 1)), -1);
         w.in[1] = w.out[1] = At(f(w, s + 4 * (2 * n - 1)), -1);
       },
       true, false},
      {"output one sample behind",
       [=](World& w) {
         w.in[0] = At(f(w, s + 4), 1), w.in[1] = At(f(w, s + 4 * n + 4), 1);
         w.out[0] = At(f(w, s), 1), w.out[1] = At(f(w, s + 4 * n), 1);
       },
       true, false},
      {"output one sample ahead",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 4), 1), w.out[1] = At(f(w, s + 4 * n + 4), 1);
       },
       false, true},
      {"output half a sample ahead",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 2), 1), w.out[1] = At(f(w, s + 4 * n + 2), 1);
       },
       false, true, false, true},
      {"output at another stride",
       [=](World& w) {
         w.in[0] = At(f(w, s + 4 * 8), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s), 2), w.out[1] = At(f(w, s + 4 * (n + 2000)), 1);
       },
       false, true},
      {"input read from one sample the output writes",
       [=](World& w) {
         w.in[0] = At(f(w, s + 4 * 5), 0), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s), 1), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, true},
      {"output written to one sample the input reads",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 4 * 7), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, true},
      {"second output over the first input",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 8 * n), 1), w.out[1] = At(f(w, s + 4), 1);
       },
       false, true, true},
      {"output in the instance state",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kState + 96), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, false},
      {"output in the parameter block",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kParams + 352), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, false},
      {"output in a table",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kTiming + 4 * 5), 0), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, false},
      {"output over the level curves",
       [=](World& w) {
         w.in[0] = At(f(w, s), 1), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, World::kCurves), 1), w.out[1] = At(f(w, s + 8 * n), 1);
       },
       false, true},
      {"input from the instance state",
       [=](World& w) {
         w.in[0] = At(f(w, World::kState + 120), 0), w.in[1] = At(f(w, s + 4 * n), 1);
         w.out[0] = At(f(w, s + 8 * n), 1), w.out[1] = At(f(w, s + 12 * n), 1);
       },
       false, false},
  };
}

inline CallExtents ExtentsOf(World& w, int channels, int32_t frames) {
  return {w.in, w.out, channels, frames, &w.params(), &w.state(), w.curves(), w.timing()};
}

template <class Layout>
void Process(World& w, int32_t frames, FrameOrder order) {
  const ResourceBlock r = w.resources();
  ProcessBlock<Layout>(w.in, w.out, frames, w.params(), &w.state(), r, order);
}
// Whether the float or the double that byte k belongs to is not a number in
// both worlds. Of two NaN operands, which one an operation passes on depends
// on the order the compiler gives them, so two NaNs count as the same result.
inline bool BothNaN(const World& a, const World& b, size_t k) {
  const auto isNaN = [&](const World& w, size_t size) {
    const size_t at = k & ~(size - 1);
    if (at + size > sizeof w.bytes) return false;
    if (size == sizeof(float)) {
      float x;
      std::memcpy(&x, w.bytes + at, size);
      return std::isnan(x);
    }
    double x;
    std::memcpy(&x, w.bytes + at, size);
    return std::isnan(x);
  };
  return (isNaN(a, sizeof(float)) && isNaN(b, sizeof(float))) ||
         (isNaN(a, sizeof(double)) && isNaN(b, sizeof(double)));
}

inline std::string FirstDifference(const World& a, const World& b) {
  for (size_t k = 0; k < sizeof a.bytes; ++k) {
    if (a.bytes[k] != b.bytes[k] && !BothNaN(a, b, k)) {
      return "first difference at byte " + std::to_string(k);
    }
  }
  return "";
}

// A copy of a world, its buffers placed in the copy.
inline std::unique_ptr<World> CopyOf(const World& w, const Arrangement& a) {
  auto copy = std::make_unique<World>(w);
  a.place(*copy);
  return copy;
}

}  // namespace orvo::frame_test

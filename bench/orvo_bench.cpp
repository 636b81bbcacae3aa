// Wall time of OrvoProc in every Linux deliverable, called as a host calls it:
// one instance, blocks of a fixed size, realistic coefficients. Reports
// nanoseconds per frame and the real-time factor at 48 kHz.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/configurations.h"
#include "tests/host/library.h"

namespace orvo::bench {
namespace {

// Frames per channel: stereo material is planar, so its second channel starts at index 65536.
constexpr int kMaterialFrames = 1 << 16;

void Run(benchmark::State& state, OrvoProcFn proc, const Configuration& c, int channels,
         Signal signal, int block) {
  // Built outside the timed loop and afresh on each entry, so every run starts from the same
  // warmed-up state.
  Instance in = Prepared(proc, c, channels);
  const std::vector<float> material = Material(signal, channels, kMaterialFrames);
  std::vector<float> output(size_t(channels) * block);
  int at = 0;
  for (auto _ : state) {
    for (int ch = 0; ch < channels; ++ch) {
      in.inputs[ch] = {const_cast<float*>(material.data()) + ch * kMaterialFrames + at, 1, {}};
      in.outputs[ch] = {output.data() + ch * block, 1, {}};
    }
    in.Call(proc, channels, block);
    benchmark::DoNotOptimize(output.data());
    // The modulus keeps at + block inside one channel's stretch. With 256 frames it is 65280: the
    // block at 65024 is followed by 65280 % 65280 = 0.
    at = (at + block) % (kMaterialFrames - block);
  }
  // Frames per second, inverted by kInvert into seconds per frame.
  state.counters["time_per_frame"] =
      benchmark::Counter(double(block), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
  // Seconds of audio per second of running: 256 frames are 5.33 ms, so a call taking 5.33 us reads
  // 1000.
  state.counters["realtime_x"] =
      benchmark::Counter(double(block) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace
}  // namespace orvo::bench

int main(int argc, char** argv) {
  using namespace orvo::bench;
  std::vector<orvo::test::Library> libs;
  for (const char* name : orvo::test::kDeliverables) {
    libs.push_back(orvo::test::Library::Load(name));
    if (!libs.back().proc) {
      std::fprintf(stderr, "cannot load %s\n", orvo::test::Library::FileName(name).c_str());
      return 1;
    }
  }
  // Registration waits until libs is complete, because the lambdas keep references to its elements
  // and a later push_back could move them. They run only in RunSpecifiedBenchmarks, while libs is
  // still alive; the loop's own values are captured by copy.
  for (const auto& lib : libs) {
    for (int channels : {1, 2}) {
      const char* mode = channels == 1 ? "mono" : "stereo";
      for (const Configuration& c : Configurations()) {
        for (Signal s : {Signal::kMusic, Signal::kSilence}) {
          const std::string name = lib.name + "/" + mode + "/" + c.name + "/" +
                                   (s == Signal::kMusic ? "music" : "silence") + "/256";
          benchmark::RegisterBenchmark(name.c_str(), [&lib, &c, channels, s](benchmark::State& st) {
            Run(st, lib.proc, c, channels, s, 256);
          });
        }
      }
      // Block size is varied on the plain chain alone; its 256-frame case is already registered
      // above.
      for (int block : {1, 32, 4096}) {
        const std::string name =
            lib.name + "/" + mode + "/plain/music/" + std::to_string(block);
        benchmark::RegisterBenchmark(name.c_str(), [&lib, channels, block](benchmark::State& st) {
          Run(st, lib.proc, Configurations()[0], channels, Signal::kMusic, block);
        });
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

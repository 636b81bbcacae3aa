// What the plug-in's run() costs a real-time thread: a block with the
// controls still, a block after a control moved (the design runs first, in
// the audio thread), and the design alone, for each named setting, so that
// the bound is measured rather than assumed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "lv2/ports.h"

namespace {

using namespace orvo;

struct Plugin {
  const LV2_Descriptor* d = nullptr;
  LV2_Handle h = nullptr;
  float controls[kit::kControlCount];
  float meters[lv2::kMeterCount];
  std::vector<float> in[2], out[2];

  explicit Plugin(const lv2::Variant& v) {
    void* lib = dlopen(ORVO_LV2_BUNDLE "/orvo.so", RTLD_NOW | RTLD_LOCAL);
    auto entry = lib ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(lib, "lv2_descriptor"))
                     : nullptr;
    for (uint32_t i = 0; entry && entry(i); ++i) {
      if (std::string(entry(i)->URI) == v.uri) d = entry(i);
    }
    if (!d) return;
    h = d->instantiate(d, 48000.0, ORVO_LV2_BUNDLE "/", nullptr);
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      controls[i] = static_cast<float>(kit::ControlTable()[i].Default());
      d->connect_port(h, i, &controls[i]);
    }
    for (int m = 0; m < lv2::kMeterCount; ++m) d->connect_port(h, lv2::MeterPort(m), &meters[m]);
    for (int c = 0; c < v.channels; ++c) {
      in[c].resize(4096);
      out[c].resize(4096);
      for (std::size_t i = 0; i < in[c].size(); ++i) in[c][i] = 0.5f * std::sin(0.03 * i + c);
      d->connect_port(h, lv2::AudioInPort(c), in[c].data());
      d->connect_port(h, lv2::AudioOutPort(c, v.channels), out[c].data());
    }
    d->activate(h);
  }
  ~Plugin() {
    if (h) d->cleanup(h);
  }
};

void Run(benchmark::State& state, const lv2::Variant& v, bool moving) {
  Plugin p(v);
  if (!p.h) {
    state.SkipWithError("cannot instantiate the plug-in");
    return;
  }
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  float& ratio = p.controls[1];
  for (auto _ : state) {
    if (moving) ratio = ratio == 4.0f ? 4.5f : 4.0f;
    p.d->run(p.h, frames);
    benchmark::DoNotOptimize(p.out[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

void BM_RunStill(benchmark::State& s) { Run(s, lv2::kVariants[s.range(1)], false); }
void BM_RunAfterAMove(benchmark::State& s) { Run(s, lv2::kVariants[s.range(1)], true); }
BENCHMARK(BM_RunStill)->ArgsProduct({{1, 64, 256}, {0, 1}});
BENCHMARK(BM_RunAfterAMove)->ArgsProduct({{1, 64, 256}, {0, 1}});

void BM_Design(benchmark::State& state) {
  const kit::Controls controls = kit::NamedSettings()[state.range(0)].Apply();
  kit::Blocks b;
  for (auto _ : state) {
    kit::DesignCoefficients(controls, 48000.0, b.params, b.curves, b.timing);
    benchmark::DoNotOptimize(b.params);
  }
  state.SetLabel(kit::NamedSettings()[state.range(0)].symbol);
}
BENCHMARK(BM_Design)->DenseRange(0, static_cast<int>(kit::NamedSettings().size()) - 1);

}  // namespace

BENCHMARK_MAIN();

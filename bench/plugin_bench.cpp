// What the plug-in's run() costs a real-time thread: a block with the
// controls still, a block after a control moved (the design runs first, in
// the audio thread), and the design alone, for each named setting, so that
// the bound is measured rather than assumed.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/level_curve_design.h"
#include "lv2/ports.h"
#include "tests/lv2/plugin_host.h"

namespace {

using namespace orvo;

void Run(benchmark::State& state, const lv2::Variant& v, bool moving) {
  lv2::PluginHost p(v, 48000.0, 256);
  if (p.handle == nullptr) {
    state.SkipWithError("cannot instantiate the plug-in");
    return;
  }
  for (int c = 0; c < v.channels; ++c) {
    for (std::size_t i = 0; i < p.in[c].size(); ++i) p.in[c][i] = 0.5f * std::sin(0.03 * i + c);
  }
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  float& ratio = p.Control("ratio");
  for (auto _ : state) {
    if (moving) ratio = ratio == 4.0f ? 4.5f : 4.0f;
    p.Run(frames);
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

// What a move of the ratio, the detector or the blend amount costs the audio
// thread: both curve sets, in each detector mode.
void BM_DesignCurves(benchmark::State& state) {
  kit::Controls controls;
  controls.detector = static_cast<kit::DetectorMode>(state.range(0));
  LevelCurveTables curves;
  double ratio = 4.0;
  for (auto _ : state) {
    ratio = ratio == 4.0 ? 4.5 : 4.0;
    controls.ratio = ratio;
    kit::DesignLevelCurves(controls, curves);
    benchmark::DoNotOptimize(curves);
  }
}
BENCHMARK(BM_DesignCurves)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();

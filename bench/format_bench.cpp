// What a format's plug-in (tests/dpf/targets.h: the CLAP plug-ins, through
// their driver) costs beside the plug-in core it wraps, called directly: a
// block with the controls still, and with each control moving every block,
// the plug-in getting it as a host's parameter change at the block's start
// and the core through SetControl. Each case is a fresh plug-in and a fresh
// core over the same deliverable on the same buffers, timed in alternate
// runs in this one process; the figure is the median over the repetitions of
// each pair's ratio. What the format adds is the format's handing over
// (DPF's, for CLAP) and the glue's.
//
//   format_bench [REPETITIONS [FILTER]]
//
// One line per case: target/block/what  ns per block  core ns  ratio.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin_timing.h"
#include "kit/control_table.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "tests/dpf/targets.h"

namespace orvo {
namespace {

using bench::Median;
using bench::NsPerCall;
using bench::Other;

int Main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string filter = argc > 2 ? argv[2] : "";
  const double rate = 48000.0;
  std::printf("# deliverable %s, %d repetitions\n", kit::PickDeliverableForThisProcess(),
              repetitions);
  const auto table = kit::ControlTable();
  const std::size_t enabled = static_cast<std::size_t>(kit::FindControl("enabled") - table.data());

  for (const test::Target& target : test::kTargets) {
    for (uint32_t frames : {64u, 256u}) {
      std::vector<float> in[2], out[2], coreOut[2];
      for (int c = 0; c < target.channels; ++c) {
        in[c].resize(frames);
        out[c].assign(frames, 0.0f);
        coreOut[c].assign(frames, 0.0f);
        for (uint32_t i = 0; i < frames; ++i) in[c][i] = 0.5f * std::sin(0.13f * i + c);
      }
      const float* ins[2] = {in[0].data(), in[1].data()};
      float* outs[2] = {out[0].data(), out[1].data()};
      kit::HostBuffers buffers;
      for (int c = 0; c < target.channels; ++c) {
        buffers.in[c] = in[c].data();
        buffers.out[c] = coreOut[c].data();
      }
      const std::string prefix = std::string(target.name) + "/" + std::to_string(frames) + "/";
      // nullptr: the controls still.
      std::vector<const kit::ControlDescriptor*> moving{nullptr};
      for (const kit::ControlDescriptor& c : table) moving.push_back(&c);
      const int calls = static_cast<int>(std::max(20u, 200000u / frames / 4));

      for (const kit::ControlDescriptor* m : moving) {
        const std::string name = prefix + (m ? std::string("moving ") + m->symbol : "still");
        if (name.find(filter) == std::string::npos) continue;
        auto plugin = target.open(target.path(), rate, frames);
        kit::PluginCore core(kit::PickDeliverableForThisProcess(), target.deliverables(),
                             target.channels, rate);
        std::function<void()> call = [&] { plugin->Process(ins, outs, frames); };
        std::function<void()> anchor = [&] { core.Process(buffers, frames); };
        if (m != nullptr) {
          const std::size_t index = static_cast<std::size_t>(m - table.data());
          const bool bypass = index == enabled;
          const int parameter = bypass ? plugin->BypassParameter() : plugin->Parameter(m->symbol);
          // The core's values and the host's: the bypass is the enable turned over.
          const double a = m->Default(), b = Other(*m);
          const double hostA = bypass ? 1 - a : a, hostB = bypass ? 1 - b : b;
          call = [&, parameter, hostA, hostB, at = false]() mutable {
            at = !at;
            plugin->Set(parameter, at ? hostB : hostA);
            plugin->Process(ins, outs, frames);
          };
          anchor = [&, index, a, b, at = false]() mutable {
            at = !at;
            core.SetControl(index, static_cast<float>(at ? b : a));
            core.Process(buffers, frames);
          };
        }
        std::vector<double> ratios, ns, coreNs;
        NsPerCall(call, calls);  // warm
        NsPerCall(anchor, calls);
        for (int r = 0; r < repetitions; ++r) {
          const double a = NsPerCall(anchor, calls);
          const double t = NsPerCall(call, calls);
          ratios.push_back(t / a);
          ns.push_back(t);
          coreNs.push_back(a);
        }
        std::printf("%-40s %8.0f ns  core %7.0f ns  ratio %.3f\n", name.c_str(), Median(ns),
                    Median(coreNs), Median(ratios));
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  try {
    return orvo::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "format_bench: %s\n", e.what());
    return 1;
  }
}

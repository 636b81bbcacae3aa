// What the plug-in's run() costs beside the library's own call for the same
// block: with the controls still, and with each control moving every block
// (the automation a host sends). Each case is timed against the anchor, the
// deliverable the plug-in loaded, called directly on the same buffers with
// the same blocks, in alternate runs in this one process; the figure is the
// median over the repetitions of each pair's ratio.
//
//   plugin_bench [REPETITIONS [FILTER]]
//
// One line per case: variant/block/what  ns per block  anchor ns  ratio.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin_timing.h"
#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/dsp_library.h"
#include "kit/processor.h"
#include "lv2/ports.h"
#include "tests/lv2/plugin_host.h"

namespace orvo {
namespace {

using bench::Median;
using bench::NsPerCall;
using bench::Other;

int Main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string filter = argc > 2 ? argv[2] : "";
  const double rate = 48000.0;
  const kit::DspLibrary library(kit::PickDeliverableForThisProcess(), ORVO_LV2_BUNDLE);
  std::printf("# deliverable %s, %d repetitions\n", library.path().c_str(), repetitions);

  for (const lv2::Variant& v : lv2::kVariants) {
    for (uint32_t frames : {64u, 256u}) {
      lv2::PluginHost host(v, rate, frames);
      if (host.handle == nullptr) {
        std::fprintf(stderr, "cannot instantiate %s\n", v.uri);
        return 1;
      }
      for (int c = 0; c < v.channels; ++c) {
        for (uint32_t i = 0; i < frames; ++i) host.in[c][i] = 0.5f * std::sin(0.13 * i + c);
      }
      // The anchor: the library on the same buffers, with the blocks the
      // plug-in's library call reads, alternating as the case's control does
      // (the library's own time differs between them: a band compressor
      // switched on costs the library more, not the plug-in). The plug-in
      // bypasses around the library, so the library's blocks never do.
      std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
      BufferDescriptor from[2]{}, to[2]{};
      for (int c = 0; c < v.channels; ++c) {
        from[c] = {host.in[c].data(), 1, {}};
        to[c] = {out[c].data(), 1, {}};
      }
      struct Anchor {
        kit::Blocks blocks[2];
        int next = 0;
      };
      const auto anchorFor = [&](const kit::ControlDescriptor* moving) {
        auto anchor = std::make_shared<Anchor>();
        for (int i = 0; i < 2; ++i) {
          kit::Controls controls;
          if (moving != nullptr && i == 1) moving->set(controls, Other(*moving));
          controls.bypass = false;
          anchor->blocks[i] = kit::Design(controls, rate);
        }
        return [anchor, &from, &to, &library, frames, channels = v.channels] {
          kit::Blocks& b = anchor->blocks[anchor->next];
          anchor->next ^= 1;
          // One instance's state, whichever design it runs.
          kit::Blocks& other = anchor->blocks[anchor->next];
          int32_t processed = 0;
          library.proc()(from, 0, static_cast<int32_t>(frames), to,
                         channels == 2 ? ORVO_STEREO : ORVO_MONO, &processed, &b.params,
                         &b.state, &b.resources, 0);
          other.state = b.state;
          std::copy(std::begin(b.store), std::end(b.store), std::begin(other.store));
        };
      };

      struct Case {
        std::string name;
        std::function<void()> call;
        std::function<void()> anchor;
      };
      std::vector<Case> cases;
      const std::string prefix = std::string(v.symbol) + "/" + std::to_string(frames) + "/";
      cases.push_back({prefix + "still", [&] { host.Run(frames); }, anchorFor(nullptr)});
      for (const kit::ControlDescriptor& c : kit::ControlTable()) {
        float& port = host.Control(c.symbol);
        const float a = static_cast<float>(c.Default()), b = static_cast<float>(Other(c));
        cases.push_back({prefix + "moving " + c.symbol,
                         [&port, a, b, &host, frames] {
                           port = port == a ? b : a;
                           host.Run(frames);
                         },
                         anchorFor(&c)});
      }
      const int calls = static_cast<int>(std::max(20u, 200000u / frames / 4));
      for (const Case& k : cases) {
        if (k.name.find(filter) == std::string::npos) continue;
        std::vector<double> ratios, ns, anchorNs;
        NsPerCall(k.call, calls);  // warm
        NsPerCall(k.anchor, calls);
        for (int r = 0; r < repetitions; ++r) {
          const double a = NsPerCall(k.anchor, calls);
          const double t = NsPerCall(k.call, calls);
          ratios.push_back(t / a);
          ns.push_back(t);
          anchorNs.push_back(a);
        }
        std::printf("%-34s %8.0f ns  anchor %7.0f ns  ratio %.3f\n", k.name.c_str(), Median(ns),
                    Median(anchorNs), Median(ratios));
        std::fflush(stdout);
      }
      // Leave every control at its default for the next case's host.
      for (const kit::ControlDescriptor& c : kit::ControlTable()) {
        host.Control(c.symbol) = static_cast<float>(c.Default());
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) { return orvo::Main(argc, argv); }

// Wall time of every deliverable as a ratio to a straightforward implementation
// of the same chain (the anchor of its class), both called alike and measured
// side by side in this one process: runs of the two alternate, and the figure
// is the median over the repetitions of each pair's ratio. A shared machine's
// speed drifts from second to second; a ratio of neighbouring runs holds.
//
//   orvo_ratio ANCHOR_DIR [REPETITIONS [FILTER]]
//
// ANCHOR_DIR holds straightforward_p4, _mc and _x87 (.so here, .dll on
// Windows, where the deliverables are the DLLs beside this program). FILTER
// keeps the cases whose name contains it. One line per case:
//   deliverable/mode/configuration/signal/block  ns/frame  anchor ns/frame  ratio  [partner ratio]
// A case on silence is also timed against the same case on programme, and
// one with the band compressors below their thresholds against the plain
// chain, alternately in the same way: the last column is that ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/configurations.h"
#include "tests/host/library.h"

namespace orvo::bench {
namespace {

#if defined(_WIN32)
constexpr const char* kSuffix = ".dll";
#else
constexpr const char* kSuffix = ".so";
#endif

// The anchor written for each deliverable's arithmetic class; the x87 and
// mixed builds are measured against the x87 one.
const char* AnchorOf(const std::string& deliverable) {
  if (deliverable == "dsp_pentium4") return "straightforward_p4";
  if (deliverable == "dsp_x86_64") return "straightforward_p4_64";
  if (deliverable == "dsp_aarch64") return "straightforward_aarch64";
  if (deliverable == "dsp_generic_multicore") return "straightforward_mc";
  return "straightforward_x87";
}

constexpr int kMaterialFrames = 1 << 16;
constexpr int kFramesPerRun = 1 << 15;

struct Case {
  std::string name;
  const Configuration* configuration;
  int channels;
  Signal signal;
  int block;
  const Configuration* partner = nullptr;  // timed alternately against this deliverable
  Signal partnerSignal = Signal::kMusic;
};

std::vector<Case> Cases(const std::string& deliverable) {
  std::vector<Case> cases;
  for (int channels : {1, 2}) {
    const std::string mode = channels == 1 ? "/mono/" : "/stereo/";
    for (const Configuration& c : Configurations()) {
      for (Signal s : {Signal::kMusic, Signal::kSilence}) {
        Case k{deliverable + mode + c.name + (s == Signal::kMusic ? "/music" : "/silence") + "/256",
               &c, channels, s, 256};
        if (s == Signal::kSilence) {
          k.partner = &c;  // silence against programme
        } else if (std::string(c.name) == "bands-below") {
          k.partner = &Configurations()[0];  // bands below threshold against the plain chain
        }
        cases.push_back(k);
      }
    }
    for (int block : {1, 32, 4096}) {
      cases.push_back({deliverable + mode + "plain/music/" + std::to_string(block),
                       &Configurations()[0], channels, Signal::kMusic, block});
    }
  }
  return cases;
}

/// One side of a comparison: an instance that has heard a second of
/// programme, called block by block over the material.
struct Runner {
  OrvoProcFn proc;
  Instance instance;
  const std::vector<float>* material;
  std::vector<float> output;
  int at = 0;

  Runner(OrvoProcFn p, const Configuration& configuration, const Case& c,
         const std::vector<float>& m)
      : proc(p),
        instance(Prepared(p, configuration, c.channels)),
        material(&m),
        output(size_t(c.channels) * c.block) {}

  /// Seconds for kFramesPerRun frames.
  double Run(const Case& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < kFramesPerRun; done += c.block) {
      for (int ch = 0; ch < c.channels; ++ch) {
        instance.inputs[ch] = {
            const_cast<float*>(material->data()) + ch * kMaterialFrames + at, 1, {}};
        instance.outputs[ch] = {output.data() + ch * c.block, 1, {}};
      }
      instance.Call(proc, c.channels, c.block);
      at = (at + c.block) % (kMaterialFrames - c.block);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace
}  // namespace orvo::bench

int main(int argc, char** argv) {
  using namespace orvo::bench;
  using orvo::test::Library;
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s ANCHOR_DIR [REPETITIONS [FILTER]]\n", argv[0]);
    return 2;
  }
  const std::string anchorDir = argv[1];
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const std::string filter = argc > 3 ? argv[3] : "";

  for (const char* name : orvo::test::kDeliverables) {
    const Library lib = Library::Load(name);
    const std::string anchorFile = anchorDir + "/" + AnchorOf(name) + kSuffix;
    const Library anchor = Library::LoadFile(AnchorOf(name), anchorFile);
    if (!lib.proc || !anchor.proc) {
      std::fprintf(stderr, "cannot load %s or %s\n", Library::FileName(name).c_str(),
                   anchorFile.c_str());
      return 1;
    }
    for (const Case& c : Cases(name)) {
      if (c.name.find(filter) == std::string::npos) continue;
      const std::vector<float> material = Material(c.signal, c.channels, kMaterialFrames);
      const std::vector<float> partnerMaterial =
          Material(c.partnerSignal, c.channels, kMaterialFrames);
      Runner ours(lib.proc, *c.configuration, c, material);
      Runner theirs(anchor.proc, *c.configuration, c, material);
      Runner partner(lib.proc, c.partner ? *c.partner : *c.configuration, c, partnerMaterial);
      ours.Run(c);
      theirs.Run(c);
      if (c.partner) partner.Run(c);
      std::vector<double> tOurs, tTheirs, ratio, partnerRatio;
      for (int r = 0; r < repetitions; ++r) {
        // Alternate which side goes first, so neither always runs on a warmer machine.
        double a, b, p = 0;
        if (r % 2) {
          b = theirs.Run(c);
          if (c.partner) p = partner.Run(c);
          a = ours.Run(c);
        } else {
          a = ours.Run(c);
          if (c.partner) p = partner.Run(c);
          b = theirs.Run(c);
        }
        tOurs.push_back(a);
        tTheirs.push_back(b);
        ratio.push_back(a / b);
        if (c.partner) partnerRatio.push_back(a / p);
      }
      std::printf("%-52s %9.2f %9.2f %7.3f", c.name.c_str(), Median(tOurs) * 1e9 / kFramesPerRun,
                  Median(tTheirs) * 1e9 / kFramesPerRun, Median(ratio));
      if (c.partner) std::printf(" %7.3f", Median(partnerRatio));
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}

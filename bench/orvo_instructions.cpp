// Instructions per frame of OrvoProc under callgrind, which counts them
// deterministically. Run under
//   valgrind --tool=callgrind --collect-atstart=no ./orvo_instructions DELIVERABLE
// and every configuration is collected into a dump of its own, named after
// it, holding the instructions of `kFrames` frames.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/configurations.h"
#include "tests/host/library.h"

namespace {
// Runs every configuration, and a few more block sizes of the plain one, through a single
// deliverable in mono and then stereo, with callgrind collecting just around the measured blocks.
// The list of measures is built first; each then gets a freshly prepared instance, its own
// material and its own dump. kFrames is a multiple of every block size used, so each measure
// covers exactly 8192 frames.
constexpr int kFrames = 8192;
}

int main(int argc, char** argv) {
  using namespace orvo::bench;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DELIVERABLE\n", argv[0]);
    return 2;
  }
  const orvo::test::Library lib = orvo::test::Library::Load(argv[1]);
  if (!lib.proc) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  struct Measure {
    const Configuration* c;
    Signal signal;
    int block;
  };
  std::vector<Measure> measures;
  for (const Configuration& c : Configurations())
    for (Signal s : {Signal::kMusic, Signal::kSilence}) measures.push_back({&c, s, 256});
  for (int block : {1, 32, 4096})
    measures.push_back({&Configurations()[0], Signal::kMusic, block});

  for (int channels : {1, 2}) {
    for (const Measure& m : measures) {
      Instance in = Prepared(lib.proc, *m.c, channels);
      const std::vector<float> material = Material(m.signal, channels, kFrames);
      std::vector<float> output(material.size());
      // Collection is off at the start, so this toggle turns it on and the one after the loop
      // turns it off. They must stay paired, or later measures would collect the preparation
      // instead.
      CALLGRIND_TOGGLE_COLLECT;
      for (int at = 0; at < kFrames; at += m.block) {
        for (int ch = 0; ch < channels; ++ch) {
          in.inputs[ch] = {const_cast<float*>(material.data()) + ch * kFrames + at, 1, {}};
          in.outputs[ch] = {output.data() + ch * kFrames + at, 1, {}};
        }
        in.Call(lib.proc, channels, m.block);
      }
      CALLGRIND_TOGGLE_COLLECT;
      const std::string name = std::string(channels == 1 ? "mono" : "stereo") + "/" + m.c->name +
                               "/" + (m.signal == Signal::kMusic ? "music" : "silence") + "/" +
                               std::to_string(m.block);
      // The dump also resets the counters, so the next measure starts from zero.
      CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
  }
  return 0;
}

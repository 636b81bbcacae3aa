// Every deliverable, loaded by file name as a host loads it, processes two
// seconds of a stereo programme in host-sized blocks; prints what the meters
// saw. Exits non-zero if a deliverable fails to load or produces a value that
// is not finite.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/fixtures/instance.h"
#include "tests/host/library.h"

namespace {

double Db(double v) { return 20.0 * std::log10(v); }

}  // namespace

int main() {
  using namespace orvo::test;
  constexpr int kRate = 48000, kBlock = 256, kBlocks = 2 * kRate / kBlock;
  int failures = 0;
  std::printf("%-22s %10s %10s %12s\n", "deliverable", "in peak", "out peak", "reduction");
  for (const char* name : kDeliverables) {
    const Library lib = Library::Load(name);
    if (!lib.proc) {
      std::printf("%-22s cannot be loaded from %s\n", name, Library::FileName(name).c_str());
      ++failures;
      continue;
    }
    Instance in;
    MusicalPreset(in, kRate);
    in.params.bandCompA.enable = 1;
    in.params.saturationEnable = 1;
    bool finite = true;
    std::vector<float> output(2 * kBlock);
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<float> input = Programme(2, kBlock, b * kBlock, kRate);
      in.UsePlanar(input, output, 2, kBlock);
      in.Call(lib.proc, ORVO_STEREO, kBlock);
      for (float s : output) finite = finite && std::isfinite(s);
    }
    std::printf("%-22s %7.2f dB %7.2f dB %9.2f dB%s\n", name, Db(in.state.inputPeakAll),
                Db(in.state.outputPeakAll), Db(in.state.cellMin), finite ? "" : "  NOT FINITE");
    failures += !finite;
  }
  return failures ? 1 : 0;
}

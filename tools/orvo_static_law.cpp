// The ratio a player gets, heard through the reference deliverable: a steady
// sine (1 kHz unless told) at 48 kHz, at -12 and at 0 dBFS peak, each from a
// fresh instance; after the settling time, the output's RMS over the last
// second. The static ratio is 12 dB over the output's rise between the two.
// One row per detector mode and peak reduction, one column per ratio set.
//
//   orvo_static_law [--seconds S] [--hz F] [--blend A] [--pr P,P,...] [--ratio R,R,...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "kit/controls.h"
#include "tests/host/library.h"

namespace {

using namespace orvo;

constexpr double kRate = 48000;
constexpr int kBlock = 256;

std::vector<double> List(const char* text) {
  std::vector<double> v;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(x);
    p = *end == ',' ? end + 1 : end;
  }
  return v;
}

// Output RMS in dBFS over the last second of `seconds` of a sine of this peak.
double SettledOutputDb(OrvoProcFn proc, const kit::Controls& c, double peakDbfs, double seconds,
                       double hz) {
  kit::Blocks b = kit::Design(c, kRate);
  const double peak = std::pow(10.0, peakDbfs / 20), w = 2 * std::numbers::pi * hz / kRate;
  const long frames = std::lround(seconds * kRate), from = frames - long(kRate);
  float x[kBlock], y[kBlock];
  double sum = 0;
  for (long n = 0; n < frames; n += kBlock) {
    const int m = int(std::min<long>(kBlock, frames - n));
    for (int i = 0; i < m; ++i) x[i] = float(peak * std::sin(w * double(n + i)));
    kit::ProcessInterleaved(proc, b, x, y, 1, m);
    for (int i = 0; i < m; ++i) {
      if (n + i >= from) sum += double(y[i]) * y[i];
    }
  }
  return 10 * std::log10(sum / double(frames - from));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 6, hz = 1000, blend = 0.5;
  std::vector<double> prs{40}, ratios{1.5, 4, 8, 20};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--hz")) hz = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--blend")) blend = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--pr")) prs = List(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--ratio")) ratios = List(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const test::Library lib = test::Library::Load(test::kReference);
  if (!lib.proc) {
    std::fprintf(stderr, "cannot load %s\n", test::Library::FileName(test::kReference).c_str());
    return 1;
  }
  std::printf("%-6s %5s", "mode", "PR");
  for (double r : ratios) std::printf(" %7g", r);
  std::printf("\n");
  const char* names[] = {"ff", "fb", "blend"};
  for (int mode = 0; mode < 3; ++mode) {
    for (double pr : prs) {
      std::printf("%-6s %5g", names[mode], pr);
      for (double r : ratios) {
        kit::Controls c;
        c.detector = kit::DetectorMode(mode);
        c.blendAmount = blend;
        c.peakReduction = pr;
        c.ratio = r;
        const double rise = SettledOutputDb(lib.proc, c, 0, seconds, hz) -
                            SettledOutputDb(lib.proc, c, -12, seconds, hz);
        std::printf(" %7.2f", 12 / rise);
      }
      std::printf("\n");
    }
  }
  return 0;
}

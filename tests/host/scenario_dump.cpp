// The same scenarios on both platforms: the Windows test host writes what
// each DLL produced, and the Linux side compares it with what the shared
// object of the same deliverable produces.
//   scenario_dump --write FILE     run every scenario, write the results
//   scenario_dump --compare FILE   run every scenario, compare with FILE
// Both sides run with MXCSR at its default and the x87 control word at
// extended precision, so that the x87 builds compute at the same precision.
// Results must agree to the bit, except where the scenario calls the
// mathematics library, whose log10 and pow differ between the platforms.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/fp_registers.h"
#include "tests/host/instance.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

struct Scenario {
  const char* name;
  int channels;
  bool usesMathLibrary;
  std::function<void(Instance&)> configure;
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all = {
      {"plain-mono", 1, false, [](Instance&) {}},
      {"plain-stereo", 2, false, [](Instance&) {}},
      {"feedback-blend", 2, false,
       [](Instance& in) {
         in.params.feedbackDetect = 1;
         in.params.blendMode = 1;
         in.params.blendAmount = 0.35f;
       }},
      {"feedback", 1, false, [](Instance& in) { in.params.feedbackDetect = 1; }},
      {"saturation", 2, false, [](Instance& in) { in.params.saturationEnable = 1; }},
      {"bypass", 2, false, [](Instance& in) { in.params.bypass = 1; }},
      {"band-compressors", 2, true,
       [](Instance& in) { in.params.bandCompA.enable = in.params.bandCompB.enable = 1; }},
      {"everything", 2, true,
       [](Instance& in) {
         in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
         in.params.saturationEnable = 1;
         in.params.feedbackDetect = 1;
       }},
  };
  return all;
}

// Everything one scenario produced, as doubles: output samples, then every
// InstanceState float and double, then the store.
std::vector<double> Run(const Library& lib, const Scenario& s) {
  Instance in;
  MusicalPreset(in);
  s.configure(in);
  std::vector<double> values;
  const int n = 512;
  for (int call = 0; call < 3; ++call) {
    std::vector<float> input = Programme(s.channels, n, call * n), output(input.size());
    in.UsePlanar(input, output, s.channels, n);
    SetMxcsr(kDefaultMxcsr);
    SetX87ControlWord(0x037F);
    in.Call(lib.proc, s.channels, n);
    values.insert(values.end(), output.begin(), output.end());
  }
  const InstanceState& st = in.state;
  for (float f : {st.oscCos, st.oscSin, st.channels[0].feedbackSample, st.channels[0].envelopeA,
                  st.channels[0].envelopeB, st.channels[1].feedbackSample,
                  st.channels[1].envelopeA, st.channels[1].envelopeB, st.inputPeak[0],
                  st.inputPeak[1], st.inputPeakAll, st.outputPeak[0], st.outputPeak[1],
                  st.outputPeakAll, st.cellMin})
    values.push_back(f);
  values.push_back(st.noiseSeed);
  values.push_back(st.cellMajor);
  values.push_back(st.cellMinor);
  values.insert(values.end(), std::begin(in.store), std::end(in.store));
  return values;
}

std::string Line(const char* deliverable, const Scenario& s, const std::vector<double>& v) {
  std::ostringstream out;
  out << deliverable << ' ' << s.name << ' ' << v.size();
  char hex[24];
  for (double d : v) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::snprintf(hex, sizeof hex, " %016" PRIx64, bits);
    out << hex;
  }
  return out.str();
}

std::vector<double> Parse(const std::string& line, std::string& key) {
  std::istringstream in(line);
  std::string deliverable, scenario;
  size_t count = 0;
  in >> deliverable >> scenario >> count;
  key = deliverable + " " + scenario;
  std::vector<double> v;
  std::string word;
  while (in >> word) {
    const uint64_t bits = std::stoull(word, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, 8);
    v.push_back(d);
  }
  if (v.size() != count) v.clear();
  return v;
}

bool Close(double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b)) + 1e-12;
}

}  // namespace
}  // namespace orvo::test

int main(int argc, char** argv) {
  using namespace orvo::test;
  if (argc != 3 || (std::strcmp(argv[1], "--write") && std::strcmp(argv[1], "--compare"))) {
    std::fprintf(stderr, "usage: %s --write|--compare FILE\n", argv[0]);
    return 2;
  }
  const bool write = !std::strcmp(argv[1], "--write");
  FILE* file = std::fopen(argv[2], write ? "w" : "r");
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 2;
  }
  std::vector<std::string> lines;
  if (!write) {
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += char(c);
      }
    }
  }
  int passed = 0, failed = 0;
  size_t at = 0;
  for (const char* deliverable : kDeliverables) {
    const Library lib = Library::Load(deliverable);
    if (!lib.proc) {
      std::fprintf(stderr, "cannot load %s\n", deliverable);
      return 2;
    }
    for (const Scenario& s : Scenarios()) {
      const std::vector<double> mine = Run(lib, s);
      if (write) {
        std::fprintf(file, "%s\n", Line(deliverable, s, mine).c_str());
        continue;
      }
      std::string key;
      const std::vector<double> theirs = at < lines.size() ? Parse(lines[at++], key) : std::vector<double>();
      const std::string expectedKey = std::string(deliverable) + " " + s.name;
      bool ok = key == expectedKey && theirs.size() == mine.size();
      size_t differing = 0, first = 0;
      for (size_t i = 0; ok && i < mine.size(); ++i) {
        const bool same = s.usesMathLibrary ? Close(mine[i], theirs[i])
                                            : std::memcmp(&mine[i], &theirs[i], 8) == 0;
        if (!same && differing++ == 0) first = i;
      }
      ok = ok && differing == 0;
      if (ok) {
        ++passed;
        std::printf("ok     %s %s (%s)\n", deliverable, s.name,
                    s.usesMathLibrary ? "within 1e-6" : "bit for bit");
      } else {
        ++failed;
        std::printf("FAILED %s %s: %zu of %zu values differ, first at %zu (%.17g here, %.17g there)\n",
                    deliverable, s.name, differing, mine.size(), first,
                    first < mine.size() ? mine[first] : 0.0,
                    first < theirs.size() ? theirs[first] : 0.0);
      }
    }
  }
  std::fclose(file);
  if (!write) std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

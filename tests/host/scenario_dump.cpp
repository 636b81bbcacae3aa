// The same scenarios on both platforms: the Windows test host writes what
// each DLL produced, and the Linux side compares it with what the shared
// object of the same deliverable produces.
//   scenario_dump --write FILE     run every scenario, write the results
//   scenario_dump --compare FILE [--as DELIVERABLE] [--other-processor] [--exact]
//                                  run every scenario, compare with FILE; with
//                                  --as, with what DELIVERABLE wrote there (a
//                                  deliverable of the other word size or,
//                                  with --other-processor, of the other
//                                  processor: then any NaN equals any NaN, as
//                                  x86 makes its default NaN negative and ARM
//                                  positive, and no value may come near the
//                                  smallest normal double, where the two
//                                  processors flush by different rules);
//                                  with --exact, bit for bit even where the
//                                  mathematics library enters (for two
//                                  processes whose log10 and pow agree)
// Both sides run with MXCSR at its default and the x87 control word at
// extended precision, so that the x87 builds compute at the same precision
// (on ARM, FPCR and FPSR at theirs).
// Results must agree to the bit, except where the scenario calls the
// mathematics library, whose log10 and pow differ between the platforms and
// between the word sizes; there the count of values that differ at all is
// reported.
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

struct Scenario {
  std::string name;
  int channels;
  bool usesMathLibrary;
  std::function<void(Instance&)> configure;
  // The length of each call, and the programme's gain.
  std::vector<int> calls = {512, 512, 512};
  float gain = 1.0f;
};

// A scenario drawn from seed k, the same on every platform: the stages each
// on or off, the controls anywhere in their musical ranges, the programme
// from quiet to hot, and calls of lengths that reach every kind of call the
// frame loop's schedule tells apart, from one frame to a long block.
Scenario Drawn(int k) {
  Random r(0x5CE7A210u + uint64_t(k));
  Scenario s;
  s.name = "drawn-" + std::to_string(k);
  s.channels = r.Coin() ? 2 : 1;
  const bool bands = r.Below(3) == 0, feedback = r.Coin(), blend = r.Coin();
  const bool saturation = r.Coin(), bypass = r.Below(8) == 0;
  const float blendAmount = float(r.Unit()), detectorGain = float(r.Uniform(0.5, 4));
  const float threshold = float(r.Uniform(-40, 0)), outputGain = float(r.Uniform(0.5, 4));
  s.usesMathLibrary = bands;
  s.configure = [=](Instance& in) {
    in.params.bandCompA.enable = in.params.bandCompB.enable = bands;
    in.params.bandCompA.thresholdDb = threshold;
    in.params.bandCompB.thresholdDb = threshold + 6;
    in.params.feedbackDetect = feedback;
    in.params.blendMode = blend;
    in.params.blendAmount = blendAmount;
    in.params.saturationEnable = saturation;
    in.params.bypass = bypass;
    in.params.detectorGain = detectorGain;
    in.params.outputGain = outputGain;
  };
  static const int kLengths[] = {1, 2, 3, 5, 8, 17, 31, 64, 100, 255, 512, 1000};
  s.calls.clear();
  for (int frames = 0; frames < 1200;) {
    s.calls.push_back(kLengths[r.Below(std::size(kLengths))]);
    frames += s.calls.back();
  }
  s.gain = float(std::pow(10.0, r.Uniform(-60, 12) / 20));
  return s;
}

constexpr int kDrawnScenarios = 64;

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> v = {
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
    for (int k = 0; k < kDrawnScenarios; ++k) v.push_back(Drawn(k));
    return v;
  }();
  return all;
}

// Everything one scenario produced, as doubles: output samples, then every
// InstanceState float and double, then the store.
std::vector<double> Run(const Library& lib, const Scenario& s) {
  Instance in;
  MusicalPreset(in);
  s.configure(in);
  std::vector<double> values;
  int offset = 0;
  for (const int n : s.calls) {
    std::vector<float> input = Programme(s.channels, n, offset), output(input.size());
    for (float& x : input) x *= s.gain;
    in.UsePlanar(input, output, s.channels, n);
    SetDefaultFloatingPointMode();
    in.Call(lib.proc, s.channels, n);
    values.insert(values.end(), output.begin(), output.end());
    offset += n;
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
  const bool write = argc == 3 && !std::strcmp(argv[1], "--write");
  bool compare = argc >= 3 && !std::strcmp(argv[1], "--compare");
  const char* as = nullptr;
  bool otherProcessor = false, exact = false;
  for (int i = 3; compare && i < argc; ++i) {
    if (!std::strcmp(argv[i], "--as") && i + 1 < argc) {
      as = argv[++i];
    } else if (!std::strcmp(argv[i], "--other-processor")) {
      otherProcessor = true;
    } else if (!std::strcmp(argv[i], "--exact")) {
      exact = true;
    } else {
      compare = false;
    }
  }
  if (!write && !compare) {
    std::fprintf(stderr,
                 "usage: %s --write FILE | --compare FILE [--as DELIVERABLE] [--other-processor]"
                 " [--exact]\n",
                 argv[0]);
    return 2;
  }
  FILE* file = std::fopen(argv[2], write ? "w" : "r");
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 2;
  }
  std::map<std::string, std::vector<double>> theirs;
  if (compare) {
    std::string line, key;
    for (int c; (c = std::fgetc(file)) != EOF;) {
      if (c != '\n') {
        line += char(c);
        continue;
      }
      std::vector<double> v = Parse(line, key);
      theirs[key] = std::move(v);
      line.clear();
    }
  }
  int passed = 0, failed = 0;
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
      const std::string key = std::string(as ? as : deliverable) + " " + s.name;
      const auto found = theirs.find(key);
      const std::vector<double> none;
      const std::vector<double>& other = found == theirs.end() ? none : found->second;
      bool ok = other.size() == mine.size();
      size_t differing = 0, notClose = 0, first = 0;
      for (size_t i = 0; ok && i < mine.size(); ++i) {
        if (std::memcmp(&mine[i], &other[i], 8) == 0) continue;
        if (otherProcessor && std::isnan(mine[i]) && std::isnan(other[i])) continue;
        if (differing++ == 0) first = i;
        if (exact || !s.usesMathLibrary || !Close(mine[i], other[i])) ++notClose;
      }
      // The scenarios are built to stay clear of the flush edge: a value
      // there is a fault of the scenario, never a tolerance.
      size_t nearEdge = 0;
      for (size_t i = 0; otherProcessor && ok && i < mine.size(); ++i) {
        for (double v : {mine[i], other[i]}) {
          if (v != 0 && std::fabs(v) < 4 * DBL_MIN) ++nearEdge;
        }
      }
      if (nearEdge) std::printf("%zu values near the smallest normal\n", nearEdge);
      ok = ok && notClose == 0 && nearEdge == 0;
      const char* against = as ? as : "";
      if (ok) {
        ++passed;
        if (s.usesMathLibrary && !exact) {
          std::printf("ok     %s %s%s%s (within 1e-6; %zu of %zu values differ at all)\n",
                      deliverable, s.name.c_str(), as ? " as " : "", against, differing,
                      mine.size());
        } else {
          std::printf("ok     %s %s%s%s (bit for bit)\n", deliverable, s.name.c_str(),
                      as ? " as " : "", against);
        }
      } else {
        ++failed;
        std::printf("FAILED %s %s%s%s: %zu of %zu values differ beyond rounding (%zu values"
                    " there), first at %zu (%.17g here, %.17g there)\n",
                    deliverable, s.name.c_str(), as ? " as " : "", against, notClose, mine.size(),
                    other.size(), first, first < mine.size() ? mine[first] : 0.0,
                    first < other.size() ? other[first] : 0.0);
      }
    }
  }
  std::fclose(file);
  if (compare) std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

// A long run of one realistic stereo instance through every deliverable, the
// way a host runs a track: blocks of 256 frames of programme with stretches of
// digital silence, every stage on. It reports what a short test cannot see:
// whether anything ever turns non-finite, whether the oscillator's amplitude
// drifts, where the cell wanders, and whether blocks get slower as the run
// goes on (denormals creeping into the memories during silence would show up
// as a rising block time).
//
//   soak [frames]      default 10000000 frames at 48 kHz
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/instance.h"
#include "tests/fixtures/random.h"
#include "tests/host/library.h"

namespace orvo::bench {
namespace {

using test::Instance;
using test::Random;

constexpr int kRate = 48000;
constexpr int kBlock = 256;

// The track: stretches of programme, each at its own level, separated by
// silences of two to five seconds.
struct Stretch {
  // Half-open: begin belongs to the stretch, end to the next one. Fill relies on stretches being
  // in order and without gaps.
  int64_t begin, end;  // frames
  float level;         // 0 for silence
};

// Alternates programme and silence, programme first, until the frames are used up. The seed is a
// constant, and main builds the track once, so every deliverable is fed the same stretches.
std::vector<Stretch> Track(int64_t frames) {
  Random r(20240601);
  std::vector<Stretch> track;
  int64_t at = 0;
  bool silent = false;
  while (at < frames) {
    const double seconds = silent ? r.Uniform(2.0, 5.0) : r.Uniform(8.0, 30.0);
    // Each stretch lasts at least two seconds, so the loop always advances; a silence of 2.5 s
    // takes 120000 frames. The minimum cuts the last stretch off at the end of the run.
    const int64_t end = std::min(frames, at + int64_t(seconds * kRate));
    // A level drawn in decibels becomes a linear gain: -24 dB gives about 0.063 and +3 dB about
    // 1.41. A silence draws no level, and its exact zero is what main later counts by.
    const float level = silent ? 0.0f : float(std::pow(10.0, r.Uniform(-24.0, 3.0) / 20.0));
    track.push_back({at, end, level});
    at = end;
    silent = !silent;
  }
  return track;
}

// Planar input for frames [first, first + n).
void Fill(const std::vector<Stretch>& track, int64_t first, int n, std::vector<float>& out) {
  out = test::Programme(2, n, int(first), kRate);
  // Finds the first stretch that ends after the first frame. With ends at 100 and 300, frame 100
  // falls in the second stretch, since an end is exclusive.
  auto s = std::upper_bound(track.begin(), track.end(), first,
                            [](int64_t f, const Stretch& st) { return f < st.end; });
  // The stretch is looked up again for each frame because a boundary can fall inside a block.
  // Frames past the last stretch get level 0.
  for (int i = 0; i < n; ++i) {
    while (s != track.end() && first + i >= s->end) ++s;
    const float level = s == track.end() ? 0.0f : s->level;
    out[i] *= level;
    out[n + i] *= level;
  }
}

Instance Configured() {
  Instance in;
  test::MusicalPreset(in, kRate);
  // Set after the preset, so that nothing it writes can switch these stages back off.
  in.params.bandCompA.enable = in.params.bandCompB.enable = 1;
  in.params.saturationEnable = 1;
  in.params.feedbackDetect = 1;
  return in;
}

bool Finite(double v) { return std::isfinite(v); }

// The first place a value is not finite, or nullptr.
const char* NonFiniteField(const Instance& in) {
  // Fields are tested in table order, then the store, so with several bad values the earliest
  // listed is the one named. Widening a float to double keeps it finite or non-finite as it was.
  const InstanceState& s = in.state;
  struct Field {
    const char* name;
    double value;
  };
  const Field fields[] = {
      {"oscCos", s.oscCos},
      {"oscSin", s.oscSin},
      {"channels[0].feedbackSample", s.channels[0].feedbackSample},
      {"channels[0].envelopeA", s.channels[0].envelopeA},
      {"channels[0].envelopeB", s.channels[0].envelopeB},
      {"channels[1].feedbackSample", s.channels[1].feedbackSample},
      {"channels[1].envelopeA", s.channels[1].envelopeA},
      {"channels[1].envelopeB", s.channels[1].envelopeB},
      {"cellMajor", s.cellMajor},
      {"cellMinor", s.cellMinor},
      {"inputPeak[0]", s.inputPeak[0]},
      {"inputPeak[1]", s.inputPeak[1]},
      {"inputPeakAll", s.inputPeakAll},
      {"outputPeak[0]", s.outputPeak[0]},
      {"outputPeak[1]", s.outputPeak[1]},
      {"outputPeakAll", s.outputPeakAll},
      {"cellMin", s.cellMin},
  };
  for (const Field& f : fields) {
    if (!Finite(f.value)) return f.name;
  }
  // Static because the returned pointer must outlive the call. The next call that finds a bad slot
  // overwrites it, so Soak copies the name into a string.
  static char slotName[32];
  for (int k = 0; k < 2 * ORVO_SLOTS_PER_CHANNEL; ++k) {
    if (!Finite(in.store[k])) {
      std::snprintf(slotName, sizeof slotName, "store slot %d", k);
      return slotName;
    }
  }
  return nullptr;
}

// Takes a copy because nth_element reorders its input. For an even count it gives the upper middle
// value: 3 for {1, 2, 3, 4}. A few blocks delayed by the system barely move a median, as they
// would a mean.
double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Returns whether the run stayed finite.
bool Soak(const test::Library& lib, int64_t frames, const std::vector<Stretch>& track) {
  Instance in = Configured();
  std::vector<float> input, output(2 * kBlock);
  std::vector<double> blockNs;
  // Reserved up front so that no reallocation happens between timed blocks.
  blockNs.reserve(size_t(frames / kBlock + 1));

  int64_t firstNonFinite = -1;
  std::string what;
  auto amplitude = [&] {
    return std::sqrt(double(in.state.oscCos) * in.state.oscCos +
                     double(in.state.oscSin) * in.state.oscSin);
  };
  double ampStart = 0, ampEnd = 0, ampDeviation = 0;
  double cellLo = INFINITY, cellHi = -INFINITY;

  const auto runStart = std::chrono::steady_clock::now();
  for (int64_t at = 0; at < frames; at += kBlock) {
    // The last block may be short: the default 10000000 frames make 39062 full blocks and one of
    // 128.
    const int n = int(std::min<int64_t>(kBlock, frames - at));
    Fill(track, at, n, input);
    in.UsePlanar(input, output, 2, n);
    const auto t0 = std::chrono::steady_clock::now();
    in.Call(lib.proc, ORVO_STEREO, n);
    const auto t1 = std::chrono::steady_clock::now();
    // Only full blocks are kept, since a short one would not compare with the rest.
    if (n == kBlock) blockNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());

    // After the first find the checks stop but processing goes on, so the other figures still
    // cover the whole run.
    if (firstNonFinite < 0) {
      for (int c = 0; c < 2 && firstNonFinite < 0; ++c) {
        for (int i = 0; i < n; ++i) {
          if (!Finite(output[size_t(c) * n + i])) {
            firstNonFinite = at + i;
            what = "output sample of channel " + std::to_string(c);
            break;
          }
        }
      }
      // State is looked at only when the block's output is finite, because an output sample pins
      // down the frame while state is seen only at the block's end.
      if (firstNonFinite < 0) {
        if (const char* field = NonFiniteField(in)) {
          firstNonFinite = at + n - 1;  // seen at the end of this block
          what = field;
        }
      }
    }
    const double a = amplitude();
    if (at == 0) ampStart = a;
    ampEnd = a;
    // The running value must stay the first argument: std::max then keeps it when the amplitude is
    // NaN. The cell's minimum and maximum below skip a NaN the same way.
    ampDeviation = std::max(ampDeviation, std::fabs(a - 1.0));
    const double cell = in.state.cellMajor + in.state.cellMinor;
    cellLo = std::min(cellLo, cell);
    cellHi = std::max(cellHi, cell);
  }
  const double runSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();

  const size_t tenth = std::max<size_t>(1, blockNs.size() / 10);
  const double early = Median(std::vector<double>(blockNs.begin(), blockNs.begin() + tenth));
  const double late = Median(std::vector<double>(blockNs.end() - tenth, blockNs.end()));

  std::printf("%s\n", lib.name.c_str());
  if (firstNonFinite < 0) {
    std::printf("  non-finite values      none (outputs, meters, state fields, store slots)\n");
  } else {
    std::printf("  non-finite values      FIRST AT FRAME %lld: %s\n", (long long)firstNonFinite,
                what.c_str());
  }
  std::printf("  oscillator amplitude   after block 1 %.9f, at end %.9f, largest |r - 1| %.3g"
              " (block ends)\n",
              ampStart, ampEnd, ampDeviation);
  std::printf("  cell value             %.6f .. %.6f at block ends; cellMin meter %.6f\n", cellLo,
              cellHi, double(in.state.cellMin));
  std::printf("  output peak            %.4f (channel 0)  %.4f (channel 1)\n",
              double(in.state.outputPeak[0]), double(in.state.outputPeak[1]));
  std::printf("  block time (median)    first 10%% %.0f ns  last 10%% %.0f ns  ratio %.3f"
              "  (%zu blocks each)\n",
              early, late, early > 0 ? late / early : 0.0, tenth);
  // Wall time also covers making the input and checking the results, so it exceeds the time spent
  // in the calls alone.
  std::printf("  wall time              %.2f s, %.1f ns per frame\n", runSeconds,
              1e9 * runSeconds / double(frames));
  std::fflush(stdout);
  return firstNonFinite < 0;
}

}  // namespace
}  // namespace orvo::bench

// Exit status: 0 when every run stayed finite, 1 when one did not or a library failed to load, 2
// for a bad frame count.
int main(int argc, char** argv) {
  using namespace orvo;
  // Text that is not a number converts to 0 and so ends in the usage message.
  const long long frames = argc > 1 ? std::atoll(argv[1]) : 10000000LL;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: %s [frames]\n", argv[0]);
    return 2;
  }
  const std::vector<bench::Stretch> track = bench::Track(frames);
  int64_t silent = 0, silences = 0;
  for (const bench::Stretch& s : track) {
    if (s.level == 0.0f) {
      silent += s.end - s.begin;
      ++silences;
    }
  }
  std::printf("soak: %lld frames (%.1f s at %d Hz), stereo, blocks of %d, bands, saturation and "
              "feedback detector on;\n      %lld silences, %.1f s of silence in all\n\n",
              frames, double(frames) / bench::kRate, bench::kRate, bench::kBlock,
              (long long)silences, double(silent) / bench::kRate);
  bool finite = true;
  for (const char* name : test::kDeliverables) {
    const test::Library lib = test::Library::Load(name);
    if (!lib.proc) {
      std::fprintf(stderr, "cannot load %s\n", test::Library::FileName(name).c_str());
      return 1;
    }
    // Soak stands left of && so that it still runs after an earlier deliverable has failed; the
    // other way round it would be skipped.
    finite = bench::Soak(lib, frames, track) && finite;
  }
  return finite ? 0 : 1;
}

// Coverage-guided fuzz target for the plug-in core: what a host may do to a
// plug-in, in any order. The input is a script: the channel count and the
// rate first, then steps that move a control to any value (NaN, infinities
// and values out of range among them), reset the instance, or run a block of
// any length whose samples carry NaN, infinities and huge values. After every
// block the target checks what a host relies on and aborts, so that the
// fuzzer records the input, unless:
// - every output sample is finite;
// - no output sample is louder than the controls allow: the input through
//   the largest gain the output gain has been set to, with room for the
//   filters' overshoot, the colour and the saturation, plus the loudest hum
//   and noise the controls have asked for (the bypassed input is within it);
// - the meters are finite, the gain reduction never negative nor -0;
// - the host's input is never written.
// ORVO_FUZZ_TRACE=1 in the environment prints the script as it runs, to
// follow a reproducer.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kit/control_table.h"
#include "kit/plugin_core.h"

#ifndef ORVO_FUZZ_CORE_DIR
#error "define ORVO_FUZZ_CORE_DIR, where the deliverable the core loads is"
#endif

namespace {

using namespace orvo;

struct Reader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
};

[[noreturn]] void Fail(const char* what, double value) {
  std::fprintf(stderr, "orvo_fuzz: plug-in core: %s (%g)\n", what, value);
  std::abort();
}

constexpr double kRates[] = {8000, 22050, 44100, 48000, 96000, 192000, 384000};
constexpr uint32_t kMaxBlock = 2048;

// A control's value: mostly in range, sometimes anything a host might send.
double ControlValue(const kit::ControlDescriptor& c, Reader& r) {
  const uint8_t kind = r.Byte();
  const double t = r.Word() / 65535.0;
  switch (kind % 8) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return kind & 8 ? std::numeric_limits<double>::infinity()
                            : -std::numeric_limits<double>::infinity();
    case 2: return c.minimum - 1e6 * t;
    case 3: return c.maximum + 1e6 * t;
    case 4: return c.minimum;
    case 5: return c.maximum;
    default: return c.minimum + (c.maximum - c.minimum) * t;
  }
}

float Sample(Reader& r) {
  const uint8_t kind = r.Byte();
  const float t = static_cast<int16_t>(r.Word()) / 32768.0f;
  switch (kind % 16) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return t * std::numeric_limits<float>::max();
    case 4: return t * 1e-40f;  // subnormal
    default: return t;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader r{data, size};
  const int channels = r.Byte() % 2 + 1;
  const double rate = kRates[r.Byte() % std::size(kRates)];
  static std::unique_ptr<kit::PluginCore> cores[2][std::size(kRates)];
  std::unique_ptr<kit::PluginCore>& slot =
      cores[channels - 1][std::find(std::begin(kRates), std::end(kRates), rate) - kRates];
  // Loading and designing is the slow part; a core is reused, from rest.
  if (!slot) slot = std::make_unique<kit::PluginCore>("dsp_pentium4", ORVO_FUZZ_CORE_DIR,
                                                      channels, rate);
  kit::PluginCore& core = *slot;
  if (std::getenv("ORVO_FUZZ_TRACE")) std::fprintf(stderr, "%d channel(s) at %g Hz\n", channels, rate);
  core.SetControls(kit::Controls{});
  core.Reset();

  const auto table = kit::ControlTable();
  const bool trace = std::getenv("ORVO_FUZZ_TRACE") != nullptr;
  // The loudest the controls have asked for since the start.
  double loudestGain = std::pow(10.0, core.controls().outputGainDb / 20);
  double loudestHum = 0, loudestNoise = 0, loudestInput = 0;

  std::vector<float> in[2], copy[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(kMaxBlock);
    copy[c].resize(kMaxBlock);
    out[c].resize(kMaxBlock);
  }
  while (r.More()) {
    const uint8_t op = r.Byte();
    if (op < 96) {
      const std::size_t index = op % table.size();
      const double v = ControlValue(table[index], r);
      core.SetControl(index, v);
      if (trace) std::fprintf(stderr, "set %s %g\n", table[index].symbol, v);
    } else if (op < 100) {
      core.Reset();
      if (trace) std::fprintf(stderr, "reset\n");
    } else {
      const uint32_t frames = r.Word() % (kMaxBlock + 1);
      const bool inPlace = op & 1;
      for (int c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < frames; ++i) {
          in[c][i] = i < 64 || r.Byte() < 8 ? Sample(r) : in[c][i - 1 - r.Byte() % 8] * 0.9f;
          if (std::isfinite(in[c][i])) {
            loudestInput = std::max<double>(loudestInput, std::fabs(in[c][i]));
          }
          copy[c][i] = in[c][i];
        }
      }
      const kit::Controls& now = core.controls();
      loudestGain = std::max(loudestGain, std::pow(10.0, now.outputGainDb / 20));
      if (now.hum != kit::Hum::kOff) {
        loudestHum = std::max(loudestHum, std::pow(10.0, now.humDb / 20));
      }
      loudestNoise = std::max(loudestNoise, std::pow(10.0, now.noiseDb / 20));

      kit::HostBuffers b;
      for (int c = 0; c < channels; ++c) {
        b.in[c] = in[c].data();
        b.out[c] = inPlace ? in[c].data() : out[c].data();
      }
      core.Process(b, frames);
      if (trace) std::fprintf(stderr, "run %u frames, in place %d\n", frames, inPlace);

      // Input through the filters (the input split, the high-pass, the
      // band split and the colour's band gain each at most double a peak),
      // the cell at most unity, the saturation at most doubling; hum and
      // noise on top.
      const double bound =
          2 * (32 * loudestGain * loudestInput + 1.1 * loudestHum + 40 * loudestNoise) + 1e-6;
      for (int c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < frames; ++i) {
          const float y = b.out[c][i];
          if (!std::isfinite(y)) Fail("an output sample is not finite", y);
          if (std::fabs(y) > bound) Fail("an output sample is louder than the controls allow", y);
          if (!inPlace && std::memcmp(&in[c][i], &copy[c][i], sizeof(float)) != 0) {
            Fail("the host's input was written", in[c][i]);
          }
        }
      }
      const kit::CoreMeters& m = core.meters();
      for (float peak : {m.inputPeak, m.outputPeak, m.inputHeld, m.outputHeld}) {
        if (!std::isfinite(peak)) Fail("a peak meter is not finite", peak);
      }
      if (!(m.gainReductionDb >= 0.0f) || std::signbit(m.gainReductionDb)) {
        Fail("the gain reduction reads below +0", m.gainReductionDb);
      }
    }
  }
  return 0;
}

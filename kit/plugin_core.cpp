#include "kit/plugin_core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/non_finite.h"

namespace orvo::kit {
namespace {

// The fields the library reads every frame whose jump is heard. They glide
// together: a control moved mid-glide starts a new glide from where each
// field stands. The output gain is first: its glide is also applied at every
// sample around the library (see Run).
enum Glided {
  kOutputGain, kColourC0, kColourC1, kHumLinear, kHumSquare, kNoise, kClipPos, kClipNeg,
  kClipLinear, kBlend,
};
constexpr float ParameterBlock::*kGlided[PluginCore::kGlidedFields] = {
    &ParameterBlock::outputGain,  &ParameterBlock::gainC0,       &ParameterBlock::gainC1,
    &ParameterBlock::oscLinearGain, &ParameterBlock::oscSquareGain, &ParameterBlock::noiseLevel,
    &ParameterBlock::clipPosGain, &ParameterBlock::clipNegGain,  &ParameterBlock::clipLinear,
    &ParameterBlock::blendAmount,
};

// While a glide runs, the library's fields stand at their value at a chunk's
// last frame; the output gain's own glide in between is applied sample by
// sample (see Run). Where the gain is followed by something that is not a
// plain product (the hum and noise, added after it; the saturation) or
// another field glides, the fields step once a chunk. Chunks of 64 frames
// halve the splash of stepping once a block of 256 (a jump of the hum level
// or the colour measures some 9 dB lower; 32 frames would gain 6 dB more),
// and cost a host that moves a control every block of 64 frames no call of
// the library more.
constexpr uint32_t kGlideChunk = 64;

// The controls as the library's blocks are designed for them: the core's
// fade bypasses, never the library.
Controls Designed(Controls controls) {
  controls.bypass = false;
  return controls;
}

uint32_t Frames(double seconds, double rate) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(seconds * rate)));
}

// The largest magnitude of the samples and whether any is not finite, in one
// pass with no branch on the samples, so that it vectorises: it runs over
// every sample in and out. A magnitude's bits order as the magnitude does,
// with infinity and NaN above every finite value, so one integer maximum
// tells both. The peak is only good when none is bad.
struct Scan {
  float peak = 0.0f;
  bool bad = false;
};
template <std::ptrdiff_t kStride>
Scan ScanSamples(const float* x, std::ptrdiff_t stride, uint32_t n) {
  const std::ptrdiff_t step = kStride != 0 ? kStride : stride;
  int32_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t bits;
    std::memcpy(&bits, &x[i * step], sizeof bits);
    bits &= 0x7fffffff;
    largest = largest < bits ? bits : largest;
  }
  Scan scan;
  scan.bad = largest > 0x7f7fffff;  // an exponent of all ones: infinity or NaN
  std::memcpy(&scan.peak, &largest, sizeof largest);
  return scan;
}
Scan ScanSamples(const float* x, std::ptrdiff_t stride, uint32_t n) {
  return stride == 1 ? ScanSamples<1>(x, 1, n) : ScanSamples<0>(x, stride, n);
}

bool Finite(float s) { return std::fabs(s) <= FLT_MAX; }

void CopyFinite(const float* x, std::ptrdiff_t stride, uint32_t n, float* to) {
  for (uint32_t i = 0; i < n; ++i) to[i] = Finite(x[i * stride]) ? x[i * stride] : 0.0f;
}

// Zeroes what is not finite, and raises the peak with the rest.
void ScrubOutput(float* y, std::ptrdiff_t stride, uint32_t n, float& peak) {
  Scan scan = ScanSamples(y, stride, n);
  if (scan.bad) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!Finite(y[i * stride])) y[i * stride] = 0.0f;
    }
    scan = ScanSamples(y, stride, n);
  }
  peak = std::max(peak, scan.peak);
}

}  // namespace

PluginCore::PluginCore(const std::string& deliverable, const std::string& directory,
                       int channels, double sampleRate)
    : library_(deliverable, directory),
      channels_(channels == 2 ? 2 : 1),
      rate_(sampleRate),
      glideWeight_(1.0 - std::exp(-1.0 / (kGlideTau * sampleRate))),
      curveInterval_(Frames(kCurveSeconds, sampleRate)) {
  for (uint32_t i = 0; i <= kChunk; ++i) {
    glideDecay_[i] = std::pow(1.0 - glideWeight_, i);
    peakFall_[i] = std::pow(10.0, -kPeakFallDbPerSecond / 20.0 * i / sampleRate);
  }
  for (std::size_t i = 0; i < kControlCount; ++i) given_[i] = ControlTable()[i].Default();
  blocks_ = kit::Design(Designed(controls_), rate_);
  target_ = blocks_.params;
  // One priming call on a copy, off the audio thread: the deliverable's code
  // and data are paged in before the first real block.
  Blocks primer = blocks_;
  ProcessInterleaved(library_.proc(), primer, &dry_[0][0], &wet_[0][0], channels_,
                     static_cast<int32_t>(kChunk));
  Reset();
}

void PluginCore::SetControl(std::size_t index, double value) {
  // A format hands over every port every block: what has not moved since it
  // was last given costs one comparison.
  double& given = given_[index];
  if (designed_ && (value == given || (std::isnan(value) && std::isnan(given)))) return;
  given = value;
  const ControlDescriptor& c = ControlTable()[index];
  const double v = std::isnan(value) ? c.Default() : std::clamp(value, c.minimum, c.maximum);
  const double now = c.get(controls_);
  c.set(controls_, v);
  if (c.get(controls_) == now && designed_) return;
  if (!designed_) {
    // From a preset's blocks back to a design: the whole of it.
    designed_ = true;
    pending_ = kDesignAll;
  }
  pending_ |= c.parts;
}

void PluginCore::SetControls(const Controls& controls) {
  const auto table = ControlTable();
  for (std::size_t i = 0; i < table.size(); ++i) SetControl(i, table[i].get(controls));
}

void PluginCore::UseBlocks(const Blocks& blocks) {
  designed_ = false;
  pending_ = 0;
  controls_ = Controls{};
  blocks_ = blocks;
  target_ = blocks_.params;
  RestGlides();
  bypass_ = false;
  fade_ = Fade{};
}

void PluginCore::RestGlides() {
  for (int k = 0; k < kGlidedFields; ++k) glides_[k].Rest(target_.*kGlided[k]);
}

void PluginCore::Reset() {
  if (pending_ != 0) {
    DesignParts(pending_, Designed(controls_), rate_, target_, blocks_.curves);
    pending_ = 0;
  }
  blocks_.params = target_;
  RestGlides();
  bypass_ = designed_ && controls_.bypass;
  fade_ = Fade{};
  fade_.from = fade_.to = bypass_ ? 1.0 : 0.0;
  ResetState(blocks_.params, blocks_.curves, blocks_.state, blocks_.store);
  meters_ = CoreMeters{};
  inputHeld_ = outputHeld_ = 0;
  fresh_ = true;
  sinceCurves_ = curveInterval_;
}

// The design of the moved controls' parts, and the glides and fade towards
// it. Before the first frame nothing has been heard, so it all applies at once.
void PluginCore::Design() {
  if (fresh_) {
    Reset();
    return;
  }
  // The curves cost the most to design and are heard only through the cell,
  // which smooths any step of them: under automation they follow at most
  // once a curve interval, the last value always.
  uint32_t parts = pending_;
  if ((parts & kDesignCurves) != 0 && sinceCurves_ < curveInterval_) parts &= ~kDesignCurves;
  if (parts == 0) return;
  if ((parts & kDesignCurves) != 0) sinceCurves_ = 0;
  DesignParts(parts, Designed(controls_), rate_, target_, blocks_.curves);
  pending_ &= ~parts;
  if (controls_.bypass != bypass_) {
    bypass_ = controls_.bypass;
    fade_ = Fade{Frames(kFadeSeconds, rate_), 0, fade_.At(0), bypass_ ? 1.0 : 0.0};
  }
  ParameterBlock& live = blocks_.params;
  // A hum fading out keeps turning at the step it had until it is silent.
  const bool humOff = target_.oscLinearGain == 0.0f && target_.oscSquareGain == 0.0f;
  if (humOff && (live.oscLinearGain != 0.0f || live.oscSquareGain != 0.0f)) {
    heldStep_[0] = live.oscStepCos;
    heldStep_[1] = live.oscStepSin;
  }
  float glided[kGlidedFields];
  for (int k = 0; k < kGlidedFields; ++k) glided[k] = live.*kGlided[k];
  live = target_;
  for (int k = 0; k < kGlidedFields; ++k) {
    glides_[k].Retarget(target_.*kGlided[k]);
    if (glides_[k].moving) live.*kGlided[k] = glided[k];
  }
  if (humOff && (glides_[kHumLinear].moving || glides_[kHumSquare].moving)) {
    live.oscStepCos = heldStep_[0];
    live.oscStepSin = heldStep_[1];
  }
  // A saturation fading out keeps running until its gains reach 0.
  if (glides_[kClipPos].moving || glides_[kClipNeg].moving || glides_[kClipLinear].moving) {
    live.saturationEnable = 1;
  }
}

bool PluginCore::GlidesNeedShortChunks() const {
  for (int k = 0; k < kGlidedFields; ++k) {
    if (k != kOutputGain && glides_[k].moving) return true;
  }
  const ParameterBlock& p = blocks_.params;
  return glides_[kOutputGain].moving && (p.saturationEnable != 0 || p.oscLinearGain != 0.0f ||
                               p.oscSquareGain != 0.0f || p.noiseLevel != 0.0f);
}

bool PluginCore::AdvanceGlides(uint32_t n) {
  ParameterBlock& live = blocks_.params;
  const double k = glideWeight_;
  Glide& gain = glides_[kOutputGain];
  const bool gainMoving = gain.moving;
  if (gainMoving) {
    for (uint32_t i = 0; i < n; ++i) gains_[i] = gain.ValueAfter(i + 1, glideDecay_[i + 1], k);
    gain.Advance(n, glideDecay_[n], k);
    live.outputGain = gain.Settle() ? target_.outputGain : static_cast<float>(gains_[n - 1]);
  }
  bool any = gain.moving;
  for (int f = 0; f < kGlidedFields; ++f) {
    Glide& g = glides_[f];
    if (f == kOutputGain || !g.moving) continue;
    g.Advance(n, glideDecay_[n], k);
    live.*kGlided[f] = g.Settle() ? target_.*kGlided[f] : static_cast<float>(g.value);
    any |= g.moving;
  }
  if (!any) {
    // Every glide has arrived: the design's own fields, nothing held.
    live.oscStepCos = target_.oscStepCos;
    live.oscStepSin = target_.oscStepSin;
    live.saturationEnable = target_.saturationEnable;
  }
  return gainMoving;
}

void PluginCore::Process(const HostBuffers& buffers, uint32_t frames) {
  if (pending_ != 0) Design();
  TakeMeters(blocks_.state);
  meters_.inputPeak = 0.0f;
  meters_.outputPeak = 0.0f;
  meters_.cellMin = std::numeric_limits<float>::max();
  double fall = 1;  // over the call's frames, a chunk's at a time
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, GlidesNeedShortChunks() ? kGlideChunk : kChunk);
    Run(buffers, done, n);
    fall *= peakFall_[n];
    done += n;
  }
  const auto hold = [fall](double& held, float peak) {
    const double fallen = held * fall;
    held = std::max<double>(peak, fallen < FLT_MIN ? 0.0 : fallen);
    return static_cast<float>(held);
  };
  meters_.inputHeld = hold(inputHeld_, meters_.inputPeak);
  meters_.outputHeld = hold(outputHeld_, meters_.outputPeak);
  if (frames > 0) fresh_ = false;
  sinceCurves_ = std::min(curveInterval_, sinceCurves_ + frames);
  const double reduction =
      // In single precision: a meter's reading, not a design.
      meters_.cellMin < std::numeric_limits<float>::max() ? -20.0f * std::log10(meters_.cellMin)
                                                          : 0.0;
  const double shown = std::clamp(reduction * (1.0 - fade_.At(0)), 0.0, 40.0);
  meters_.gainReductionDb = shown > 0.0 ? static_cast<float>(shown) : 0.0f;
  if (frames == 0) meters_.cellMin = 1.0f;
}

// One chunk of at most kChunk frames. The library reads the host's input and
// writes the host's output where they are, unless the chunk holds a sample
// that is not finite or the output is to be mixed with the input.
void PluginCore::Run(const HostBuffers& host, uint32_t offset, uint32_t n) {
  const std::ptrdiff_t stride = host.stride;
  const float* in[2] = {};
  float* out[2] = {};
  bool bad = false;
  float inputPeak = 0.0f;
  for (int c = 0; c < channels_; ++c) {
    in[c] = host.in[c] + offset * stride;
    out[c] = host.out[c] + offset * stride;
    const Scan scan = ScanSamples(in[c], stride, n);
    bad |= scan.bad;
    inputPeak = std::max(inputPeak, scan.peak);
  }
  const bool mixed = bypass_ || fade_.Moving();
  const bool gainGlides = AdvanceGlides(n);

  BufferDescriptor from[2]{}, to[2]{};
  float copiedPeak = 0.0f;  // of the finite samples, when some are not
  for (int c = 0; c < channels_; ++c) {
    if (bad || mixed) {
      CopyFinite(in[c], stride, n, dry_[c]);
      if (bad) copiedPeak = std::max(copiedPeak, ScanSamples(dry_[c], 1, n).peak);
      from[c].samples = dry_[c];
      from[c].stride = 1;
    } else {
      from[c].samples = const_cast<float*>(in[c]);
      from[c].stride = static_cast<int32_t>(stride);
    }
    if (mixed) {
      to[c].samples = wet_[c];
      to[c].stride = 1;
    } else {
      to[c].samples = out[c];
      to[c].stride = static_cast<int32_t>(stride);
    }
  }
  meters_.inputPeak = std::max(meters_.inputPeak, bad ? copiedPeak : inputPeak);
  int32_t processed = 0;
  library_.proc()(from, 0, static_cast<int32_t>(n), to, channels_ == 2 ? ORVO_STEREO : ORVO_MONO,
                  &processed, &blocks_.params, &blocks_.state, &blocks_.resources, 0);
  meters_.cellMin = std::min(meters_.cellMin, TakeMeters(blocks_.state).cellMin);
  for (int c = 0; c < channels_; ++c) {
    if (!ChannelIsFinite(blocks_.state, blocks_.store, c)) {
      ResetChannel(blocks_.params, blocks_.curves, blocks_.state, blocks_.store, c);
    }
  }

  // The output gain's glide between the chunk's last frame, where the
  // library's gain stands, and each frame: everything between the gain and
  // the output but the hum, the noise and the saturation is a product, so
  // this is the glide itself.
  const double libraryGain = blocks_.params.outputGain;
  if (gainGlides && libraryGain != 0.0) {
    const double perLibraryGain = 1.0 / libraryGain;
    for (int c = 0; c < channels_; ++c) {
      float* y = to[c].samples;
      const std::ptrdiff_t s = to[c].stride;
      for (uint32_t i = 0; i < n; ++i) {
        y[i * s] = static_cast<float>(y[i * s] * (gains_[i] * perLibraryGain));
      }
    }
  }

  if (mixed) {
    for (int c = 0; c < channels_; ++c) {
      float unused = 0.0f;
      ScrubOutput(wet_[c], 1, n, unused);  // a bad wet sample must not reach the mix
      float* y = out[c];
      if (!fade_.Moving()) {
        for (uint32_t i = 0; i < n; ++i) y[i * stride] = dry_[c][i];
        continue;
      }
      for (uint32_t i = 0; i < n; ++i) {
        const double a = fade_.At(i + 1);
        y[i * stride] = static_cast<float>(wet_[c][i] * (1.0 - a) + dry_[c][i] * a);
      }
    }
    if (fade_.Moving()) fade_.done = std::min(fade_.length, fade_.done + n);
  }
  for (int c = 0; c < channels_; ++c) ScrubOutput(out[c], stride, n, meters_.outputPeak);
}

}  // namespace orvo::kit

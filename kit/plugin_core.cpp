#include "kit/plugin_core.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "kit/non_finite.h"

namespace orvo::kit {
namespace {

// The fields the library reads every frame whose jump is heard. They glide
// together: a control moved mid-glide starts a new glide from where each
// field stands. The output gain is first: its glide is also applied at every
// sample around the library (see Run).
constexpr float ParameterBlock::*kGlided[PluginCore::kGlidedFields] = {
    &ParameterBlock::outputGain,  &ParameterBlock::gainC0,       &ParameterBlock::gainC1,
    &ParameterBlock::oscLinearGain, &ParameterBlock::oscSquareGain, &ParameterBlock::noiseLevel,
    &ParameterBlock::clipPosGain, &ParameterBlock::clipNegGain,  &ParameterBlock::clipLinear,
    &ParameterBlock::blendAmount,
};

// While a glide runs, the library's fields stand at the value of a chunk's
// last frame; the output gain's remainder in between is applied sample by
// sample. A chunk this short keeps what the remainder cannot reach (the hum
// and noise, which follow the gain, and the saturation, which is not linear)
// within a fraction of a decibel of its glide.
constexpr uint32_t kGlideChunk = 32;

uint32_t Frames(double seconds, double rate) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(seconds * rate)));
}

// Peak of the finite samples; whether any was not finite.
bool ScanInput(const float* x, std::ptrdiff_t stride, uint32_t n, float& peak) {
  bool bad = false;
  for (uint32_t i = 0; i < n; ++i) {
    const float a = std::fabs(x[i * stride]);
    const bool finite = a <= FLT_MAX;
    bad |= !finite;
    peak = finite && a > peak ? a : peak;
  }
  return bad;
}

// Zeroes what is not finite, and raises the peak with the rest.
void ScrubOutput(float* y, std::ptrdiff_t stride, uint32_t n, float& peak) {
  for (uint32_t i = 0; i < n; ++i) {
    float& s = y[i * stride];
    const float a = std::fabs(s);
    if (!(a <= FLT_MAX)) {
      s = 0.0f;
    } else if (a > peak) {
      peak = a;
    }
  }
}

void CopyFinite(const float* x, std::ptrdiff_t stride, uint32_t n, float* to) {
  for (uint32_t i = 0; i < n; ++i) {
    const float s = x[i * stride];
    to[i] = std::fabs(s) <= FLT_MAX ? s : 0.0f;
  }
}

}  // namespace

PluginCore::PluginCore(const std::string& deliverable, const std::string& directory,
                       int channels, double sampleRate)
    : library_(deliverable, directory), channels_(channels == 2 ? 2 : 1), rate_(sampleRate) {
  Controls design = controls_;
  design.bypass = false;
  blocks_ = kit::Design(design, rate_);
  target_ = blocks_.params;
  // One priming call on a copy, off the audio thread: the deliverable's code
  // and data are paged in before the first real block.
  Blocks primer = blocks_;
  ProcessInterleaved(library_.proc(), primer, &dry_[0][0], &wet_[0][0], channels_,
                     static_cast<int32_t>(kChunk));
  Reset();
}

void PluginCore::SetControl(std::size_t index, double value) {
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
  glide_ = Ramp{};
  glide_.done = glide_.length;
  fade_ = Ramp{};
  fade_.done = fade_.length;
  bypass_ = false;
  bypassShare_ = 0;
}

void PluginCore::Reset() {
  if (pending_ != 0) {
    DesignParts(pending_, controls_, rate_, target_, blocks_.curves);
    pending_ = 0;
  }
  blocks_.params = target_;
  glide_.done = glide_.length;
  bypass_ = designed_ && controls_.bypass;
  bypassShare_ = bypass_ ? 1.0 : 0.0;
  fade_.done = fade_.length;
  ResetState(blocks_.params, blocks_.curves, blocks_.state, blocks_.store);
  meters_ = CoreMeters{};
  fresh_ = true;
}

// The design of the moved controls' parts, and the glides and fade towards
// it. Before the first frame nothing has been heard, so it all applies at once.
void PluginCore::Design() {
  Controls design = controls_;
  design.bypass = false;  // the fade bypasses, never the library
  DesignParts(pending_, design, rate_, target_, blocks_.curves);
  pending_ = 0;
  if (controls_.bypass != bypass_) {
    bypass_ = controls_.bypass;
    fadeFrom_ = bypassShare_;
    fade_ = Ramp{Frames(kFadeSeconds, rate_), 0};
  }
  if (fresh_) {
    Reset();
    return;
  }
  ParameterBlock& live = blocks_.params;
  bool moves = false;
  for (int k = 0; k < kGlidedFields; ++k) {
    glideFrom_[k] = live.*kGlided[k];
    moves |= glideFrom_[k] != target_.*kGlided[k];
  }
  stepFrom_[0] = live.oscStepCos;
  stepFrom_[1] = live.oscStepSin;
  saturationFrom_ = live.saturationEnable;
  live = target_;
  glide_ = Ramp{Frames(kGlideSeconds, rate_), 0};
  if (!moves) glide_.done = glide_.length;
  SetLive(glide_.At(0));
}

// The glided fields at a position of the glide; at its end, the design's own.
void PluginCore::SetLive(double position) {
  ParameterBlock& live = blocks_.params;
  if (position >= 1.0) {
    for (int k = 0; k < kGlidedFields; ++k) live.*kGlided[k] = target_.*kGlided[k];
    live.oscStepCos = target_.oscStepCos;
    live.oscStepSin = target_.oscStepSin;
    live.saturationEnable = target_.saturationEnable;
    return;
  }
  for (int k = 0; k < kGlidedFields; ++k) {
    const double from = glideFrom_[k];
    live.*kGlided[k] = static_cast<float>(from + (target_.*kGlided[k] - from) * position);
  }
  // A hum fading out keeps turning, and a saturation fading out keeps
  // running, until their gains reach 0.
  if (target_.oscLinearGain == 0.0f && target_.oscSquareGain == 0.0f) {
    live.oscStepCos = stepFrom_[0];
    live.oscStepSin = stepFrom_[1];
  }
  live.saturationEnable = target_.saturationEnable | saturationFrom_;
}

void PluginCore::Process(const HostBuffers& buffers, uint32_t frames) {
  if (pending_ != 0) Design();
  TakeMeters(blocks_.state);
  meters_.inputPeak = 0.0f;
  meters_.outputPeak = 0.0f;
  meters_.cellMin = std::numeric_limits<float>::max();
  for (uint32_t done = 0; done < frames;) {
    uint32_t n = std::min(frames - done, kChunk);
    if (glide_.Moving()) n = std::min({n, kGlideChunk, glide_.length - glide_.done});
    Run(buffers, done, n);
    done += n;
  }
  if (frames > 0) fresh_ = false;
  const double reduction =
      meters_.cellMin < std::numeric_limits<float>::max() ? GainReductionDb(meters_.cellMin) : 0.0;
  const double shown = std::clamp(reduction * (1.0 - bypassShare_), 0.0, 40.0);
  meters_.gainReductionDb = shown > 0.0 ? static_cast<float>(shown) : 0.0f;
  if (frames == 0) meters_.cellMin = 1.0f;
}

// One chunk of at most kChunk frames. The library reads the host's input and
// writes the host's output where they are, unless the chunk holds a sample
// that is not finite or the output has to be mixed with the input.
void PluginCore::Run(const HostBuffers& host, uint32_t offset, uint32_t n) {
  const std::ptrdiff_t stride = host.stride;
  const float* in[2] = {};
  float* out[2] = {};
  bool bad = false;
  for (int c = 0; c < channels_; ++c) {
    in[c] = host.in[c] + offset * stride;
    out[c] = host.out[c] + offset * stride;
    bad |= ScanInput(in[c], stride, n, meters_.inputPeak);
  }
  const bool mixed = bypass_ || fade_.Moving();
  if (glide_.Moving()) SetLive(glide_.At(n));

  BufferDescriptor from[2]{}, to[2]{};
  for (int c = 0; c < channels_; ++c) {
    if (bad || mixed) {
      CopyFinite(in[c], stride, n, dry_[c]);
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
  int32_t processed = 0;
  library_.proc()(from, 0, static_cast<int32_t>(n), to, channels_ == 2 ? ORVO_STEREO : ORVO_MONO,
                  &processed, &blocks_.params, &blocks_.state, &blocks_.resources, 0);
  meters_.cellMin = std::min(meters_.cellMin, TakeMeters(blocks_.state).cellMin);
  for (int c = 0; c < channels_; ++c) {
    if (!ChannelIsFinite(blocks_.state, blocks_.store, c)) {
      ResetChannel(blocks_.params, blocks_.curves, blocks_.state, blocks_.store, c);
    }
  }

  // The output gain's glide between the chunk's end, where the library's
  // gain stands, and each sample: everything after the gain but the hum, the
  // noise and the saturation is linear, so this is the glide itself.
  const float libraryGain = blocks_.params.outputGain;
  if (glide_.Moving() && glideFrom_[0] != target_.outputGain && libraryGain != 0.0f) {
    const double g0 = glideFrom_[0], span = target_.outputGain - glideFrom_[0];
    for (int c = 0; c < channels_; ++c) {
      float* y = to[c].samples;
      const std::ptrdiff_t s = to[c].stride;
      for (uint32_t i = 0; i < n; ++i) {
        const double gain = g0 + span * glide_.At(i + 1);
        y[i * s] = static_cast<float>(y[i * s] * (gain / libraryGain));
      }
    }
  }

  if (mixed) {
    const double a0 = fadeFrom_, span = (bypass_ ? 1.0 : 0.0) - fadeFrom_;
    for (int c = 0; c < channels_; ++c) {
      float* y = out[c];
      float unused = 0.0f;
      ScrubOutput(wet_[c], 1, n, unused);  // a bad wet sample must not reach the mix
      for (uint32_t i = 0; i < n; ++i) {
        const double a = fade_.Moving() ? a0 + span * fade_.At(i + 1) : (bypass_ ? 1.0 : 0.0);
        y[i * stride] = static_cast<float>(wet_[c][i] * (1.0 - a) + dry_[c][i] * a);
      }
    }
  }
  for (int c = 0; c < channels_; ++c) ScrubOutput(out[c], stride, n, meters_.outputPeak);

  if (glide_.Moving()) glide_.done = std::min(glide_.length, glide_.done + n);
  if (fade_.Moving()) {
    bypassShare_ = fadeFrom_ + ((bypass_ ? 1.0 : 0.0) - fadeFrom_) * fade_.At(n);
    fade_.done = std::min(fade_.length, fade_.done + n);
    if (!fade_.Moving()) bypassShare_ = bypass_ ? 1.0 : 0.0;
  }
}

}  // namespace orvo::kit

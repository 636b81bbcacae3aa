// The plug-in core: everything a plug-in format or the renderer needs between
// a host's controls and buffers and the library. It owns the deliverable, the
// blocks and their design, and does what a host expects of a plug-in around
// the library's own processing:
// - a moved control redesigns only the parts of the blocks it shapes (the
//   level curves, the dearest, at most once every kCurveSeconds);
// - the controls a jump of which is heard glide to their new value
//   (kit/glide.h: 10 % to 90 % in about 13 ms; output gain, colour, hum and
//   noise levels, drive, blend amount), the output gain's at every sample;
// - the bypass crossfades over kFadeSeconds each way; fully bypassed, the
//   output is the input bit for bit while the cell keeps running;
// - meters over each call, with no reduction shown while bypassed, and the
//   peaks a host's meter shows held and falling (CoreMeters);
// - no NaN or infinity reaches the library or the host.
// With still controls, its output is the library's own, bit for bit, however
// the host splits its blocks.
//
// Process() never allocates, locks, logs or calls the system: a format may
// call it from its audio thread. Everything else may allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/dsp_library.h"
#include "kit/glide.h"

namespace orvo::kit {

inline constexpr double kFadeSeconds = 0.010;
// Under automation, the level curves are designed at most once this often.
inline constexpr double kCurveSeconds = 0.005;
// How fast a shown peak falls once the signal is quieter than it.
inline constexpr double kPeakFallDbPerSecond = 12.0;

// One call's samples where the host keeps them: a pointer per channel, and
// the distance in samples from one frame to the next (1 for a plug-in
// format's separate buffers, the channel count for interleaved ones). An
// output may be its input (in place); an input is never written.
struct HostBuffers {
  const float* in[2] = {};
  float* out[2] = {};
  std::ptrdiff_t stride = 1;
};

// What the meters say of the last Process() call.
struct CoreMeters {
  float inputPeak = 0.0f;   // of the host's input, linear
  float outputPeak = 0.0f;  // of what the host received, linear
  // The peaks a host's meter shows, linear: after each call, the larger of
  // the call's peak and the last shown one fallen by kPeakFallDbPerSecond
  // over the call's frames. A host reads its meters less often than it
  // calls (a UI once a frame), and a peak held so is still there when it
  // reads; a call of no frames leaves them as they were. Fallen below the
  // smallest normal float, a peak is silence (0).
  float inputHeld = 0.0f;
  float outputHeld = 0.0f;
  float cellMin = 1.0f;     // the cell's smallest value, bypassed or not
  // What the output carries, in dB: the cell's reduction, faded with the
  // processed share of the output, 0 when bypassed; never negative, never -0.
  float gainReductionDb = 0.0f;
};

class PluginCore {
 public:
  // Loads `deliverable` from `directory` (throws as DspLibrary does) and
  // designs the controls' defaults for the rate; `channels` is 1 (the mono
  // routine) or 2 (linked stereo).
  PluginCore(const std::string& deliverable, const std::string& directory, int channels,
             double sampleRate);
  PluginCore(const PluginCore&) = delete;
  PluginCore& operator=(const PluginCore&) = delete;

  // A control of the table by index, as a host sends it: NaN means its
  // default, a value outside the range the nearest end. A format may hand
  // over every port every block; only what moved is taken further.
  void SetControl(std::size_t index, double value);
  // Every control at once.
  void SetControls(const Controls& controls);
  const Controls& controls() const { return controls_; }

  // Blocks as a preset holds them, run as they are: no design from controls,
  // nothing to glide; a control set later designs from the defaults again.
  void UseBlocks(const Blocks& blocks);

  // Back at rest, as a new instance: filters, cell and meters, and every
  // glide and fade at its end.
  void Reset();

  // One block of any length, in place or not.
  void Process(const HostBuffers& buffers, uint32_t frames);

  const CoreMeters& meters() const { return meters_; }
  const DspLibrary& library() const { return library_; }
  int channels() const { return channels_; }
  double sampleRate() const { return rate_; }
  // The blocks the library reads (mid-glide, the live values), for a host
  // that keeps or restores an instance's state.
  const Blocks& blocks() const { return blocks_; }
  Blocks& blocks() { return blocks_; }

  static constexpr int kGlidedFields = 10;

 private:
  static constexpr uint32_t kChunk = 256;

  // The bypass fade: a straight line from one end to the other.
  struct Fade {
    uint32_t length = 1;
    uint32_t done = 1;
    double from = 0;  // the bypassed share where it started
    double to = 0;
    bool Moving() const { return done < length; }
    double At(uint32_t frame) const {  // the share after `frame` more frames
      const uint32_t at = done + frame;
      return at >= length ? to : from + (to - from) * (static_cast<double>(at) / length);
    }
  };

  void Design();
  void RestGlides();
  bool GlidesNeedShortChunks() const;
  // The glided fields for a chunk of `n` frames; the output gain's value at
  // each of its frames goes to gains_.
  bool AdvanceGlides(uint32_t n);
  void Run(const HostBuffers& buffers, uint32_t offset, uint32_t frames);

  DspLibrary library_;
  int channels_;
  double rate_;
  Controls controls_;
  double given_[kControlCount];  // each control's value as last given
  bool bypass_ = false;   // what the host asks for
  bool designed_ = true;  // the blocks follow controls_, not a preset
  uint32_t pending_ = 0;  // DesignParts still to run
  bool fresh_ = true;     // no frame since the last reset

  ParameterBlock target_{};  // the design of controls_
  Blocks blocks_;            // what the library reads: target_, glided fields on their way
  double glideWeight_;
  double glideDecay_[kChunk + 1];  // (1 - glideWeight_)^n
  Glide glides_[kGlidedFields];
  float heldStep_[2] = {1.0f, 0.0f};  // the oscillator's step while the hum fades out
  Fade fade_;
  uint32_t curveInterval_;  // frames
  uint32_t sinceCurves_ = 0;

  CoreMeters meters_;
  double inputHeld_ = 0;   // meters_'s held peaks, unrounded
  double outputHeld_ = 0;
  double peakFall_[kChunk + 1];  // what a shown peak falls by over n frames
  double gains_[kChunk] = {};
  float dry_[2][kChunk] = {};
  float wet_[2][kChunk] = {};
};

}  // namespace orvo::kit

// The reference host: a handful of controls a musician understands, turned
// into a complete set of blocks for one instance at one sample rate. Nothing
// here is linked into the deliverables; a host may use it as it is or as a
// worked example of what every coefficient means.
//
// Every control's mapping is documented at its field below (fs is the sample
// rate; a time constant tau becomes the one-pole coefficient
// exp(-1 / (tau * fs)); the low-passes follow their analogue prototypes'
// magnitude across the band and the other filters are bilinear-transform
// designs prewarped at their corner, so every behaviour is the same in
// milliseconds and hertz at any rate). Names, ranges and help for front ends
// are in kit/control_table.h.
//
// Fixed by the design (the character of the cell):
// - input section: the difference band of a 5 Hz split, a DC block;
// - detector: 20 Hz high-pass, the emphasis shelf, pass-through, a 15 kHz
//   low-pass (at most Nyquist), pass-through;
// - output: 8 Hz high-pass, 20 kHz low-pass (at most Nyquist), the colour split;
// - timing: attack (the cell closing) from the timing table, level-dependent:
//   the major share between kAttackSlow (near the knee) and kAttackFast (20 dB
//   above it and beyond), the minor share between kChargeSlow and kChargeFast;
//   release fixed: major kReleaseMajor, minor kReleaseMinor. The minor quarter
//   of the cell charges only under long or hard compression and then lets go
//   slowly, so the release is slower the longer and harder the cell worked;
// - the cell rests at 1 (unity) and its target never falls below kDeepestGainDb.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "orvo.h"

namespace orvo::kit {

enum class DetectorMode { kFeedForward, kFeedback, kBlend };
enum class Hum { kOff, k50Hz, k60Hz };

struct Controls {
  // The threshold, from 0 dBFS at 0 down to -50 dBFS at 100: `detectorGain` =
  // kKneeLevel / 10^(threshold/20), so a peak at the threshold meets the knee
  // of the level curve.
  double peakReduction = 40.0;
  // The static law in every detector mode: a steady tone above the threshold
  // (soft knee, kKneeWidthDb wide) comes out rising 1/ratio dB per dB of
  // input, down to kDeepestGainDb. The level curve asks for more than the law
  // at each level, as much more as a tone's flanks take back: its rectified
  // level falls to nothing twice a period and the cell opens a little each
  // time (kit/level_curve_design.h). Feed-forward and blend (amounts from
  // 0.1) hold the law up to 20:1; the feedback detector hears the output,
  // which a steeper law holds within a dB or two of the threshold where the
  // cell closes slowest, and no curve holds a tone there to more than about
  // 4:1 at peak reduction 40 (5 at 30, 3 at 60): higher ratios give feedback
  // a harder knee, not a flatter slope. Where each mode's range ends: README,
  // "The ratio in every detector mode".
  double ratio = 4.0;
  // `outputGain` = 10^(dB/20); the hum and the noise are added after it.
  double outputGainDb = 0.0;
  // `feedbackDetect` 0 / 1 / 1 and `blendMode` 0 / 0 / 1. The level curve is
  // designed for what the mode's detector hears (the input, the output, or
  // blendAmount of the one and the rest of the other), written to the set the
  // mode reads (FF and FB set 0, blend set 1; the other set holds the FF
  // curve).
  DetectorMode detector = DetectorMode::kFeedForward;
  // `blendAmount`: the feed-forward share of the blended detector.
  double blendAmount = 0.5;
  // Detector section 2: a low shelf at 150 Hz cutting by this much, so the
  // detector ignores the bass.
  double emphasisDb = 0.0;
  // Band gain g = 1 + colour * (v - 1) on the high band of a 2 kHz split
  // (`gainC0` = 1 - colour, `gainC1` = colour, `gainFloor` 0): positive
  // darkens the sound as the cell closes, negative brightens it.
  double colour = 0.0;
  // The oscillator turns by 2 pi f / fs per frame; `oscLinearGain` =
  // 10^(humDb/20) (the fundamental's peak), `oscSquareGain` a tenth of it (a
  // second harmonic 26 dB down and the same small offset); off: both 0.
  Hum hum = Hum::kOff;
  double humDb = -70.0;
  // RMS of the added noise: the noise low-passed at 10 kHz, `noiseLevel`
  // scaled so that the filtered noise has this RMS at any rate; -inf is off.
  double noiseDb = -std::numeric_limits<double>::infinity();
  // 0: stage off; otherwise the stage subtracts 2 D f|f| / (knee + 2|f|) with
  // D = 0.8 drive and knee 0.5 (1.1 D on the positive half, 0.9 D on the
  // negative, so the curve bends a little harder upwards), where f is the
  // signal through a shelf keeping the bass and 0.6 of the treble at 300 Hz
  // and a shelf keeping 0.8 above 6 kHz: quiet signals pass untouched, loud
  // ones are rounded off.
  double saturationDrive = 0.0;
  // `bandCompA` (sum band = below 200 Hz) and `bandCompB` (difference band =
  // above 5 kHz) hold their band 6 dB above the knee at half its excess
  // (5 ms / 150 ms).
  bool limitBass = false;
  bool limitTreble = false;
  // `bypass`.
  bool bypass = false;
};

// Constants of the design named in the table above.
constexpr double kKneeLevel = 0.25;        // detector level at the knee
constexpr double kKneeWidthDb = 6.0;
constexpr double kDeepestGainDb = -40.0;
constexpr double kAttackFast = 0.003;      // seconds
constexpr double kAttackSlow = 0.015;
constexpr double kChargeFast = 0.100;
constexpr double kChargeSlow = 1.0;
constexpr double kReleaseMajor = 0.060;
constexpr double kReleaseMinor = 2.0;

// What one instance needs: the coefficients and tables (shareable between
// instances at the same rate), its own state and filter memories, and the
// resource block that points at them. Copying rebinds the pointers.
struct Blocks {
  ParameterBlock params;
  LevelCurveTables curves;
  TimingTables timing;
  InstanceState state;
  double store[2 * ORVO_SLOTS_PER_CHANNEL];
  ResourceBlock resources;

  Blocks();
  Blocks(const Blocks& other);
  Blocks& operator=(const Blocks& other);
};

// The parts of the blocks that the controls shape, so that a moved control
// redesigns its own part and nothing else. What the rate alone decides (the
// fixed sections, the timing tables) is designed once, by DesignCoefficients.
enum DesignPart : uint32_t {
  kDesignHum = 1u << 0,            // the oscillator's step and gains
  kDesignDetectorMode = 1u << 1,   // `feedbackDetect`, `blendMode`, `blendAmount`
  kDesignCurves = 1u << 2,         // both level curve sets
  kDesignThreshold = 1u << 3,      // `detectorGain`
  kDesignEmphasis = 1u << 4,       // detector section 2
  kDesignBandLimits = 1u << 5,     // the band compressors' switches
  kDesignColour = 1u << 6,         // `gainC0`, `gainC1`
  kDesignOutputGain = 1u << 7,     // `outputGain`
  kDesignNoise = 1u << 8,          // `noiseLevel`
  kDesignDrive = 1u << 9,          // the saturation's switch and gains
  kDesignBypass = 1u << 10,        // `bypass`
  kDesignAll = (1u << 11) - 1,
};

// The ParameterBlock and both tables for these controls at this rate.
void DesignCoefficients(const Controls& controls, double sampleRate, ParameterBlock& params,
                        LevelCurveTables& curves, TimingTables& timing);

// Redesigns only the given parts of blocks DesignCoefficients designed at
// this rate; the result is what DesignCoefficients gives for the controls.
void DesignParts(uint32_t parts, const Controls& controls, double sampleRate,
                 ParameterBlock& params, LevelCurveTables& curves);

// A fresh instance: oscillator on the unit circle at phase 0, meters reset,
// envelopes and filters at rest, the cell at rest at the curve's target for
// silence and `cellMin` at that value (the rest value comes from the curve
// set the parameters select).
void ResetState(const ParameterBlock& params, const LevelCurveTables& curves,
                InstanceState& state, double* store, int32_t noiseSeed = 0);

// Both at once: everything a new instance needs.
Blocks Design(const Controls& controls, double sampleRate);

// One block of interleaved frames (1 or 2 channels) through a deliverable,
// mono through the mono routine, two channels through linked stereo. In and
// out may be the same buffer.
void ProcessInterleaved(OrvoProcFn proc, Blocks& blocks, const float* in, float* out,
                        int channels, int32_t frames);

// What the meters say of the calls since they were last taken, after which
// they start afresh: the peaks from 0 and the minimum hold from a value
// above any cell value.
struct Meters {
  float inputPeak;
  float outputPeak;
  float cellMin;
};
Meters TakeMeters(InstanceState& state);

// Gain reduction in dB that a cell value means (positive when the cell
// attenuates): -20 log10(v).
inline double GainReductionDb(double cellValue) { return -20.0 * std::log10(cellValue); }

}  // namespace orvo::kit

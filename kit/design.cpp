// Musical controls to coefficients and tables; the mapping of each control is
// documented in kit/controls.h.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/controls.h"
#include "kit/filter_design.h"
#include "kit/level_curve_design.h"
#include "kit/non_finite.h"

namespace orvo::kit {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kTimingPoints = 12;
// The attack is fastest from this far above the knee on.
constexpr double kHardestDb = 20.0;

double FromDb(double db) { return std::pow(10.0, db / 20); }

// Breakpoints descend from the hardest level (scaled to 1) in 2.4 dB steps to
// 4 dB below the knee, then to 0. At each, the time constants move
// geometrically from slow at the knee to fast at the hardest level.
void DesignTiming(double sampleRate, TimingTables& timing) {
  for (int i = 0; i < kTimingPoints; ++i) {
    const double point = i == kTimingPoints - 1 ? 0.0 : FromDb(-2.4 * i);
    const double overKneeDb = point > 0 ? 20 * std::log10(point) + kHardestDb : 0.0;
    const double hardness = std::clamp(overKneeDb / kHardestDb, 0.0, 1.0);
    const double major = kAttackSlow * std::pow(kAttackFast / kAttackSlow, hardness);
    const double minor = kChargeSlow * std::pow(kChargeFast / kChargeSlow, hardness);
    timing.timingPoints[i] = float(point);
    timing.timingMajor[i] = float(OnePole(major, sampleRate));
    timing.timingMinor[i] = float(OnePole(minor, sampleRate));
  }
}

// Off until its control turns it on.
BandCompressorParams DetectorBandLimit(double crossover, double sampleRate) {
  BandCompressorParams b{};
  b.split = AllpassSplit(crossover, sampleRate);
  b.attackCoef = float(OnePole(0.005, sampleRate));
  b.releaseCoef = float(OnePole(0.150, sampleRate));
  b.slope = 0.5f;
  b.thresholdDb = float(20 * std::log10(kKneeLevel) + 6);
  return b;
}

// The weights of a shelf built on an allpass split: the low band keeps `low`,
// the high band `high`.
void Shelf(double crossover, double low, double high, double sampleRate,
           FirstOrderSection& section, float& filtered, float& direct) {
  section = AllpassSplit(crossover, sampleRate);
  direct = float((low + high) / 2);
  filtered = float((low - high) / 2);
}

// What the rate alone decides: the sections and splits no control moves, the
// band compressors' timing, and the cell's timing tables.
void DesignFixed(double fs, ParameterBlock& p, TimingTables& timing) {
  p.inputSection = AllpassSplit(5.0, fs);
  p.detectorSections[0] = HighPass(20.0, std::sqrt(0.5), fs);
  p.detectorSections[2] = PassThrough();
  p.detectorSections[3] = LowPass(BelowNyquist(15000.0, fs), std::sqrt(0.5), fs);
  p.detectorSections[4] = PassThrough();
  p.bandCompA = DetectorBandLimit(200.0, fs);
  p.bandCompB = DetectorBandLimit(5000.0, fs);

  p.timingScale = float(1 / (kKneeLevel * FromDb(kHardestDb)));
  p.fixedCoefMajor = float(OnePole(kReleaseMajor, fs));
  p.fixedCoefMinor = float(OnePole(kReleaseMinor, fs));
  p.gainFloor = 0.0f;

  p.outputSection1 = HighPass(8.0, std::sqrt(0.5), fs);
  p.outputSection2 = LowPass(BelowNyquist(20000.0, fs), std::sqrt(0.5), fs);
  p.outputSplit = AllpassSplit(2000.0, fs);
  p.noiseSection = LowPass(BelowNyquist(10000.0, fs), std::sqrt(0.5), fs);

  Shelf(300.0, 1.0, 0.6, fs, p.satShelf1, p.satShelf1Filtered, p.satShelf1Direct);
  Shelf(6000.0, 1.0, 0.8, fs, p.satShelf2, p.satShelf2Filtered, p.satShelf2Direct);
  p.clipKnee = 0.5f;

  timing = TimingTables{};
  DesignTiming(fs, timing);
}

}  // namespace

void DesignParts(uint32_t parts, const Controls& c, double fs, ParameterBlock& p,
                 LevelCurveTables& curves) {
  if (parts & kDesignHum) {
    if (c.hum != Hum::kOff) {
      const double w = 2 * kPi * (c.hum == Hum::k50Hz ? 50.0 : 60.0) / fs;
      const double level = FromDb(c.humDb);
      p.oscStepCos = float(std::cos(w));
      p.oscStepSin = float(std::sin(w));
      p.oscLinearGain = float(level);
      p.oscSquareGain = float(level / 10);
    } else {
      p.oscStepCos = 1.0f;
      p.oscStepSin = 0.0f;
      p.oscLinearGain = 0.0f;
      p.oscSquareGain = 0.0f;
    }
  }
  if (parts & kDesignDetectorMode) {
    p.feedbackDetect = c.detector != DetectorMode::kFeedForward ? 1 : 0;
    p.blendMode = c.detector == DetectorMode::kBlend ? 1 : 0;
    p.blendAmount = float(c.blendAmount);
  }
  if (parts & kDesignCurves) DesignLevelCurves(c, curves);
  if (parts & kDesignThreshold) {
    const double thresholdDbfs = -0.5 * std::clamp(c.peakReduction, 0.0, 100.0);
    p.detectorGain = float(kKneeLevel / FromDb(thresholdDbfs));
  }
  if (parts & kDesignEmphasis) p.detectorSections[1] = LowShelf(150.0, -c.emphasisDb, fs);
  if (parts & kDesignBandLimits) {
    p.bandCompA.enable = c.limitBass ? 1 : 0;
    p.bandCompB.enable = c.limitTreble ? 1 : 0;
  }
  if (parts & kDesignColour) {
    p.gainC0 = float(1 - c.colour);
    p.gainC1 = float(c.colour);
  }
  if (parts & kDesignOutputGain) p.outputGain = float(FromDb(c.outputGainDb));
  if (parts & kDesignNoise) {
    p.noiseLevel = 0.0f;
    if (c.noiseDb > -400.0) {
      const double filteredVariance = ORVO_NOISE_VARIANCE * NoisePowerGain(p.noiseSection);
      p.noiseLevel = float(FromDb(c.noiseDb) / std::sqrt(filteredVariance));
    }
  }
  if (parts & kDesignDrive) {
    const double drive = std::clamp(c.saturationDrive, 0.0, 1.0);
    p.saturationEnable = drive > 0 ? 1 : 0;
    // With both halves' gains summing to the linear term, the clipper's result
    // has no linear part: the stage leaves quiet signals alone.
    const double d = 0.8 * drive;
    p.clipPosGain = float(-1.1 * d);
    p.clipNegGain = float(-0.9 * d);
    p.clipLinear = float(-2.0 * d);
  }
  if (parts & kDesignBypass) p.bypass = c.bypass ? 1 : 0;
}

void DesignCoefficients(const Controls& c, double fs, ParameterBlock& p, LevelCurveTables& curves,
                        TimingTables& timing) {
  p = ParameterBlock{};
  DesignFixed(fs, p, timing);
  DesignParts(kDesignAll, c, fs, p, curves);
}

void ResetState(const ParameterBlock& params, const LevelCurveTables& curves,
                InstanceState& state, double* store, int32_t noiseSeed) {
  state = InstanceState{};
  state.noiseSeed = noiseSeed;
  state.oscCos = 1.0f;
  state.oscSin = 0.0f;
  state.cellMin = float(ResetCell(params, curves, state));
  for (int c = 0; c < 2; ++c) ResetChannel(params, curves, state, store, c);
}

Blocks Design(const Controls& controls, double sampleRate) {
  Blocks b;
  DesignCoefficients(controls, sampleRate, b.params, b.curves, b.timing);
  ResetState(b.params, b.curves, b.state, b.store);
  return b;
}

}  // namespace orvo::kit

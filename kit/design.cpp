// Musical controls to coefficients and tables; the mapping of each control is
// documented in kit/controls.h.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/controls.h"
#include "kit/filter_design.h"
#include "kit/non_finite.h"

namespace orvo::kit {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kLevelPoints = 26;
constexpr int kTimingPoints = 12;
// The level curve spans the knee's lower edge to 60 dB above the knee; beyond
// that the deepest gain has long been reached.
constexpr double kCurveTopDb = 60.0;
// The attack is fastest from this far above the knee on.
constexpr double kHardestDb = 20.0;

double FromDb(double db) { return std::pow(10.0, db / 20); }

// How much of the input the detector hears: all of it feed-forward, none in
// feedback (it hears the output), the blend amount in between.
double InputShare(DetectorMode mode, double blendAmount) {
  switch (mode) {
    case DetectorMode::kFeedForward: return 1.0;
    case DetectorMode::kFeedback: return 0.0;
    case DetectorMode::kBlend: return std::clamp(blendAmount, 0.0, 1.0);
  }
  return 1.0;
}

// Soft knee: the excess over the knee, eased in over kKneeWidthDb.
double Excess(double overDb) {
  const double half = kKneeWidthDb / 2;
  if (overDb <= -half) return 0;
  if (overDb >= half) return overDb;
  return (overDb + half) * (overDb + half) / (2 * kKneeWidthDb);
}

// The static law is the same in every mode: above the knee the output rises
// 1/ratio dB per dB of input. The curve maps what the detector hears to the
// cell value, so it is built from the law's points: at an input o dB over the
// knee the cell value is v = 10^(G/20), G = -(1 - 1/ratio) * Excess(o), and a
// detector hearing a share a of the input and 1 - a of the output (v times
// the input) hears o plus 20 log10(a + (1 - a) v). That level rises with o
// for any share, so the breakpoints ascend.
void DesignLevelCurve(double ratio, double inputShare, float* points, float* values) {
  points[0] = 0.0f;
  values[0] = 1.0f;
  const double lowDb = -kKneeWidthDb / 2;
  for (int i = 1; i < kLevelPoints; ++i) {
    const double overDb = lowDb + (kCurveTopDb - lowDb) * (i - 1) / (kLevelPoints - 2);
    const double gainDb = std::max(-(1 - 1 / ratio) * Excess(overDb), kDeepestGainDb);
    const double cell = FromDb(gainDb);
    points[i] = float(kKneeLevel * FromDb(overDb) * (inputShare + (1 - inputShare) * cell));
    values[i] = float(cell);
  }
}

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

BandCompressorParams DetectorBandLimit(double crossover, bool enable, double sampleRate) {
  BandCompressorParams b{};
  b.split = AllpassSplit(crossover, sampleRate);
  b.attackCoef = float(OnePole(0.005, sampleRate));
  b.releaseCoef = float(OnePole(0.150, sampleRate));
  b.slope = 0.5f;
  b.thresholdDb = float(20 * std::log10(kKneeLevel) + 6);
  b.enable = enable ? 1 : 0;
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

}  // namespace

void DesignCoefficients(const Controls& c, double fs, ParameterBlock& p, LevelCurveTables& curves,
                        TimingTables& timing) {
  p = ParameterBlock{};

  if (c.hum != Hum::kOff) {
    const double w = 2 * kPi * (c.hum == Hum::k50Hz ? 50.0 : 60.0) / fs;
    const double level = FromDb(c.humDb);
    p.oscStepCos = float(std::cos(w));
    p.oscStepSin = float(std::sin(w));
    p.oscLinearGain = float(level);
    p.oscSquareGain = float(level / 10);
  } else {
    p.oscStepCos = 1.0f;
  }

  p.inputSection = AllpassSplit(5.0, fs);
  switch (c.detector) {
    case DetectorMode::kFeedForward: break;
    case DetectorMode::kFeedback: p.feedbackDetect = 1; break;
    case DetectorMode::kBlend:
      p.feedbackDetect = 1;
      p.blendMode = 1;
      break;
  }
  p.blendAmount = float(c.blendAmount);

  const double thresholdDbfs = -0.5 * std::clamp(c.peakReduction, 0.0, 100.0);
  p.detectorGain = float(kKneeLevel / FromDb(thresholdDbfs));
  p.detectorSections[0] = HighPass(20.0, std::sqrt(0.5), fs);
  p.detectorSections[1] = LowShelf(150.0, -c.emphasisDb, fs);
  p.detectorSections[2] = PassThrough();
  p.detectorSections[3] = LowPass(BelowNyquist(15000.0, fs), std::sqrt(0.5), fs);
  p.detectorSections[4] = PassThrough();
  p.bandCompA = DetectorBandLimit(200.0, c.limitBass, fs);
  p.bandCompB = DetectorBandLimit(5000.0, c.limitTreble, fs);

  p.timingScale = float(1 / (kKneeLevel * FromDb(kHardestDb)));
  p.fixedCoefMajor = float(OnePole(kReleaseMajor, fs));
  p.fixedCoefMinor = float(OnePole(kReleaseMinor, fs));

  p.gainFloor = 0.0f;
  p.gainC0 = float(1 - c.colour);
  p.gainC1 = float(c.colour);

  p.outputSection1 = HighPass(8.0, std::sqrt(0.5), fs);
  p.outputSection2 = LowPass(BelowNyquist(20000.0, fs), std::sqrt(0.5), fs);
  p.outputSplit = AllpassSplit(2000.0, fs);
  p.outputGain = float(FromDb(c.outputGainDb));

  p.noiseSection = LowPass(BelowNyquist(10000.0, fs), std::sqrt(0.5), fs);
  if (c.noiseDb > -400.0) {
    const double filteredVariance = ORVO_NOISE_VARIANCE * NoisePowerGain(p.noiseSection);
    p.noiseLevel = float(FromDb(c.noiseDb) / std::sqrt(filteredVariance));
  }

  const double drive = std::clamp(c.saturationDrive, 0.0, 1.0);
  p.saturationEnable = drive > 0 ? 1 : 0;
  Shelf(300.0, 1.0, 0.6, fs, p.satShelf1, p.satShelf1Filtered, p.satShelf1Direct);
  Shelf(6000.0, 1.0, 0.8, fs, p.satShelf2, p.satShelf2Filtered, p.satShelf2Direct);
  // With both halves' gains summing to the linear term, the clipper's result
  // has no linear part: the stage leaves quiet signals alone.
  const double d = 0.8 * drive;
  p.clipKnee = 0.5f;
  p.clipPosGain = float(-1.1 * d);
  p.clipNegGain = float(-0.9 * d);
  p.clipLinear = float(-2.0 * d);

  p.bypass = c.bypass ? 1 : 0;

  const double own = InputShare(c.detector, c.blendAmount);
  const bool blend = c.detector == DetectorMode::kBlend;
  DesignLevelCurve(c.ratio, blend ? 1.0 : own, curves.levelPoints[0], curves.levelValues[0]);
  DesignLevelCurve(c.ratio, blend ? own : 1.0, curves.levelPoints[1], curves.levelValues[1]);
  timing = TimingTables{};
  DesignTiming(fs, timing);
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

// What a musician expects of the reference host's designs, heard through the
// real deliverables. The expected numbers come from the controls' documented
// mappings (kit/controls.h) and from what the controls promise a player: a
// threshold in dBFS, a ratio, times in milliseconds that do not move with the
// sample rate, a hum and a noise floor at the level asked for.
//
// Two kinds of suite: the designs alone (no library call, cheap), and the
// designs run through OrvoProc. The measurements are defined here, once, and
// do not lean on how the kit computes anything:
// - the cell value is what the library keeps in the InstanceState
//   (cellMajor + cellMinor), read between short blocks; its gain reduction is
//   -20 log10(v);
// - where the output is compared, levels are RMS over whole periods of the
//   test tone, output against the very samples that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "kit/controls.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::kit {
namespace {

using test::DeliverableName;
using test::DeliverableTest;
using test::kDeliverables;
using test::kReference;
using test::Library;

constexpr double kPi = std::numbers::pi;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr double kInf = std::numeric_limits<double>::infinity();

double Db(double x) { return 20.0 * std::log10(x); }
double FromDb(double db) { return std::pow(10.0, db / 20.0); }
// The one-pole coefficient of a time constant, as the mapping table defines it.
double Coef(double tau, double fs) { return std::exp(-1.0 / (tau * fs)); }
// And back: the time constant a coefficient means.
double Tau(double k, double fs) { return -1.0 / (fs * std::log(k)); }

// --- the library's two lookups, from their definitions ------------------------
// Used to read the designed tables the way the cell will, so that a table is
// judged by what it does at a level and not by how its breakpoints are spread.

double CurveAt(const LevelCurveTables& c, int set, double x) {
  const float* X = c.levelPoints[set];
  const float* Y = c.levelValues[set];
  const double v = x > 0.0 ? x : 0.0;
  if (v <= X[0]) return Y[0];
  if (v >= X[25]) return Y[25];
  int i = 1;
  while (X[i] < v) ++i;
  const double t = (v - X[i - 1]) / (double(X[i]) - X[i - 1]);
  return Y[i - 1] + (double(Y[i]) - Y[i - 1]) * t;
}

struct TimingPair {
  double major, minor;
};
TimingPair TimingAt(const ParameterBlock& p, const TimingTables& tt, double level) {
  const float* X = tt.timingPoints;
  const double m = std::min(1.0, double(p.timingScale) * level);
  const double u = std::max(double(X[11]), m);
  int i = 1;
  while (i < 11 && !(X[i] < u)) ++i;
  const double t = (u - X[i - 1]) / (double(X[i]) - X[i - 1]);
  return {tt.timingMajor[i - 1] + (double(tt.timingMajor[i]) - tt.timingMajor[i - 1]) * t,
          tt.timingMinor[i - 1] + (double(tt.timingMinor[i]) - tt.timingMinor[i - 1]) * t};
}

// The static curve a compressor with this threshold, ratio and a soft knee
// centred on the threshold promises, as gain reduction in dB for a steady
// level `overDb` above the threshold; never deeper than the cell can go.
double PromisedGainReductionDb(double overDb, double ratio) {
  const double w = kKneeWidthDb, s = 1.0 - 1.0 / ratio;
  double gr = 0.0;
  if (overDb >= w / 2) {
    gr = s * overDb;
  } else if (overDb > -w / 2) {
    gr = s * (overDb + w / 2) * (overDb + w / 2) / (2 * w);
  }
  return std::min(gr, -kDeepestGainDb);
}

double ThresholdDbfs(double peakReduction) { return -0.5 * peakReduction; }

// --- filter records ------------------------------------------------------------

std::complex<double> Response(const SecondOrderSection& s, double hz, double fs) {
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / fs), z2 = z1 * z1;
  return (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
         (1.0 + double(s.a1) * z1 + double(s.a2) * z2);
}
// 1 + a1 z^-1 + a2 z^-2 has both roots inside the unit circle exactly when
// |a2| < 1 and |a1| < 1 + a2 (the stability triangle).
bool Stable(const SecondOrderSection& s) {
  return std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) &&
         std::fabs(s.a2) < 1.0f && std::fabs(double(s.a1)) < 1.0 + s.a2;
}
bool Stable(const FirstOrderSection& s) {
  return std::isfinite(s.c0) && std::isfinite(s.c1) && std::fabs(s.c2) < 1.0f;
}

// --- driving the library ---------------------------------------------------------

const Library& Reference() {
  static const Library lib = Library::Load(kReference);
  return lib;
}

using Signal = std::function<double(int64_t)>;

Signal Sine(double peak, double hz, double fs) {
  return [=](int64_t n) { return peak * std::sin(2 * kPi * hz * double(n) / fs); };
}
Signal Silence() {
  return [](int64_t) { return 0.0; };
}

// The cell's value after each block, with the time (from the start of the
// segment) at which that block ended.
struct Trace {
  std::vector<double> t, cell;
  double GrAt(size_t i) const { return GainReductionDb(cell[i]); }
  double EndGr() const { return GrAt(cell.size() - 1); }
  // Gain reduction at time `at`, interpolated between block ends.
  double GrAtTime(double at) const {
    size_t i = 0;
    while (i + 1 < t.size() && t[i + 1] < at) ++i;
    if (i + 1 >= t.size()) return EndGr();
    const double f = (at - t[i]) / (t[i + 1] - t[i]);
    return GrAt(i) + (GrAt(i + 1) - GrAt(i)) * f;
  }
  // First time the gain reduction reaches `db` (rising), interpolated; infinity if never.
  double FirstRiseTo(double db) const { return FirstCrossing(db, true); }
  // First time the gain reduction falls below `db`; infinity if never.
  double FirstFallBelow(double db) const { return FirstCrossing(db, false); }
  // Mean gain reduction over the last `seconds`, from the mean cell value.
  double MeanGrOverLast(double seconds) const {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] > t.back() - seconds) sum += cell[i], ++n;
    }
    return GainReductionDb(sum / n);
  }

 private:
  double FirstCrossing(double db, bool rising) const {
    double prevT = 0, prevGr = rising ? 0.0 : kInf;
    for (size_t i = 0; i < t.size(); ++i) {
      const double gr = GrAt(i);
      if (rising ? gr >= db : gr < db) {
        if (!std::isfinite(prevGr) || gr == prevGr) return t[i];
        return prevT + (t[i] - prevT) * (db - prevGr) / (gr - prevGr);
      }
      prevT = t[i];
      prevGr = gr;
    }
    return kInf;
  }
};

// One mono instance at one rate, driven in short blocks the way a host's
// audio callback drives it.
class Voice {
 public:
  static constexpr int kBlock = 8;

  Voice(OrvoProcFn proc, const Controls& controls, double fs)
      : proc_(proc), fs_(fs), blocks_(Design(controls, fs)) {}

  // Runs `seconds` of `signal` (a function of the frame index from the start
  // of this segment); records the cell after every block into `trace` and the
  // input and output samples into `in` and `out`, each when given.
  void Run(double seconds, const Signal& signal, Trace* trace = nullptr,
           std::vector<float>* in = nullptr, std::vector<float>* out = nullptr) {
    const int64_t frames = std::llround(seconds * fs_);
    float x[kBlock], y[kBlock];
    for (int64_t n = 0; n < frames; n += kBlock) {
      const int m = int(std::min<int64_t>(kBlock, frames - n));
      for (int i = 0; i < m; ++i) x[i] = float(signal(n + i));
      ProcessInterleaved(proc_, blocks_, x, y, 1, m);
      if (trace) {
        trace->t.push_back(double(n + m) / fs_);
        trace->cell.push_back(Cell());
      }
      if (in) in->insert(in->end(), x, x + m);
      if (out) out->insert(out->end(), y, y + m);
    }
  }
  double Cell() const { return blocks_.state.cellMajor + blocks_.state.cellMinor; }
  Blocks& blocks() { return blocks_; }

 private:
  OrvoProcFn proc_;
  double fs_;
  Blocks blocks_;
};

double Rms(const std::vector<float>& v, size_t from) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(v.size() - from));
}
double Peak(const std::vector<float>& v, size_t from = 0) {
  double p = 0;
  for (size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(double(v[i])));
  return p;
}
// Amplitude of the component at `hz` over the whole vector (a direct DFT bin;
// exact when the vector holds whole periods).
double Amplitude(const std::vector<float>& v, double hz, double fs) {
  const std::complex<double> step = std::polar(1.0, -2 * kPi * hz / fs);
  std::complex<double> acc = 0, w = 1;
  for (size_t n = 0; n < v.size(); ++n, w *= step) acc += double(v[n]) * w;
  return 2.0 * std::abs(acc) / double(v.size());
}
// Mean power of `count` such components spread evenly over [lo, hi], in dB:
// a rough spectrum level for noise, steady to about a decibel for 20 of them.
double BandPowerDb(const std::vector<float>& v, double lo, double hi, int count, double fs) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double a = Amplitude(v, std::round(lo + (hi - lo) * i / (count - 1)), fs);
    sum += a * a;
  }
  return 10 * std::log10(sum / count);
}

// Output level against input level, in dB, over the last `seconds` of a run.
double GainDb(const std::vector<float>& in, const std::vector<float>& out, double seconds,
              double fs) {
  const size_t from = in.size() - size_t(std::llround(seconds * fs));
  return Db(Rms(out, from) / Rms(in, from));
}

// =============================================================================
// The designs alone
// =============================================================================

// A new instance starts at rest: the oscillator on the unit circle at phase 0,
// the meters cleared, the cell at the curve's value for silence (unity, split
// 3 : 1 between its components as it settles), every memory at zero.
TEST(KitDesign, FreshInstanceIsAtRest) {
  for (double fs : kRates) {
    for (DetectorMode mode :
         {DetectorMode::kFeedForward, DetectorMode::kFeedback, DetectorMode::kBlend}) {
      Controls c;
      c.detector = mode;
      c.hum = Hum::k60Hz;
      c.noiseDb = -70;
      const Blocks b = Design(c, fs);
      const InstanceState& s = b.state;
      SCOPED_TRACE(testing::Message() << fs << " Hz, mode " << int(mode));
      EXPECT_EQ(s.oscCos, 1.0f);
      EXPECT_EQ(s.oscSin, 0.0f);
      for (float m : {s.inputPeak[0], s.inputPeak[1], s.inputPeakAll, s.outputPeak[0],
                      s.outputPeak[1], s.outputPeakAll}) {
        EXPECT_EQ(m, 0.0f);
      }
      const int set = mode == DetectorMode::kBlend ? 1 : 0;
      const double rest = CurveAt(b.curves, set, 0.0);
      EXPECT_NEAR(rest, 1.0, 1e-6) << "the cell rests at unity";
      EXPECT_NEAR(s.cellMajor + s.cellMinor, rest, 1e-7);
      EXPECT_NEAR(s.cellMajor, 0.75 * rest, 1e-7);
      EXPECT_NEAR(s.cellMinor, 0.25 * rest, 1e-7);
      EXPECT_EQ(s.cellMin, float(s.cellMajor + s.cellMinor));
      for (const ChannelState& ch : s.channels) {
        EXPECT_EQ(ch.feedbackSample, 0.0f);
        EXPECT_EQ(ch.envelopeA, 0.0f);
        EXPECT_EQ(ch.envelopeB, 0.0f);
      }
      for (double m : b.store) EXPECT_EQ(m, 0.0);
    }
  }
  // ResetState puts a worked instance back, with the seed it is given.
  Blocks b = Design(Controls{}, 48000);
  b.state.cellMajor = 0.1;
  b.state.outputPeakAll = 0.5f;
  b.store[ORVO_SLOT_OUTPUT_SECTION1_W1] = 0.3;
  ResetState(b.params, b.curves, b.state, b.store, 1234);
  EXPECT_EQ(b.state.noiseSeed, 1234);
  EXPECT_NEAR(b.state.cellMajor, 0.75, 1e-7);
  EXPECT_EQ(b.state.outputPeakAll, 0.0f);
  EXPECT_EQ(b.store[ORVO_SLOT_OUTPUT_SECTION1_W1], 0.0);
}

// A copied set of blocks is a second instance: its resource block points at
// its own store and tables, never at the original's.
TEST(KitDesign, CopiesPointAtTheirOwnBlocks) {
  const Blocks a = Design(Controls{}, 48000);
  const Blocks b = a;
  Blocks c;
  c = a;
  const Blocks* copies[] = {&b, &c};
  for (const Blocks* x : copies) {
    EXPECT_EQ(x->resources.filterStore, x->store);
    EXPECT_EQ(x->resources.levelCurves, &x->curves.levelPoints[0][0]);
    EXPECT_EQ(x->resources.timingTables, x->timing.timingPoints);
    EXPECT_EQ(x->params.detectorGain, a.params.detectorGain);
  }
}

// Every documented control-to-coefficient mapping that is a closed formula.
TEST(KitDesign, ControlsMapAsDocumented) {
  const double kRel = 2e-7;  // float rounding of the designed value
  for (double fs : {44100.0, 96000.0}) {
    SCOPED_TRACE(fs);
    for (double pr : {0.0, 40.0, 100.0}) {
      Controls c;
      c.peakReduction = pr;
      const double expected = kKneeLevel / FromDb(ThresholdDbfs(pr));
      EXPECT_NEAR(Design(c, fs).params.detectorGain, expected, expected * 1e-6) << "PR " << pr;
    }
    for (double db : {-12.0, 0.0, 6.5}) {
      Controls c;
      c.outputGainDb = db;
      EXPECT_NEAR(Design(c, fs).params.outputGain, FromDb(db), FromDb(db) * kRel) << db << " dB";
    }
    {
      struct Mode {
        DetectorMode mode;
        int32_t feedback, blend;
      };
      Controls ffControls;
      const Blocks ff = Design(ffControls, fs);
      const auto sameCurve = [](const LevelCurveTables& a, int sa, const LevelCurveTables& b,
                                int sb) {
        for (int i = 0; i < 26; ++i) {
          if (a.levelPoints[sa][i] != b.levelPoints[sb][i] ||
              a.levelValues[sa][i] != b.levelValues[sb][i])
            return false;
        }
        return true;
      };
      for (Mode m : {Mode{DetectorMode::kFeedForward, 0, 0}, Mode{DetectorMode::kFeedback, 1, 0},
                     Mode{DetectorMode::kBlend, 1, 1}}) {
        Controls c;
        c.detector = m.mode;
        c.blendAmount = 0.3;
        const Blocks b = Design(c, fs);
        EXPECT_EQ(b.params.feedbackDetect != 0, m.feedback != 0) << int(m.mode);
        EXPECT_EQ(b.params.blendMode == 1, m.blend == 1) << int(m.mode);
        EXPECT_FLOAT_EQ(b.params.blendAmount, 0.3f);
        // The set the mode does not read holds the feed-forward curve.
        const int unused = m.mode == DetectorMode::kBlend ? 0 : 1;
        EXPECT_TRUE(sameCurve(b.curves, unused, ff.curves, 0)) << int(m.mode);
      }
    }
    for (double colour : {-1.0, 0.0, 0.4, 1.0}) {
      Controls c;
      c.colour = colour;
      const ParameterBlock p = Design(c, fs).params;
      EXPECT_EQ(p.gainFloor, 0.0f);
      EXPECT_NEAR(p.gainC0, 1.0 - colour, 1e-7);
      EXPECT_NEAR(p.gainC1, colour, 1e-7);
      EXPECT_EQ(p.gainC2, 0.0f);
      EXPECT_EQ(p.gainC3, 0.0f);
    }
    for (auto [hum, hz] : {std::pair{Hum::k50Hz, 50.0}, std::pair{Hum::k60Hz, 60.0}}) {
      Controls c;
      c.hum = hum;
      c.humDb = -46;
      const ParameterBlock p = Design(c, fs).params;
      EXPECT_NEAR(p.oscStepCos, std::cos(2 * kPi * hz / fs), 1e-7);
      EXPECT_NEAR(p.oscStepSin, std::sin(2 * kPi * hz / fs), 1e-7 * std::sin(2 * kPi * hz / fs));
      EXPECT_NEAR(p.oscLinearGain, FromDb(-46), FromDb(-46) * kRel);
      EXPECT_NEAR(p.oscSquareGain, FromDb(-46) / 10, FromDb(-46) / 10 * kRel);
    }
    {
      const ParameterBlock p = Design(Controls{}, fs).params;  // hum and noise off
      EXPECT_EQ(p.oscLinearGain, 0.0f);
      EXPECT_EQ(p.oscSquareGain, 0.0f);
      EXPECT_EQ(p.noiseLevel, 0.0f);
      EXPECT_EQ(p.bypass, 0);
      EXPECT_EQ(p.saturationEnable, 0);
      EXPECT_EQ(p.bandCompA.enable, 0);
      EXPECT_EQ(p.bandCompB.enable, 0);
      // The cell lets go at the fixed release times.
      EXPECT_NEAR(p.fixedCoefMajor, Coef(kReleaseMajor, fs), 1e-7);
      EXPECT_NEAR(p.fixedCoefMinor, Coef(kReleaseMinor, fs), 1e-7);
    }
    {
      Controls c;
      c.bypass = true;
      c.saturationDrive = 0.5;
      c.limitBass = true;
      c.limitTreble = true;
      const ParameterBlock p = Design(c, fs).params;
      EXPECT_NE(p.bypass, 0);
      EXPECT_NE(p.saturationEnable, 0);
      for (const BandCompressorParams* bc : {&p.bandCompA, &p.bandCompB}) {
        EXPECT_NE(bc->enable, 0);
        EXPECT_NEAR(bc->attackCoef, Coef(0.005, fs), 1e-7);
        EXPECT_NEAR(bc->releaseCoef, Coef(0.150, fs), 1e-7);
        EXPECT_NEAR(bc->slope, 0.5, 1e-7);
        EXPECT_NEAR(bc->thresholdDb, Db(kKneeLevel) + 6.0, 1e-4);
      }
    }
    // The emphasis shelf cuts the detector's bass by the amount asked for and
    // leaves its treble alone.
    for (double emphasis : {0.0, 12.0, 24.0}) {
      Controls c;
      c.emphasisDb = emphasis;
      const SecondOrderSection& shelf = Design(c, fs).params.detectorSections[1];
      EXPECT_NEAR(Db(std::abs(Response(shelf, 0.0, fs))), -emphasis, 0.05) << emphasis;
      EXPECT_NEAR(Db(std::abs(Response(shelf, 10000.0, fs))), 0.0, 0.5) << emphasis;
    }
  }
}

// Every curve set, in every mode, is one the library can read and the cell
// can follow: breakpoint 0 at silence with unity, the rest ascending, no
// value above unity or below the deepest gain. The feed-forward curve reads
// the tone's own level, so it can be held to the law directly: unity at the
// knee's lower edge, and above it never less reduction than the law asks,
// since a steady tone leaves the cell above the curve's value at its peak.
TEST(KitDesign, LevelCurvesAreReadableAndAskForTheLaw) {
  const double deepest = float(FromDb(kDeepestGainDb)) * (1 - 1e-6);
  struct Mode {
    DetectorMode mode;
    double blendAmount;
  };
  const Mode modes[] = {{DetectorMode::kFeedForward, 0.5}, {DetectorMode::kFeedback, 0.5},
                        {DetectorMode::kBlend, 0.0},       {DetectorMode::kBlend, 0.3},
                        {DetectorMode::kBlend, 1.0}};
  for (double ratio : {1.5, 4.0, 20.0}) {
    for (const Mode& m : modes) {
      Controls c;
      c.ratio = ratio;
      c.detector = m.mode;
      c.blendAmount = m.blendAmount;
      const LevelCurveTables t = Design(c, 48000).curves;
      for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", mode " << int(m.mode)
                                        << ", blend " << m.blendAmount << ", set " << set);
        EXPECT_EQ(t.levelPoints[set][0], 0.0f);
        EXPECT_EQ(t.levelValues[set][0], 1.0f);
        for (int i = 1; i < 26; ++i) {
          EXPECT_GT(t.levelPoints[set][i], t.levelPoints[set][i - 1]) << i;
          EXPECT_GE(t.levelValues[set][i], deepest) << i;
          EXPECT_LE(t.levelValues[set][i], 1.0f) << i;
        }
      }
    }
    Controls c;
    c.ratio = ratio;
    const LevelCurveTables ff = Design(c, 48000).curves;
    int checkedAbove = 0;
    for (int i = 1; i < 26; ++i) {
      const double over = Db(ff.levelPoints[0][i] / kKneeLevel);
      const double gr = GainReductionDb(ff.levelValues[0][i]);
      SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", " << over << " dB over the knee");
      if (over <= -kKneeWidthDb / 2 + 1e-3) {
        EXPECT_NEAR(gr, 0.0, 1e-6);
      } else {
        EXPECT_GE(gr, PromisedGainReductionDb(over, ratio) - 1e-3);
        checkedAbove += over >= kKneeWidthDb;
      }
    }
    EXPECT_GE(checkedAbove, 3) << "the curve should reach well above its knee";
  }
}

// The cell closes with the documented level-dependent times: slow near the
// knee, kAttackFast / kChargeFast from 20 dB above it, never outside the two
// ends, never slower for a higher level. Read through the lookup itself, in
// time constants, at every rate.
TEST(KitDesign, TimingTableGivesTheDocumentedTimes) {
  for (double fs : kRates) {
    SCOPED_TRACE(fs);
    const Blocks b = Design(Controls{}, fs);
    const float* X = b.timing.timingPoints;
    EXPECT_GE(X[0], 1.0f);
    for (int i = 1; i < 12; ++i) EXPECT_LE(X[i], X[i - 1]) << i;
    EXPECT_GT(X[10], X[11]);

    const double tol = 0.03;  // the float coefficient near 1, at 192 kHz
    for (double over : {20.0, 26.0, 40.0}) {
      const TimingPair k = TimingAt(b.params, b.timing, kKneeLevel * FromDb(over));
      EXPECT_NEAR(Tau(k.major, fs), kAttackFast, kAttackFast * tol) << over << " dB over";
      EXPECT_NEAR(Tau(k.minor, fs), kChargeFast, kChargeFast * tol) << over << " dB over";
    }
    const TimingPair knee = TimingAt(b.params, b.timing, kKneeLevel);
    EXPECT_GE(Tau(knee.major, fs), 0.7 * kAttackSlow);
    EXPECT_GE(Tau(knee.minor, fs), 0.7 * kChargeSlow);
    double prevMajor = kInf, prevMinor = kInf;
    for (double over = -12; over <= 30; over += 1) {
      const TimingPair k = TimingAt(b.params, b.timing, kKneeLevel * FromDb(over));
      const double tMaj = Tau(k.major, fs), tMin = Tau(k.minor, fs);
      EXPECT_GE(tMaj, kAttackFast * (1 - tol)) << over;
      EXPECT_LE(tMaj, kAttackSlow * (1 + tol)) << over;
      EXPECT_GE(tMin, kChargeFast * (1 - tol)) << over;
      EXPECT_LE(tMin, kChargeSlow * (1 + tol)) << over;
      EXPECT_LE(tMaj, prevMajor * (1 + 1e-3)) << over;
      EXPECT_LE(tMin, prevMinor * (1 + 1e-3)) << over;
      prevMajor = tMaj;
      prevMinor = tMin;
    }
  }
}

// Every section the kit designs is finite with its poles inside the unit
// circle, at every rate from 8 to 384 kHz (where corners pass Nyquist, and
// where poles crowd z = 1) and at the ends of every control that moves a
// filter.
TEST(KitDesign, EveryFilterIsStable) {
  std::vector<Controls> sets(3);
  sets[1].emphasisDb = 24;
  sets[1].colour = 1;
  sets[1].saturationDrive = 1;
  sets[1].limitBass = sets[1].limitTreble = true;
  sets[1].noiseDb = -60;
  sets[1].hum = Hum::k50Hz;
  sets[2].emphasisDb = 12;
  sets[2].colour = -1;
  sets[2].saturationDrive = 0.2;
  sets[2].detector = DetectorMode::kBlend;
  sets[2].limitTreble = true;
  for (double fs : {8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0,
                    384000.0}) {
    for (size_t n = 0; n < sets.size(); ++n) {
      SCOPED_TRACE(testing::Message() << fs << " Hz, set " << n);
      const ParameterBlock p = Design(sets[n], fs).params;
      for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Stable(p.detectorSections[i])) << "detector " << i + 1;
      }
      EXPECT_TRUE(Stable(p.outputSection1));
      EXPECT_TRUE(Stable(p.outputSection2));
      EXPECT_TRUE(Stable(p.noiseSection));
      EXPECT_TRUE(Stable(p.inputSection));
      EXPECT_TRUE(Stable(p.outputSplit));
      EXPECT_TRUE(Stable(p.bandCompA.split));
      EXPECT_TRUE(Stable(p.bandCompB.split));
      EXPECT_TRUE(Stable(p.satShelf1));
      EXPECT_TRUE(Stable(p.satShelf2));
    }
  }
}

// =============================================================================
// Through every deliverable: the cheap behaviours (the x87 builds differ only
// in rounding, so the same numbers hold)
// =============================================================================

class KitEveryBuild : public DeliverableTest {};

// Below the threshold nothing is compressed and the filters of the path are
// flat across the band: a tone comes out at its own level, at every rate,
// and the output gain moves it by exactly its dB.
TEST_P(KitEveryBuild, QuietToneComesOutAtItsLevelTimesTheOutputGain) {
  struct Case {
    double fs, hz, outputDb;
  };
  const Case cases[] = {{44100, 100, 0},   {44100, 1000, 0}, {48000, 1000, -12},
                        {48000, 1000, 6},  {96000, 100, 0},  {96000, 1000, 0},
                        {192000, 100, 0},  {192000, 1000, 0}};
  for (const Case& k : cases) {
    Controls c;
    c.peakReduction = 0;  // threshold 0 dBFS, 30 dB above the tone
    c.outputGainDb = k.outputDb;
    Voice v(lib_.proc, c, k.fs);
    std::vector<float> in, out;
    v.Run(0.5, Sine(FromDb(-30), k.hz, k.fs), nullptr, &in, &out);
    EXPECT_NEAR(GainDb(in, out, 0.2, k.fs), k.outputDb, 0.25)
        << k.hz << " Hz at " << k.fs << " Hz, output " << k.outputDb << " dB";
    EXPECT_GT(v.Cell(), FromDb(-0.05));
  }
}

// The treble responds the same at every rate: below the threshold the output
// path is the 20 kHz low-pass's prototype, 1 / (1 + (f / 20 kHz)^4) in power
// (the split adds back to flat with the cell open, the 8 Hz high-pass is flat
// up here), whatever the rate.
TEST_P(KitEveryBuild, TrebleResponseIsTheSameAtEveryRate) {
  for (double hz : {5000.0, 15000.0}) {
    const double r = hz / 20000, expected = -10 * std::log10(1 + r * r * r * r);
    for (double fs : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
      Controls c;
      c.peakReduction = 0;
      Voice v(lib_.proc, c, fs);
      std::vector<float> in, out;
      v.Run(0.3, Sine(FromDb(-30), hz, fs), nullptr, &in, &out);
      EXPECT_NEAR(GainDb(in, out, 0.2, fs), expected, 0.1) << hz << " Hz at " << fs << " Hz";
    }
  }
}

// Bypass hands back the input, whatever the rest is set to: the library adds
// 1e-8 times a noise value below 0.5 to each input sample, so the difference
// is at most 5e-9 plus the float rounding of the sum.
TEST_P(KitEveryBuild, BypassGivesTheInputBack) {
  Controls c;
  c.peakReduction = 90;
  c.bypass = true;
  c.hum = Hum::k60Hz;
  c.humDb = -30;
  c.noiseDb = -40;
  c.colour = 1;
  c.saturationDrive = 1;
  c.outputGainDb = 12;
  const double fs = 48000;
  Voice v(lib_.proc, c, fs);
  uint32_t seed = 7;
  std::vector<float> in, out;
  v.Run(0.25, [&](int64_t n) {
        seed = seed * 1664525u + 1013904223u;
        const double r = double(seed >> 8) / double(1 << 24) - 0.5;
        return n < 6000 ? 1.6 * r : r * 1e-3;  // loud, then very quiet
      }, nullptr, &in, &out);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_LE(std::fabs(double(out[i]) - in[i]), 5e-9 + std::fabs(in[i]) * 6e-8) << "frame " << i;
  }
  // The cell worked underneath all along.
  EXPECT_LT(v.blocks().state.cellMin, FromDb(-6));
}

// Silence in, silence out when the hum and the noise are off: all that
// remains is the library's own input noise, far below -120 dBFS.
TEST_P(KitEveryBuild, SilenceStaysSilent) {
  for (double fs : {44100.0, 192000.0}) {
    for (double pr : {0.0, 100.0}) {
      Controls c;
      c.peakReduction = pr;
      c.emphasisDb = 12;
      c.colour = 0.5;
      c.outputGainDb = 12;
      Voice v(lib_.proc, c, fs);
      std::vector<float> out;
      v.Run(0.5, Silence(), nullptr, nullptr, &out);
      EXPECT_LT(Peak(out), FromDb(-120)) << fs << " Hz, PR " << pr;
    }
  }
}

// The hum is a sine at the mains frequency asked for with its peak at the
// level asked for, a second harmonic 26 dB under it, added after the output
// gain so the gain does not move it.
TEST_P(KitEveryBuild, HumAtTheChosenFrequencyAndLevel) {
  struct Case {
    Hum hum;
    double hz, db, fs;
  };
  for (const Case& k : {Case{Hum::k50Hz, 50, -60, 44100}, Case{Hum::k60Hz, 60, -40, 96000}}) {
    SCOPED_TRACE(testing::Message() << k.hz << " Hz at " << k.db << " dB, " << k.fs);
    Controls c;
    c.hum = k.hum;
    c.humDb = k.db;
    c.outputGainDb = -20;
    Voice v(lib_.proc, c, k.fs);
    std::vector<float> out;
    v.Run(1.0, Silence(), nullptr, nullptr, &out);  // whole periods of either frequency
    const double a1 = Amplitude(out, k.hz, k.fs);
    EXPECT_NEAR(Db(a1), k.db, 0.1);
    EXPECT_NEAR(Db(Amplitude(out, 2 * k.hz, k.fs) / a1), -26.02, 0.5);
    // A tone a hertz away would leak into these bins; the hum's does not.
    EXPECT_LT(Amplitude(out, k.hz - 1, k.fs), 0.02 * a1);
    EXPECT_LT(Amplitude(out, k.hz + 1, k.fs), 0.02 * a1);
    EXPECT_LT(Amplitude(out, k.hz == 50 ? 60 : 50, k.fs), 0.02 * a1);
    EXPECT_LT(Peak(out), 1.2 * FromDb(k.db));
  }
}

// The noise floor has the RMS asked for, at any rate and whatever the output
// gain, and it is low-passed at 10 kHz in hertz, not in fractions of the
// rate: at the high rates, 30 to 40 kHz lies more than 10 dB under 1 to
// 4 kHz (even a first-order low-pass at 10 kHz gives 11 dB there).
TEST_P(KitEveryBuild, NoiseAtTheChosenRmsAndBand) {
  struct Case {
    double db, fs, outputDb;
  };
  for (const Case& k : {Case{-60, 44100, 0}, Case{-80, 192000, -20}, Case{-50, 96000, 10}}) {
    SCOPED_TRACE(testing::Message() << k.db << " dB at " << k.fs);
    Controls c;
    c.noiseDb = k.db;
    c.outputGainDb = k.outputDb;
    Voice v(lib_.proc, c, k.fs);
    std::vector<float> out;
    v.Run(1.0, Silence(), nullptr, nullptr, &out);
    EXPECT_NEAR(Db(Rms(out, out.size() / 10)), k.db, 0.5);
    if (k.fs >= 96000) {
      EXPECT_LT(BandPowerDb(out, 30000, 40000, 20, k.fs),
                BandPowerDb(out, 1000, 4000, 20, k.fs) - 10);
    }
  }
}

// Two interleaved channels run as linked stereo: a loud left and a quiet
// right are turned down alike by the one cell, neither leaks into the other,
// and processing in place gives the same samples.
TEST_P(KitEveryBuild, StereoIsLinkedAndStaysInItsChannels) {
  const double fs = 48000;
  Controls c;
  c.peakReduction = 50;  // threshold -25 dBFS: left 20 dB over, right 10 dB under
  const Signal left = Sine(FromDb(-5), 1000, fs), right = Sine(FromDb(-35), 300, fs);
  const int frames = int(0.6 * fs), block = 64;
  std::vector<float> in(2 * frames), out(2 * frames);
  for (int n = 0; n < frames; ++n) {
    in[2 * n] = float(left(n));
    in[2 * n + 1] = float(right(n));
  }
  // The same left with a silent right: the quiet right never reaches the
  // knee, so the cell, and with it the left, cannot tell the difference.
  std::vector<float> leftOnly = in, leftOnlyOut(2 * frames);
  for (int n = 0; n < frames; ++n) leftOnly[2 * n + 1] = 0.0f;
  Blocks apart = Design(c, fs), inPlace = apart, alone = apart;
  std::vector<float> shared = in;
  for (int n = 0; n < frames; n += block) {
    const int m = std::min(block, frames - n);
    ProcessInterleaved(lib_.proc, apart, in.data() + 2 * n, out.data() + 2 * n, 2, m);
    ProcessInterleaved(lib_.proc, inPlace, shared.data() + 2 * n, shared.data() + 2 * n, 2, m);
    ProcessInterleaved(lib_.proc, alone, leftOnly.data() + 2 * n, leftOnlyOut.data() + 2 * n, 2,
                       m);
  }
  EXPECT_EQ(shared, out);
  bool leftUntouched = true;
  for (int n = 0; n < frames; ++n) {
    leftUntouched = leftUntouched && out[2 * n] == leftOnlyOut[2 * n];
  }
  EXPECT_TRUE(leftUntouched) << "the right leaks into the left";
  // The channels apart, and their last 0.2 s (whole periods of the tone,
  // the cell settled) for the spectrum.
  std::vector<float> inCh[2], outCh[2], tail[2];
  for (int n = 0; n < frames; ++n) {
    if (n >= frames - int(0.2 * fs)) {
      tail[0].push_back(out[2 * n]);
      tail[1].push_back(out[2 * n + 1]);
    }
    for (int ch = 0; ch < 2; ++ch) {
      inCh[ch].push_back(in[2 * n + ch]);
      outCh[ch].push_back(out[2 * n + ch]);
    }
  }
  const double gr = GainReductionDb(apart.state.cellMajor + apart.state.cellMinor);
  EXPECT_GT(gr, 8.0);
  EXPECT_NEAR(GainDb(inCh[0], outCh[0], 0.2, fs), -gr, 0.5) << "left";
  EXPECT_NEAR(GainDb(inCh[1], outCh[1], 0.2, fs), -gr, 0.5) << "right, turned down with the left";
  EXPECT_LT(Amplitude(tail[1], 1000, fs), 1e-4 * Amplitude(tail[0], 1000, fs));
}

// Loud noise through every stage at once, in every detector mode: the output
// stays finite and bounded, and once the input stops it dies away.
TEST_P(KitEveryBuild, LoudNoiseStaysBoundedAndDiesAway) {
  std::vector<Controls> sets(2);
  sets[0].peakReduction = 100;
  sets[0].ratio = 20;
  sets[0].emphasisDb = 24;
  sets[0].colour = -1;
  sets[0].saturationDrive = 1;
  sets[0].limitBass = sets[0].limitTreble = true;
  sets[0].detector = DetectorMode::kFeedback;
  sets[1].peakReduction = 60;
  sets[1].ratio = 1.5;
  sets[1].colour = 1;
  sets[1].saturationDrive = 0.3;
  sets[1].limitBass = true;
  sets[1].detector = DetectorMode::kBlend;
  sets[1].blendAmount = 0.7;
  sets[1].outputGainDb = 6;
  for (double fs : kRates) {
    for (size_t n = 0; n < sets.size(); ++n) {
      SCOPED_TRACE(testing::Message() << fs << " Hz, set " << n);
      Voice v(lib_.proc, sets[n], fs);
      uint32_t seed = 99;
      std::vector<float> loud, tail;
      v.Run(0.5, [&](int64_t) {
            seed = seed * 1664525u + 1013904223u;
            return 2.0 * (double(seed >> 8) / double(1 << 24) - 0.5);  // full scale
          }, nullptr, nullptr, &loud);
      bool finite = true;
      for (float s : loud) finite = finite && std::isfinite(s);
      EXPECT_TRUE(finite);
      EXPECT_LT(Peak(loud), 8.0);
      v.Run(1.0, Silence(), nullptr, nullptr, &tail);
      EXPECT_LT(Peak(tail, tail.size() / 2), FromDb(-100));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, KitEveryBuild, ::testing::ValuesIn(kDeliverables), DeliverableName);

// =============================================================================
// Compression, through the reference deliverable
// =============================================================================

class KitCompression : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Reference().proc, nullptr) << Library::FileName(kReference);
  }
  static OrvoProcFn Proc() { return Reference().proc; }
};

// A steady tone settles on the static law of peak reduction and ratio: the
// threshold moves down 0.5 dB per step of peak reduction, the ratio sets the
// slope above it, the deepest reduction is 40 dB. Each detector mode reads
// its own curve, written for the mode, so the same controls promise the
// same law whichever the detector listens to. The tone is a sine, whose
// rectified level dips to nothing twice a period and lets the cell open a
// little each time: the law is what the cell settles on for such a tone, not
// the curve's value at its peak. The cell's reading and the output's level
// drop tell the same story.
TEST_F(KitCompression, SteadyToneSettlesOnTheStaticLaw) {
  constexpr DetectorMode FF = DetectorMode::kFeedForward, FB = DetectorMode::kFeedback,
                         BL = DetectorMode::kBlend;
  struct Case {
    DetectorMode mode;
    double blendAmount, peakReduction, ratio, toneDbfs;
  };
  const Case cases[] = {
      // More peak reduction, the same tone: 10 dB under the threshold to 30 dB over.
      {FF, 0, 0, 4, -10}, {FF, 0, 20, 4, -10}, {FF, 0, 40, 4, -10}, {FF, 0, 60, 4, -10},
      {FF, 0, 80, 4, -10},
      // The ratio, and the floor of the cell.
      {FF, 0, 60, 2, -10}, {FF, 0, 60, 10, -10}, {FF, 0, 100, 20, -5},
      // The other detectors.
      {FB, 0, 0, 4, -10}, {FB, 0, 40, 4, -10}, {FB, 0, 60, 4, -10},
      {BL, 0.5, 0, 4, -10}, {BL, 0.5, 40, 4, -10}, {BL, 0.5, 60, 4, -10},
  };
  const double fs = 48000;
  double previous = -1;
  for (const Case& k : cases) {
    Controls c;
    c.detector = k.mode;
    c.blendAmount = k.blendAmount;
    c.peakReduction = k.peakReduction;
    c.ratio = k.ratio;
    Voice v(Proc(), c, fs);
    Trace trace;
    std::vector<float> in, out;
    v.Run(3.0, Sine(FromDb(k.toneDbfs), 1000, fs), &trace, &in, &out);
    const double over = k.toneDbfs - ThresholdDbfs(k.peakReduction);
    const double gr = trace.MeanGrOverLast(0.2);
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << ", PR " << k.peakReduction
                                    << ", ratio " << k.ratio << ", " << over
                                    << " dB over the threshold");
    const double promised = PromisedGainReductionDb(over, k.ratio);
    if (promised < -kDeepestGainDb) {
      EXPECT_NEAR(gr, promised, 1.0);
    } else {
      // At the floor: a tone's flanks open the cell every half period, so it
      // is held a few dB short of the deepest reduction, never past it.
      EXPECT_LE(gr, -kDeepestGainDb + 0.1);
      EXPECT_GT(gr, -kDeepestGainDb - 3.0);
    }
    EXPECT_NEAR(-GainDb(in, out, 0.2, fs), gr, 0.5) << "the output drops by what the cell shows";
    if (k.mode == FF && k.ratio == 4) {
      EXPECT_GT(gr, previous) << "more peak reduction, more gain reduction";
      previous = gr;
    }
  }
}

// The ratio set is the ratio a steady tone gets, whatever the detector
// hears: a 1 kHz sine at the default peak reduction (threshold -20 dBFS), at
// -12 and at 0 dBFS, comes out 12 / ratio dB apart, within a tenth of the
// ratio. Feedback is the exception documented at Controls::ratio: its
// detector hears the output, which no law steeper than about 4:1 holds a
// tone to, so higher settings give about that. The slow quarter of the cell
// takes seconds to settle, and at 20:1 the measure is 0.6 dB wide.
TEST_F(KitCompression, EveryDetectorModeGivesTheRatioSet) {
  constexpr double kFeedbackCeiling = 4.0;
  const double fs = 48000;
  const auto settledGainDb = [&](const Controls& c, double toneDbfs) {
    Voice v(Proc(), c, fs);
    std::vector<float> in, out;
    v.Run(6.0, Sine(FromDb(toneDbfs), 1000, fs), nullptr, &in, &out);
    return GainDb(in, out, 1.0, fs);
  };
  for (DetectorMode mode :
       {DetectorMode::kFeedForward, DetectorMode::kFeedback, DetectorMode::kBlend}) {
    for (double ratio : {1.5, 4.0, 8.0, 20.0}) {
      Controls c;  // peak reduction 40, blend amount 0.5
      c.detector = mode;
      c.ratio = ratio;
      const double rise = 12 + settledGainDb(c, 0) - settledGainDb(c, -12);
      const double promised =
          mode == DetectorMode::kFeedback ? std::min(ratio, kFeedbackCeiling) : ratio;
      EXPECT_NEAR(12 / rise, promised, 0.1 * promised)
          << "mode " << int(mode) << ", ratio " << ratio;
    }
  }
}

// Timing, measured on a 1 kHz sine burst (PR 50: threshold -25 dBFS; ratio
// 4) from an instance at rest:
// - attack: from the onset until the gain reduction reaches 63 % of what it
//   reads 50 ms into the burst. That is what a player hears as the attack:
//   by then the three quarters of the cell that close fast have settled
//   (more than three kAttackSlow), while the slow quarter goes on charging
//   for up to seconds and would otherwise stretch the figure;
// - release: from the end of the burst until the gain reduction is under
//   1 dB;
// - the last decibel: from the moment the gain reduction falls through 2 dB
//   to the moment it falls through 1 dB. A release that ignores history
//   takes the same time for this wherever it started; a cell that remembers
//   long or hard work takes much longer.
// The hard burst sits 20 dB over the threshold, the moderate one 7 dB.
struct TimingProfile {
  double attackHard, attackModerate;
  double grHard, grModerate, grShort;           // dB at the end of each burst
  double releaseLong, releaseModerate, releaseShort;  // s
  double lastDbLong, lastDbModerate, lastDbShort;     // s
};

TimingProfile MeasureTiming(OrvoProcFn proc, double fs) {
  static std::map<double, TimingProfile> cache;
  if (auto it = cache.find(fs); it != cache.end()) return it->second;
  Controls c;
  c.peakReduction = 50;
  c.ratio = 4;
  const double hard = FromDb(-5), moderate = FromDb(-18);
  struct Outcome {
    double attack, endGr, release, lastDb;
  };
  const auto burst = [&](double peak, double seconds, double silence) {
    Voice v(proc, c, fs);
    Trace on, off;
    v.Run(seconds, Sine(peak, 1000, fs), &on);
    v.Run(silence, Silence(), &off);
    Outcome o;
    o.attack = on.FirstRiseTo(0.63 * on.GrAtTime(std::min(0.05, seconds)));
    o.endGr = on.EndGr();
    o.release = off.FirstFallBelow(1.0);
    o.lastDb = off.FirstFallBelow(1.0) - off.FirstFallBelow(2.0);
    return o;
  };
  const Outcome lh = burst(hard, 2.0, 5.0), lm = burst(moderate, 2.0, 2.0),
                sh = burst(hard, 0.05, 2.0);
  const TimingProfile p{lh.attack,  lm.attack,  lh.endGr,  lm.endGr,  sh.endGr,   lh.release,
                        lm.release, sh.release, lh.lastDb, lm.lastDb, sh.lastDb};
  cache[fs] = p;
  return p;
}

TEST_F(KitCompression, AttackIsRoughlyTenMillisecondsAndQuickerWhenHarder) {
  const TimingProfile p = MeasureTiming(Proc(), 48000);
  EXPECT_GE(p.attackHard, 0.003);
  EXPECT_LE(p.attackHard, 0.030);
  EXPECT_GT(p.attackModerate, 1.5 * p.attackHard);
  EXPECT_LE(p.attackModerate, 4 * kAttackSlow);
}

TEST_F(KitCompression, ReleaseIsSlowerTheLongerAndHarderTheCellWorked) {
  const TimingProfile p = MeasureTiming(Proc(), 48000);
  // Each burst compressed by more than the 2 dB the measures start from.
  ASSERT_GT(p.grShort, 2.5);
  ASSERT_GT(p.grModerate, 2.5);
  ASSERT_GT(p.grHard, p.grModerate + 3);
  // After a short burst the cell lets go at the fast release.
  EXPECT_GE(p.releaseShort, 0.020);
  EXPECT_LE(p.releaseShort, 0.5);
  // After two seconds of hard work it takes seconds, but it does let go.
  EXPECT_GT(p.releaseLong, 3 * p.releaseShort);
  EXPECT_LT(p.releaseLong, 4.0);
  // The last decibel tells the cell's memory from a plain slow release.
  EXPECT_GT(p.lastDbLong, 3 * p.lastDbShort) << "longer";
  EXPECT_GT(p.lastDbLong, 3 * p.lastDbModerate) << "harder";
}

// The same measurements agree at every rate: within 15 % for the times and
// 1 dB for the depths.
TEST_F(KitCompression, TimingIsTheSameInMillisecondsAtEveryRate) {
  const TimingProfile ref = MeasureTiming(Proc(), 48000);
  for (double fs : {44100.0, 96000.0, 192000.0}) {
    const TimingProfile p = MeasureTiming(Proc(), fs);
    SCOPED_TRACE(fs);
    EXPECT_NEAR(p.attackHard, ref.attackHard, 0.15 * ref.attackHard);
    EXPECT_NEAR(p.attackModerate, ref.attackModerate, 0.15 * ref.attackModerate);
    EXPECT_NEAR(p.releaseShort, ref.releaseShort, 0.15 * ref.releaseShort);
    EXPECT_NEAR(p.releaseLong, ref.releaseLong, 0.15 * ref.releaseLong);
    EXPECT_NEAR(p.lastDbLong, ref.lastDbLong, 0.15 * ref.lastDbLong);
    EXPECT_NEAR(p.grHard, ref.grHard, 1.0);
    EXPECT_NEAR(p.grModerate, ref.grModerate, 1.0);
    EXPECT_NEAR(p.grShort, ref.grShort, 1.0);
  }
}

// The emphasis makes the detector ignore the bass: a loud low tone is
// compressed much less with it, a treble tone just as much.
TEST_F(KitCompression, EmphasisMakesTheDetectorIgnoreTheBass) {
  const double fs = 48000;
  const auto settledGr = [&](double emphasis, double hz) {
    Controls c;
    c.peakReduction = 50;
    c.emphasisDb = emphasis;
    Voice v(Proc(), c, fs);
    Trace t;
    v.Run(1.5, Sine(FromDb(-5), hz, fs), &t);
    return t.MeanGrOverLast(0.25);
  };
  EXPECT_LT(settledGr(24, 40), settledGr(0, 40) - 6.0);
  EXPECT_NEAR(settledGr(24, 3000), settledGr(0, 3000), 1.0);
}

// Colour acts on the treble as the cell closes: positive darkens, negative
// brightens, the bass stays put, and at rest it changes nothing.
TEST_F(KitCompression, ColourTiltsTheTrebleAsTheCellCloses) {
  const double fs = 48000;
  const auto outDb = [&](double colour, double hz, double toneDbfs) {
    Controls c;
    c.peakReduction = 50;
    c.colour = colour;
    Voice v(Proc(), c, fs);
    std::vector<float> in, out;
    v.Run(1.0, Sine(FromDb(toneDbfs), hz, fs), nullptr, &in, &out);
    return GainDb(in, out, 0.2, fs);
  };
  // -5 dBFS is 20 dB over the threshold; -40 dBFS is under it.
  EXPECT_LT(outDb(1, 8000, -5), outDb(0, 8000, -5) - 3.0);
  EXPECT_GT(outDb(-1, 8000, -5), outDb(0, 8000, -5) + 2.0);
  EXPECT_NEAR(outDb(1, 200, -5), outDb(0, 200, -5), 1.0);
  EXPECT_NEAR(outDb(-1, 200, -5), outDb(0, 200, -5), 1.0);
  EXPECT_NEAR(outDb(1, 8000, -40), outDb(0, 8000, -40), 0.1);
  EXPECT_NEAR(outDb(-1, 8000, -40), outDb(0, 8000, -40), 0.1);
}

}  // namespace
}  // namespace orvo::kit

/*
 * Runs one or two channels of float samples through a gain stage driven by signal level, one frame
 * at a time. runCall copies the filter coefficients and the filter memory to locals; then, per
 * frame, it makes a sine and two noise values and takes the channels through the input and
 * detector stages. The largest detector magnitude drives one gain cell shared by the channels,
 * whose result feeds the output paths. Envelopes, peaks, oscillator, seed and feedback samples are
 * updated directly in `state`, while filter delays return to `store` only after the last frame.
 * Arithmetic is split into named steps because regrouping floating-point operations can change the
 * last bits.
 */
#include "reference_model.h"

#include <cmath>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orvo_ref {
namespace {

// The mathematics library the deliverables call: on Windows the C runtime
// DLL's own log10 and pow, which a statically linked program would otherwise
// replace with the toolchain's copies.
#if defined(_WIN32)
template <class F>
F RuntimeFunction(const char* name) {
  // GetModuleHandleA finds only a module that is already loaded, so msvcrt.dll has to be in the
  // process before the first call. The cast through a plain function pointer avoids the compiler's
  // mismatched-signature warning.
  return reinterpret_cast<F>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
}
double Log10(double x) {
  // The static makes the lookup happen once, on the first call, and its initialisation is
  // thread-safe.
  static const auto f = RuntimeFunction<double (*)(double)>("log10");
  return f(x);
}
double Pow(double x, double y) {
  static const auto f = RuntimeFunction<double (*)(double, double)>("pow");
  return f(x, y);
}
#else
double Log10(double x) { return std::log10(x); }
double Pow(double x, double y) { return std::pow(x, y); }
#endif

// Offsets are in bytes. Going through memcpy keeps the access legal whatever the block's alignment
// or declared type; values are in the machine's own byte order.
float loadF(const std::uint8_t* block, std::size_t offset) {
  float v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}
std::int32_t loadI(const std::uint8_t* block, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}
double loadD(const std::uint8_t* block, std::size_t offset) {
  double v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}
void storeF(std::uint8_t* block, std::size_t offset, float v) {
  std::memcpy(block + offset, &v, sizeof v);
}
void storeI(std::uint8_t* block, std::size_t offset, std::int32_t v) {
  std::memcpy(block + offset, &v, sizeof v);
}
void storeD(std::uint8_t* block, std::size_t offset, double v) {
  std::memcpy(block + offset, &v, sizeof v);
}

// Widened once per call, as the library does; the values are the same as
// reading the floats again each frame.
struct SecondOrder {
  // readSecondOrder fills this by position, so the field order must match its initialiser list.
  double b2, b1, b0, a2, a1;
};
struct FirstOrder {
  // Used as w = in - c2*s, then y = c1*w - c0*s, where s is the previous w.
  double c0, c1, c2;
};
struct BandComp {
  FirstOrder split;
  // attack and release are the weight kept by the old envelope, so values nearer 1 react more
  // slowly. threshold is in decibels, as it is compared with 20*log10 of the envelope.
  double attack, release, slope, threshold;
};

SecondOrder readSecondOrder(const std::uint8_t* p, std::size_t at) {
  return {loadF(p, at + pb::kB2), loadF(p, at + pb::kB1), loadF(p, at + pb::kB0),
          loadF(p, at + pb::kA2), loadF(p, at + pb::kA1)};
}
FirstOrder readFirstOrder(const std::uint8_t* p, std::size_t at) {
  return {loadF(p, at + pb::kC0), loadF(p, at + pb::kC1), loadF(p, at + pb::kC2)};
}
BandComp readBandComp(const std::uint8_t* p, std::size_t at) {
  return {readFirstOrder(p, at + pb::kBcSplit), loadF(p, at + pb::kBcAttack),
          loadF(p, at + pb::kBcRelease), loadF(p, at + pb::kBcSlope),
          loadF(p, at + pb::kBcThreshold)};
}

struct Snapshot {
  // These coefficients are fixed for the whole call. Gains and enable flags that are not in here
  // are read from the parameter block again inside the frame loop.
  FirstOrder inputSection;
  double blendAmount;
  SecondOrder detector[5];
  BandComp bandA, bandB;
  SecondOrder out1, out2;
  FirstOrder outSplit;
  SecondOrder noise;
  FirstOrder shelf1, shelf2;
  double shelf1Filtered, shelf1Direct, shelf2Filtered, shelf2Direct;
};

Snapshot takeSnapshot(const std::uint8_t* p) {
  Snapshot s;
  s.inputSection = readFirstOrder(p, pb::kInputSection);
  s.blendAmount = loadF(p, pb::kBlendAmount);
  for (int k = 0; k < 5; ++k) {
    s.detector[k] = readSecondOrder(p, pb::kDetectorSections + pb::kDetectorSectionStride * k);
  }
  s.bandA = readBandComp(p, pb::kBandCompA);
  s.bandB = readBandComp(p, pb::kBandCompB);
  s.out1 = readSecondOrder(p, pb::kOutputSection1);
  s.out2 = readSecondOrder(p, pb::kOutputSection2);
  s.outSplit = readFirstOrder(p, pb::kOutputSplit);
  s.noise = readSecondOrder(p, pb::kNoiseSection);
  s.shelf1 = readFirstOrder(p, pb::kSatShelf1);
  s.shelf2 = readFirstOrder(p, pb::kSatShelf2);
  s.shelf1Filtered = loadF(p, pb::kSatShelf1Filtered);
  s.shelf1Direct = loadF(p, pb::kSatShelf1Direct);
  s.shelf2Filtered = loadF(p, pb::kSatShelf2Filtered);
  s.shelf2Direct = loadF(p, pb::kSatShelf2Direct);
  return s;
}

// Each offset term is a separate addition in the builds that have it and is
// absent otherwise; adding 0.0 instead would turn -0 into +0.
struct Eps {
  bool on;
  double operator()(double v) const { return on ? v + kEpsilon : v; }
};

// Everything the frame loop needs besides the blocks themselves.
struct Context {
  // The pointers are borrowed from runCall's arguments and locals, so a Context must not outlive
  // that call.
  const std::uint8_t* params;
  std::uint8_t* state;
  double* mem;  // working copy of the store
  const float* levelPoints;
  const float* levelValues;
  const float* timingTables;
  Snapshot k;
  Eps eps;
  // Selects single-precision rounding in inputStage, levelCurve, timingLookup and softClipper; the
  // other stages do not look at it.
  bool roundFloat;
};

struct InputResult {
  double x;   // inputSample, as the chain uses it
  // Equal to x when roundFloat is set; otherwise x keeps the extra double precision.
  float xOut; // inputSample as bypass writes it
  double u;   // stageSignal
};

// Adds a trace of noise to the sample, updates the input peaks, then sets u to half the difference
// between the sample and a first-order section's output. With c0 = c1 = 0.5, c2 = 0, s = 0.2 and a
// sample of 1, w is 1, t4 is 0.5 + 0.1 = 0.6 and u is 0.3.
InputResult inputStage(Context& c, int ch, float raw, double n) {
  std::uint8_t* st = c.state;
  double* m = c.mem + kSlotsPerChannel * ch;

  double noiseTerm = n * 1e-8;
  double sum = static_cast<double>(raw) + noiseTerm;
  InputResult r;
  // With rounding on, the later stages also work from the single-precision sample. With it off,
  // only the stored peaks and xOut are narrowed.
  if (c.roundFloat) {
    float xf = static_cast<float>(sum);
    r.x = xf;
    r.xOut = xf;
    float ax = std::fabs(xf);
    std::size_t peakAt = is::kInputPeak + 4 * static_cast<std::size_t>(ch);
    float peak = loadF(st, peakAt);
    // A NaN sample fails the comparison and is stored, and the next sample then replaces it,
    // because a NaN peak fails too.
    storeF(st, peakAt, peak > ax ? peak : ax);
    float all = loadF(st, is::kInputPeakAll);
    storeF(st, is::kInputPeakAll, all > ax ? all : ax);
  } else {
    r.x = sum;
    r.xOut = static_cast<float>(sum);
    double ax = std::fabs(sum);
    std::size_t peakAt = is::kInputPeak + 4 * static_cast<std::size_t>(ch);
    double peak = loadF(st, peakAt);
    storeF(st, peakAt, static_cast<float>(peak > ax ? peak : ax));
    double all = loadF(st, is::kInputPeakAll);
    storeF(st, is::kInputPeakAll, static_cast<float>(all > ax ? all : ax));
  }

  const FirstOrder& f = c.k.inputSection;
  double& s = m[slot::kInputSplit];
  // The offset enters only the filter; r.x, which the detector may use, stays without it.
  double pIn = c.eps(r.x);
  double fb = f.c2 * s;
  double w = pIn - fb;
  double t1 = f.c1 * w;
  double t2 = pIn - t1;
  double t3 = f.c0 * s;
  double t4 = t2 + t3;
  r.u = t4 * 0.5;
  // The old delay value is needed for both fb and t3, so it is replaced last.
  s = w;
  return r;
}

// Picks what the detector listens to: the input sample, the fed-back output, or a mix of u and the
// fed-back output. With blendAmount 0.25, u = 0.8 and f = 0.4 the mix is 0.2 + 0.3 = 0.5.
double detectorSource(Context& c, int ch, double x, double u) {
  if (loadI(c.params, pb::kFeedbackDetect) == 0) return x;
  // outputPath writes this value later in the frame, so what is read here is one frame old, or
  // left from the previous call on the first frame.
  double f = loadF(c.state, is::channel(ch, is::kFeedbackSample));
  if (loadI(c.params, pb::kBlendMode) == 1) {
    double a = u * c.k.blendAmount;
    double rest = 1.0 - c.k.blendAmount;
    double b = rest * f;
    return a + b;
  }
  return f;
}

// Applies the detector gain, then five second-order sections in series, each feeding its output to
// the next. Both delays of a section hold past values of w, not of its input or output.
double detectorCascade(Context& c, int ch, double r) {
  double* m = c.mem + kSlotsPerChannel * ch;
  double gain = loadF(c.params, pb::kDetectorGain);
  double scaled = r * gain;
  double t = c.eps(scaled);
  for (int k = 1; k <= 5; ++k) {
    const SecondOrder& s = c.k.detector[k - 1];
    double& w1 = m[slot::detectorW1(k)];
    double& w2 = m[slot::detectorW1(k) + 1];
    double fa = s.a2 * w2;
    double wa = t - fa;
    double fb = s.a1 * w1;
    double w = wa - fb;
    double y;
    // The first four sections sum b2, b1, b0 with an offset on the b2 term; the fifth sums b0, b1,
    // b2 without one. Merging the branches would change the rounding.
    if (k < 5) {
      double o2 = s.b2 * w2;
      double o2e = c.eps(o2);
      double o1 = s.b1 * w1;
      double acc = o2e + o1;
      double o0 = s.b0 * w;
      y = acc + o0;
    } else {
      double o0 = s.b0 * w;
      double o1 = s.b1 * w1;
      double acc = o0 + o1;
      double o2 = s.b2 * w2;
      y = acc + o2;
    }
    // w2 must take the old w1 before w1 is overwritten.
    w2 = w1;
    w1 = w;
    t = y;
  }
  return t;
}

// One band compressor; `sumBand` selects which band the gain acts on.
double bandCompressor(Context& c, int ch, const BandComp& bc, bool sumBand, double t,
                      int splitSlot, std::size_t envelopeField) {
  // The caller passes the slot and the envelope field, which keeps the memories of the two bands
  // apart.
  double& K = c.mem[kSlotsPerChannel * ch + splitSlot];
  double p = c.eps(t);
  double fb = bc.split.c2 * K;
  double W = p - fb;
  double ya = bc.split.c1 * W;
  double yb = bc.split.c0 * K;
  double y = ya - yb;
  K = W;
  // delta and S add up to p, so a gain of 1 gives the input back apart from rounding.
  double dDiff = p - y;
  double delta = dDiff * 0.5;
  double dSum = p + y;
  double S = dSum * 0.5;
  double band = sumBand ? S : delta;
  double mag = std::fabs(band);

  std::size_t envAt = is::channel(ch, envelopeField);
  double e = loadF(c.state, envAt);
  // A rising magnitude uses attack, otherwise release. With k = 0.9, e = 0.1 and mag = 0.5 the new
  // envelope is 0.05 + 0.09 = 0.14.
  double k = (mag > e) ? bc.attack : bc.release;
  double oneMinusK = 1.0 - k;
  double ea = oneMinusK * mag;
  double eb = k * e;
  double eNew = ea + eb;
  // Only the stored copy is narrowed to float; this frame's logarithm uses the double.
  storeF(c.state, envAt, static_cast<float>(eNew));

  // An envelope of zero gives minus infinity, which falls under a finite threshold and so leaves
  // the gain at 1.
  double lg = Log10(eNew);
  double E = lg * 20.0;
  double G;
  if (bc.threshold >= E) {
    G = 0.0;
  } else {
    // With threshold -20, E = -10 and slope 0.5, over is 10 and G is -5 dB, which makes gamma
    // 10^-0.25, about 0.56.
    double over = E - bc.threshold;
    double negSlope = 0.0 - bc.slope;
    G = over * negSlope;
  }
  double expo = G * 0.05;
  double gamma = Pow(10.0, expo);
  if (sumBand) {
    double scaled = S * gamma;
    return scaled + delta;
  }
  double scaled = delta * gamma;
  return S + scaled;
}

// Band A runs first and band B works on its result. A disabled band keeps its delay and envelope
// frozen and resumes from them when enabled again.
double detectorChainTail(Context& c, int ch, double cascadeOut) {
  double t = cascadeOut;
  if (loadI(c.params, pb::kBandCompA + pb::kBcEnable) != 0) {
    t = bandCompressor(c, ch, c.k.bandA, true, t, slot::kBandCompA, is::kEnvelopeA);
  }
  if (loadI(c.params, pb::kBandCompB + pb::kBcEnable) != 0) {
    t = bandCompressor(c, ch, c.k.bandB, false, t, slot::kBandCompB, is::kEnvelopeB);
  }
  return t;
}

struct CellResult {
  // v multiplies the stage signal, while g, the polynomial of v, weights the difference band in
  // outputPath.
  double v;
  double g;
};

// Moves the gain toward the target T read from the level curve. The gain is the sum of two stored
// parts with separate speeds, heading for T*share and T*(1 - share), so at rest they add up to T.
// Call it once per frame, since each call advances both parts.
CellResult gainCell(Context& c, double L) {
  std::uint8_t* st = c.state;
  double T = levelCurve(L, c.levelPoints, c.levelValues, c.roundFloat);
  double major = loadD(st, is::kCellMajor);
  double minor = loadD(st, is::kCellMinor);
  double sum = major + minor;
  // A gain above its target has to fall and takes timing that depends on the level; otherwise the
  // fixed timing applies.
  Timing tm = (sum > T) ? timingLookup(L, c.params, c.timingTables, c.roundFloat)
                        : fixedTiming(c.params);

  // With kMaj = 0.9, major = 0.6, T = 0.4 and share = 0.75 the new part is 0.54 + 0.1 * 0.3 =
  // 0.57.
  double ma = tm.kMaj * major;
  double mb = 1.0 - tm.kMaj;
  double mc = T * tm.share;
  double md = mb * mc;
  double newMajor = ma + md;
  storeD(st, is::kCellMajor, newMajor);

  double na = tm.kMin * minor;
  double nb = 1.0 - tm.kMin;
  double minorShare = 1.0 - tm.share;
  double nc = T * minorShare;
  double nd = nb * nc;
  double newMinor = na + nd;
  storeD(st, is::kCellMinor, newMinor);

  double v = newMajor + newMinor;
  float vf = static_cast<float>(v);
  // Holds the lowest gain seen, compared in single precision to match the stored value.
  if (vf < loadF(st, is::kCellMin)) storeF(st, is::kCellMin, vf);
  return {v, gainPolynomial(v, c.params)};
}

// Passes z through two shelves in series, each mixing its input with a first-order section's
// output, and then through softClipper. The result is a correction that outputPath subtracts from
// z, not the processed signal.
double saturationStage(Context& c, int ch, double z) {
  double* m = c.mem + kSlotsPerChannel * ch;
  const Snapshot& k = c.k;
  double t = c.eps(z);

  double& m1 = m[slot::kSatShelf1];
  double f1 = k.shelf1.c2 * m1;
  double w1 = t - f1;
  double qa = k.shelf1.c1 * w1;
  double qb = k.shelf1.c0 * m1;
  double q1 = qa - qb;
  m1 = w1;
  double da = k.shelf1Direct * t;
  // Only the first shelf has an offset on its direct term; the second has none.
  double dae = c.eps(da);
  double fa = k.shelf1Filtered * q1;
  double e = dae + fa;

  double& m2 = m[slot::kSatShelf2];
  double f2 = k.shelf2.c2 * m2;
  double w2 = e - f2;
  double ra = k.shelf2.c1 * w2;
  double rb = k.shelf2.c0 * m2;
  double q2 = ra - rb;
  m2 = w2;
  double db = k.shelf2Direct * e;
  double fb = k.shelf2Filtered * q2;
  double f = db + fb;

  return softClipper(f, c.params, c.roundFloat);
}

// Applies the cell's gain to u, filters and recombines the bands, adds the sine h and filtered
// noise, optionally subtracts the saturation term, and records the output peaks.
float outputPath(Context& c, int ch, const InputResult& in, const CellResult& cell, double h,
                 double n) {
  const std::uint8_t* p = c.params;
  std::uint8_t* st = c.state;
  double* m = c.mem + kSlotsPerChannel * ch;
  const Snapshot& k = c.k;

  double y = cell.v * in.u;
  // Stored ahead of the output filters, so the detector hears the bare gain stage on the next
  // frame.
  storeF(st, is::channel(ch, is::kFeedbackSample), static_cast<float>(y));

  // First output section: offset in both the feedback input and the output.
  double o1;
  {
    const SecondOrder& s = k.out1;
    double& w1 = m[slot::kOutput1W1];
    double& w2 = m[slot::kOutput1W2];
    double ye = c.eps(y);
    double fa = s.a2 * w2;
    double wa = ye - fa;
    double fb = s.a1 * w1;
    double w = wa - fb;
    double b2 = s.b2 * w2;
    double b2e = c.eps(b2);
    double b1 = s.b1 * w1;
    double acc = b2e + b1;
    double b0 = s.b0 * w;
    o1 = acc + b0;
    w2 = w1;
    w1 = w;
  }
  // Second output section: a1 before a2, offset only in the output sum.
  double o2;
  {
    const SecondOrder& s = k.out2;
    double& w1 = m[slot::kOutput2W1];
    double& w2 = m[slot::kOutput2W2];
    double fa = s.a1 * w1;
    double wa = o1 - fa;
    double fb = s.a2 * w2;
    double w = wa - fb;
    double b1 = s.b1 * w1;
    double b1e = c.eps(b1);
    double b0 = s.b0 * w;
    double acc = b1e + b0;
    double b2 = s.b2 * w2;
    o2 = acc + b2;
    w2 = w1;
    w1 = w;
  }
  // Band split and recombination.
  double split;
  {
    double& s = m[slot::kOutputSplit];
    double fb = k.outSplit.c2 * s;
    double w = o2 - fb;
    double pa = k.outSplit.c1 * w;
    double pb2 = k.outSplit.c0 * s;
    split = pa - pb2;
    s = w;
  }
  // With g = 1 the split cancels and halved equals o2; with g = 0 it is the mean of o2 and split.
  // For o2 = 1, split = 0.2 and g = 0.5 it is (1.2 + 0.4) / 2 = 0.8.
  double sumBand = o2 + split;
  double diffBand = o2 - split;
  double scaledDiff = cell.g * diffBand;
  double recombined = sumBand + scaledDiff;
  double halved = recombined * 0.5;
  double outGain = loadF(p, pb::kOutputGain);
  double mOut = halved * outGain;

  double z = h + mOut;

  // Noise filter: offset only at its input.
  {
    const SecondOrder& s = k.noise;
    double& w1 = m[slot::kNoiseW1];
    double& w2 = m[slot::kNoiseW2];
    double ne = c.eps(n);
    double fa = s.a1 * w1;
    double wa = ne - fa;
    double fb = s.a2 * w2;
    double w = wa - fb;
    double b0 = s.b0 * w;
    double b1 = s.b1 * w1;
    double acc = b0 + b1;
    double b2 = s.b2 * w2;
    double acc2 = acc + b2;
    double level = loadF(p, pb::kNoiseLevel);
    double q = acc2 * level;
    w2 = w1;
    w1 = w;
    z = z + q;
  }

  if (loadI(p, pb::kSaturationEnable) != 0) {
    double r = saturationStage(c, ch, z);
    z = z - r;
  }

  // Bypass swaps only the final sample, so filters, envelopes and gain keep running and are up to
  // date when it is turned off. The output peaks then measure the bypassed signal.
  float out = (loadI(p, pb::kBypass) != 0) ? in.xOut : static_cast<float>(z);

  float a = std::fabs(out);
  std::size_t peakAt = is::kOutputPeak + 4 * static_cast<std::size_t>(ch);
  // A NaN fails this test and leaves the peak as it was, unlike the input peaks.
  if (a >= loadF(st, peakAt)) storeF(st, peakAt, a);
  if (a >= loadF(st, is::kOutputPeakAll)) storeF(st, is::kOutputPeakAll, a);
  return out;
}

}  // namespace

// Rotates the stored cosine and sine by one step with the angle-sum formulas, then returns a
// linear plus a squared term of the new sine. A state of 0, 0 stays there and gives silence, so it
// has to be initialised to a non-zero pair.
double sineOscillator(std::uint8_t* state, const std::uint8_t* params) {
  double c0 = loadF(state, is::kOscCos);
  double s0 = loadF(state, is::kOscSin);
  double kc = loadF(params, pb::kOscStepCos);
  double ks = loadF(params, pb::kOscStepSin);
  double ca = c0 * kc;
  double cb = s0 * ks;
  double c1 = ca - cb;
  double sa = s0 * kc;
  double sb = c0 * ks;
  double s1 = sa + sb;
  double cc = c1 * c1;
  double ga = 2.0 - cc;
  double ss = s1 * s1;
  // g is 1 when the squared radius is 1, below 1 when it is larger and above 1 when it is smaller,
  // which counters drift from rounding the state to float.
  double g = ga - ss;
  double c2 = c1 * g;
  double s2 = s1 * g;
  storeF(state, is::kOscCos, static_cast<float>(c2));
  storeF(state, is::kOscSin, static_cast<float>(s2));
  double sq = loadF(params, pb::kOscSquareGain);
  double lin = loadF(params, pb::kOscLinearGain);
  double ha = sq * s2;
  double hb = ha + lin;
  return hb * s2;
}

// Advances a linear congruential generator twice and returns a quarter of the sum and of the
// difference of the two draws. The seed moves two steps per frame in mono as well, so the sequence
// does not depend on the channel count.
void noiseGenerator(std::uint8_t* state, double* first, double* second) {
  constexpr std::uint32_t kMul = 10368889u;  // 0x9E3779
  constexpr double kScale = 4.656612873077e-10;
  std::uint32_t seed = static_cast<std::uint32_t>(loadI(state, is::kNoiseSeed));
  // Unsigned arithmetic makes the overflow wrap modulo 2^32. A seed of 0 is fine: u1 becomes 1 and
  // u2 10368890.
  std::uint32_t u1 = seed * kMul + 1u;
  std::uint32_t u2 = u1 * kMul + 1u;
  storeI(state, is::kNoiseSeed, static_cast<std::int32_t>(u2));
  // Reading the bits as signed and scaling gives about -1 to 1, so both results stay within about
  // half of full scale.
  double z1 = static_cast<double>(static_cast<std::int32_t>(u1)) * kScale;
  double z2 = static_cast<double>(static_cast<std::int32_t>(u2)) * kScale;
  double sum = z1 + z2;
  double diff = z1 - z2;
  *first = sum * 0.25;
  *second = diff * 0.25;
}

// The gain on x is the sum of two fractions, one shrinking as x grows positive and the other as it
// grows negative; lin*x is then subtracted. With knee, both gains and lin at 1 and x = 0.5, the
// fractions are 1/2 and 1/1, and the result is 0.75 - 0.5 = 0.25.
double softClipper(double x, const std::uint8_t* params, bool roundToSingle) {
  float kneeF = loadF(params, pb::kClipKnee);
  float negF = loadF(params, pb::kClipNegGain);
  float posF = loadF(params, pb::kClipPosGain);
  double a = kneeF;
  double lin = loadF(params, pb::kClipLinear);
  double ax = std::fabs(x);
  double p = x + ax;
  double q = ax - x;
  // For positive x, q is 0 and qa is just the knee, and likewise pa for negative x, so the knee
  // must be greater than zero.
  double pa = p + a;
  double qa = q + a;
  // Here the divisions and their sum are done in single precision, so this branch is not merely
  // the other one rounded at the end.
  if (roundToSingle) {
    float dPos = static_cast<float>(pa);
    float dNeg = static_cast<float>(qa);
    float negNum = static_cast<float>(static_cast<double>(negF) * a);
    float posNum = static_cast<float>(static_cast<double>(posF) * a);
    float tNeg = negNum / dNeg;
    float tPos = posNum / dPos;
    float k = tPos + tNeg;
    float kx = static_cast<float>(static_cast<double>(k) * x);
    double lx = lin * x;
    return static_cast<float>(static_cast<double>(kx) - lx);
  }
  double negNum = static_cast<double>(negF) * a;
  double posNum = static_cast<double>(posF) * a;
  double tNeg = negNum / qa;
  double tPos = posNum / pa;
  double k = tPos + tNeg;
  double kx = k * x;
  double lx = lin * x;
  return kx - lx;
}

// Evaluates a cubic in the gain after limiting it to the range from the floor to 1. The powers are
// formed separately and added from the lowest up.
double gainPolynomial(double x, const std::uint8_t* params) {
  double v = (x > 1.0) ? 1.0 : x;
  double floor = loadF(params, pb::kGainFloor);
  // The negated test also sends a NaN to the floor, which v < floor would let through.
  if (!(v > floor)) v = floor;
  double c0 = loadF(params, pb::kGainC0);
  double c1 = loadF(params, pb::kGainC1);
  double c2 = loadF(params, pb::kGainC2);
  double c3 = loadF(params, pb::kGainC3);
  double v2 = v * v;
  double v3 = v2 * v;
  double t1 = c1 * v;
  double s1 = t1 + c0;
  double t2 = c2 * v2;
  double s2 = t2 + s1;
  double t3 = c3 * v3;
  return t3 + s2;
}

namespace {
// Rounding takes place in the float subtraction itself; widening first keeps the extra bits. i
// must be at least 1.
double tableDiff(const float* a, int i, bool roundDiffs) {
  if (roundDiffs) return static_cast<double>(a[i] - a[i - 1]);
  return static_cast<double>(a[i]) - static_cast<double>(a[i - 1]);
}
}  // namespace

// Interpolates linearly over 26 points and holds the end values outside them. Between points (0.2,
// 1.0) and (0.4, 0.5), v = 0.3 gives t = 0.5 and a result of 0.75.
double levelCurve(double x, const float* X, const float* Y, bool roundDiffs) {
  // Negative and NaN levels both become 0, so the search below gets an ordered number.
  double v = (x > 0.0) ? x : 0.0;
  if (v <= static_cast<double>(X[0])) return Y[0];
  if (v >= static_cast<double>(X[25])) return Y[25];
  // The search has no index limit of its own; it stops by 25 at the latest because v is below
  // X[25] here.
  int i = 1;
  while (!(static_cast<double>(X[i]) >= v)) ++i;
  double num = v - static_cast<double>(X[i - 1]);
  double t = num / tableDiff(X, i, roundDiffs);
  double dy = tableDiff(Y, i, roundDiffs);
  double step = dy * t;
  return static_cast<double>(Y[i - 1]) + step;
}

// Interpolates two coefficients over 12 points stored in falling order, so num and the table
// difference are both negative. Between 0.8 and 0.6, u = 0.75 gives t = -0.05 / -0.2 = 0.25.
Timing timingLookup(double level, const std::uint8_t* params, const float* tables,
                    bool roundDiffs) {
  const float* X = tables + tbl::kTimingPoints;
  const float* F = tables + tbl::kTimingMajor;
  const float* S = tables + tbl::kTimingMinor;
  double scale = loadF(params, pb::kTimingScale);
  double m = scale * level;
  if (m > 1.0) m = 1.0;
  double last = X[11];
  double u = (last > m) ? last : m;
  // When u equals the last point the strict comparison finds nothing, and this default selects the
  // final pair with t = 1.
  int i = 11;
  for (int j = 1; j <= 11; ++j) {
    if (static_cast<double>(X[j]) < u) {
      i = j;
      break;
    }
  }
  double num = u - static_cast<double>(X[i - 1]);
  double t = num / tableDiff(X, i, roundDiffs);
  double fStep = tableDiff(F, i, roundDiffs) * t;
  double sStep = tableDiff(S, i, roundDiffs) * t;
  return {static_cast<double>(F[i - 1]) + fStep, static_cast<double>(S[i - 1]) + sStep, 0.75};
}

// The share matches the one in timingLookup, so switching between the two timings does not move
// the targets of the two gain parts.
Timing fixedTiming(const std::uint8_t* params) {
  return {loadF(params, pb::kFixedCoefMajor), loadF(params, pb::kFixedCoefMinor), 0.75};
}

// Processes frameCount frames. `store` must hold kSlotsPerChannel doubles per channel and, like
// `state`, must be carried over between calls for the filters to continue smoothly.
void runCall(const ChannelBuffer* in, const ChannelBuffer* out, std::int32_t frameCount,
             std::int32_t channelMode, std::int32_t* framesProcessed, const std::uint8_t* params,
             std::uint8_t* state, double* store, const float* levelCurves,
             const float* timingTables, const ModelOptions& options) {
  // Written before the mode check, so a rejected mode also reports frameCount, though the audio,
  // state and store are left alone.
  if (framesProcessed) *framesProcessed = frameCount;
  if (channelMode != 1 && channelMode != 2) return;
  const int channels = channelMode;

  Context c;
  c.params = params;
  c.state = state;
  c.k = takeSnapshot(params);
  c.eps = Eps{options.addEpsilon};
  c.roundFloat = options.roundFloatIntermediates;
  int set = (loadI(params, pb::kBlendMode) == 1) ? 1 : 0;
  c.levelPoints = levelCurves + tbl::levelPoints(set);
  c.levelValues = levelCurves + tbl::levelValues(set);
  c.timingTables = timingTables;

  double mem[2 * kSlotsPerChannel];
  // In mono the second channel's part of both mem and store is not touched.
  const int slots = kSlotsPerChannel * channels;
  for (int i = 0; i < slots; ++i) mem[i] = store[i];
  c.mem = mem;

  // Cursors as addresses, so that negative strides never form an
  // out-of-range pointer.
  std::uintptr_t inCur[2], outCur[2];
  // Strides count samples and become bytes here; a stride of 2, as for interleaved stereo, gives a
  // step of 8.
  std::intptr_t inStep[2], outStep[2];
  for (int ch = 0; ch < channels; ++ch) {
    inCur[ch] = reinterpret_cast<std::uintptr_t>(in[ch].samples);
    outCur[ch] = reinterpret_cast<std::uintptr_t>(out[ch].samples);
    inStep[ch] = static_cast<std::intptr_t>(in[ch].stride) * 4;
    outStep[ch] = static_cast<std::intptr_t>(out[ch].stride) * 4;
  }

  for (std::int32_t frame = 0; frame < frameCount; ++frame) {
    double h = sineOscillator(state, params);
    double noise[2];
    noiseGenerator(state, &noise[0], &noise[1]);

    InputResult input[2];
    double L = 0.0;
    // The inputs of a frame are read for both channels before either output is written, so
    // processing in place works when the input and output layouts match.
    for (int ch = 0; ch < channels; ++ch) {
      float raw;
      std::memcpy(&raw, reinterpret_cast<const void*>(inCur[ch]), sizeof raw);
      input[ch] = inputStage(c, ch, raw, noise[ch]);
      double r = detectorSource(c, ch, input[ch].x, input[ch].u);
      double d = detectorChainTail(c, ch, detectorCascade(c, ch, r));
      double mag = std::fabs(d);
      // Taking the larger channel gives both the same gain. A NaN magnitude fails the test and is
      // ignored.
      if (mag > L) L = mag;
    }

    CellResult cell = gainCell(c, L);

    for (int ch = 0; ch < channels; ++ch) {
      float sample = outputPath(c, ch, input[ch], cell, h, noise[ch]);
      std::memcpy(reinterpret_cast<void*>(outCur[ch]), &sample, sizeof sample);
      // A negative step converted to unsigned wraps around, so the addition moves the address
      // backwards as intended.
      inCur[ch] += static_cast<std::uintptr_t>(inStep[ch]);
      outCur[ch] += static_cast<std::uintptr_t>(outStep[ch]);
    }
  }

  // With a frame count of zero or less the loop is skipped and this puts back the values just
  // read.
  for (int i = 0; i < slots; ++i) store[i] = mem[i];
}

}  // namespace orvo_ref

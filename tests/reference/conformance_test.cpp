// Runs the deliverables of the process's word size against the reference
// model over a table of scenarios. On Linux they are found in $ORVO_LIB_DIR as
// dsp_<name>.so; on Windows they are loaded by bare file name, dsp_<name>.dll,
// from beside the program.
//
// The SSE2 builds and the ARM one must match the model bit for bit (with and without the
// anti-denormal offset); the x87-based builds round differently and are held
// to a small tolerance instead.
#include "reference_model.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__aarch64__)
#include "tests/fixtures/fp_registers.h"
#else
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cfloat>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvo_ref;

#if defined(__i386__)
// On 32-bit x86 all ten arguments travel on the stack and the caller removes them. Both sides have
// to agree on that, so the pointer type states the convention instead of relying on a compiler
// flag.
#define ORVO_TEST_CONVENTION __attribute__((cdecl))
#else
#define ORVO_TEST_CONVENTION
#endif

// The symbol is looked up by name and cast to this type, so neither compiler nor loader checks the
// signature. A wrong argument order or width here shows up only as bad results or a crash.
typedef void(ORVO_TEST_CONVENTION * OrvoProcFn)(const void* inputBuffers, std::uint32_t reserved1,
                                                   std::int32_t frameCount,
                                                   const void* outputBuffers,
                                                   std::int32_t channelMode,
                                                   std::int32_t* framesProcessed,
                                                   const void* params, void* state,
                                                   const void* resources, std::uint32_t reserved2);

// All six exceptions masked, round to nearest, flush-to-zero and denormals-are-zero off, and the
// status flags clear.
constexpr unsigned kDefaultMxcsr = 0x1F80;

// The mode a process starts in, set before every call of the model and of a
// deliverable.
void DefaultMode() {
#if defined(__aarch64__)
  orvo::test::SetDefaultFloatingPointMode();
#else
  // Writes the whole register, so status flags raised by earlier arithmetic are cleared along with
  // any changed control bits.
  _mm_setcsr(kDefaultMxcsr);
#endif
}

// ---------------------------------------------------------------------------
// Builds

enum class Match { Exact, Tolerance };

// One row per library. The name selects the file, `match` selects bitwise or tolerant comparison,
// `model` is handed to runCall so the model imitates that build, and `guard` decides how strictly
// ExpectHandedBack judges the register after a call.
struct Build {
  // Becomes part of the file name and of the test name, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  Match match;
  ModelOptions model;
  // Which MXCSR bits the call must hand back as they were.
  enum class Guard { WholeRegister, TwoBits, None } guard;
};

// A process loads the libraries of its own word size.
const Build kBuilds[] = {
#if defined(__aarch64__)
    {"aarch64", Match::Exact, {true, true}, Build::Guard::WholeRegister},
#elif defined(__x86_64__)
    {"x86_64", Match::Exact, {true, true}, Build::Guard::WholeRegister},
#else
    {"pentium4", Match::Exact, {true, true}, Build::Guard::WholeRegister},
    {"generic_multicore", Match::Exact, {false, true}, Build::Guard::TwoBits},
    {"athlon4", Match::Tolerance, {true, true}, Build::Guard::WholeRegister},
    {"athlon", Match::Tolerance, {true, false}, Build::Guard::None},
    {"generic", Match::Tolerance, {true, false}, Build::Guard::None},
#endif
};

// Returns the entry point of the named library, or null with the reason in *why; *why is left
// alone on success. The module handle is never closed, so a returned pointer stays valid until the
// process ends.
OrvoProcFn loadLibrary(const std::string& name, std::string* why) {
  static std::map<std::string, OrvoProcFn> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  OrvoProcFn fn = nullptr;
#if defined(_WIN32)
  const std::string path = "dsp_" + name + ".dll";
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle) {
    *why = "cannot load " + path;
  } else {
    // The cast passes through void (*)(), the function type that GCC's cast-function-type warning
    // accepts as a generic intermediate.
    fn = reinterpret_cast<OrvoProcFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle, "OrvoProc")));
    if (!fn) *why = path + " has no OrvoProc";
  }
#else
  const char* dir = std::getenv("ORVO_LIB_DIR");
  if (!dir) {
    *why = "ORVO_LIB_DIR is not set";
  } else {
    std::string path = std::string(dir) + "/dsp_" + name + ".so";
    // RTLD_NOW resolves every undefined function at load time, so a missing dependency is reported
    // here through dlerror and not in the middle of a call. RTLD_LOCAL matters because each
    // library exports the same name, OrvoProc, and several can be loaded in one process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      *why = std::string("cannot load ") + path + ": " + dlerror();
    } else {
      fn = reinterpret_cast<OrvoProcFn>(dlsym(handle, "OrvoProc"));
      if (!fn) *why = path + " has no OrvoProc";
    }
  }
#endif
  // Only a success is cached. A cached null would be returned by the early exit above with *why
  // still empty, and the later tests would fail without a reason.
  if (fn) cache[name] = fn;
  return fn;
}

// ---------------------------------------------------------------------------
// Coefficient design (bilinear transform), written as the host would.

constexpr double kRate = 48000.0;

// Coefficients already divided by a0, for the denominator 1 + a1 z^-1 + a2 z^-2. The signs of a1
// and a2 follow that form, in design as well as in stableBiquad.
struct Biquad {
  double b0, b1, b2, a1, a2;
};
enum class Shape { Lowpass, Highpass, Bandpass, Peaking };

// Returns a second-order section with a0 scaled to 1. `freq` must lie between 0 and 24000 Hz, half
// of kRate, and q must not be zero. `gainDb` affects Peaking alone; the other shapes pass their
// band at gain 1.
Biquad design(Shape shape, double freq, double q, double gainDb = 0.0) {
  // The angle per sample: 12000 Hz gives pi/2, so cw is 0 and alpha is 1 / (2q).
  const double w0 = 2.0 * std::numbers::pi * freq / kRate;
  const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
  // Divided by 40 and not 20 because A is applied twice, once in the numerator and once inverted
  // in the denominator, so the gain at the centre is A squared. For 4 dB, A is about 1.259 and A
  // squared about 1.585, which is 4 dB.
  const double A = std::pow(10.0, gainDb / 40.0);
  double b0, b1, b2, a0, a1, a2;
  switch (shape) {
    case Shape::Lowpass:
      // The numerator sums to 2(1 - cw) and so does the denominator, which makes the gain at 0 Hz
      // exactly 1 before rounding, whatever q is.
      b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
      break;
    case Shape::Highpass:
      b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2, a0 = 1 + alpha, a1 = -2 * cw,
      a2 = 1 - alpha;
      break;
    case Shape::Bandpass:
      // With alpha as the outer coefficients the gain at the centre frequency is 1 for any q; q
      // changes the width alone.
      b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
      break;
    case Shape::Peaking:
    // Sharing the default label means the six locals are assigned on every path.
    default:
      b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw,
      a2 = 1 - alpha / A;
      break;
  }
  // 1 + alpha, or 1 + alpha / A, is above 1 for a positive q and a frequency inside the valid
  // range, so the division cannot be by zero.
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

struct OnePole {
  double c0, c1, c2;
};

// First-order allpass at `freq`: the sum band of a split is then the low
// band and the difference band the high band.
OnePole allpass(double freq) {
  // tan has a pole at half the sample rate, so `freq` must stay below 24000 Hz. Inside the range
  // the coefficient lies strictly between -1 and 1: 12000 Hz gives t = 1 and a = 0, and 15 Hz
  // gives about -0.998.
  const double t = std::tan(std::numbers::pi * freq / kRate);
  const double a = (t - 1.0) / (t + 1.0);
  return {-1.0, a, a};
}

// Deterministic generator, so that every platform builds the same cases.
struct Rng {
  std::uint64_t s;
  // A splitmix64 step: advance the state by a fixed odd constant, then scramble a copy of it.
  // Unsigned 64-bit arithmetic wraps the same way everywhere, whereas the standard library's
  // distributions may differ between implementations. Every call consumes one step, so the number
  // and order of calls determine all later values.
  double uniform(double lo, double hi) {
    s += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift keeps 53 bits, which a double holds exactly, and the factor 2^-53 maps them to at
    // least 0 and below 1 before they are stretched to the interval from lo to hi.
    return lo + (hi - lo) * (static_cast<double>(z >> 11) * 0x1.0p-53);
  }
  Biquad stableBiquad() {
    // The poles sit at radius r and angle th. With r at most 0.9 they stay inside the unit circle,
    // so the memories of a random filter decay instead of growing over the calls.
    const double r = uniform(0.2, 0.9), th = uniform(0.05, 3.0);
    // Shrinks the numerator as the poles approach the circle, where the resonance grows: r = 0.2
    // gives a scale of 1.33, r = 0.9 gives 0.07.
    const double scale = 2.0 * (1.0 - r) * (1.0 - r) + 0.05;
    // Initialisers in braces are evaluated left to right, so the three draws land in the same
    // coefficients with every compiler.
    return {uniform(-1, 1) * scale, uniform(-1, 1) * scale, uniform(-1, 1) * scale,
            -2.0 * r * std::cos(th), r * r};
  }
  OnePole stableOnePole() { return {uniform(-1, 1), uniform(-1, 1), uniform(-0.9, 0.9)}; }
};

// ---------------------------------------------------------------------------
// Scenarios

enum class Coefs { Realistic, Random, OffsetProbe };
// Off clears the band's enable word. Below and Compressing both enable it and differ in the
// threshold, as setBand shows. The OffsetProbe scenarios overwrite whatever was chosen here.
enum class Band { Off, Below, Compressing };
// Alternate is applied by the conformance test before each call: saturation is on in calls 0, 2,
// 4, while bypass is on in calls 1, 3.
enum class Switch { Off, On, Alternate };
// How the samples of a call lie in memory; arrange turns each value into a start index and a
// stride per channel.
enum class Layout { Separate, Interleaved, InPlace, InStrideZero, OutStrideZero, Negative,
                    NegativeInterleaved };

// The table below fills this by position, so a field added or moved here has to be moved in every
// row too.
struct Scenario {
  const char* name;
  // Passed to the library as the channel mode and also used as the channel count of the test's
  // loops, so a row must say 1 or 2; the buffer arrays hold two entries.
  int mode;
  Coefs coefs;
  // Starts both the random coefficient draws and the library's noise seed. Realistic scenarios
  // draw nothing, so there it changes the noise alone.
  std::uint64_t seed;
  int feedbackDetect;
  int blendMode;
  Band bandA, bandB;
  Switch saturation, bypass;
  bool humAndNoise;
  Layout layout;
  // The peak of the input per channel; mono rows leave the second entry at 0 and it is not used.
  float amplitude[2];
  std::vector<int> blocks;  // frames per consecutive call
};

// The instance state carries over from call to call, so the sequence covers a long block, a single
// frame, an empty call in mid-stream, and an odd length. It has to be defined before kScenarios,
// which copies it during static initialisation.
const std::vector<int> kBlocks = {256, 1, 0, 97, 64};

// The EntryPoint tests pick rows by position: index 0, index 6 (which must have compressing bands)
// and the last one (which must have random, nonzero memories). Inserting or reordering rows
// changes what those tests cover.
const Scenario kScenarios[] = {
    // name                          mode coefs          seed fb blend bandA             bandB             saturation      bypass          hum   layout                        amplitude
    {"MonoFeedForward",               1, Coefs::Realistic, 1, 0, 0, Band::Off,         Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoFeedback",                  1, Coefs::Realistic, 2, 1, 0, Band::Off,         Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoBlend",                     1, Coefs::Realistic, 3, 1, 1, Band::Off,         Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoBlendModeTwoIsFeedback",    1, Coefs::Realistic, 4, 1, 2, Band::Off,         Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoBlendModeOneFeedForward",   1, Coefs::Realistic, 5, 0, 1, Band::Off,         Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoBandsBelowThreshold",       1, Coefs::Realistic, 6, 0, 0, Band::Below,       Band::Below,       Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoBandsCompressing",          1, Coefs::Realistic, 7, 0, 0, Band::Compressing, Band::Compressing, Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.8f, 0}, kBlocks},
    {"MonoBandACompressingOnly",      1, Coefs::Realistic, 8, 1, 1, Band::Compressing, Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.8f, 0}, kBlocks},
    {"MonoBandBCompressingOnly",      1, Coefs::Realistic, 9, 0, 0, Band::Off,         Band::Compressing, Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.8f, 0}, kBlocks},
    {"MonoSaturation",                1, Coefs::Realistic, 10, 0, 0, Band::Off,        Band::Off,         Switch::On,     Switch::Off,    true,  Layout::Separate,            {0.9f, 0}, kBlocks},
    {"MonoSaturationSwitched",        1, Coefs::Realistic, 11, 1, 0, Band::Below,      Band::Off,         Switch::Alternate, Switch::Off, true,  Layout::Separate,            {0.9f, 0}, kBlocks},
    {"MonoBypassSwitched",            1, Coefs::Realistic, 12, 0, 0, Band::Compressing, Band::Off,        Switch::On,     Switch::Alternate, true, Layout::Separate,           {0.6f, 0}, kBlocks},
    {"MonoNoHumNoNoise",              1, Coefs::Realistic, 13, 0, 0, Band::Off,        Band::Off,         Switch::Off,    Switch::Off,    false, Layout::Separate,            {0.5f, 0}, kBlocks},
    {"MonoInPlace",                   1, Coefs::Realistic, 14, 1, 1, Band::Compressing, Band::Below,      Switch::On,     Switch::Off,    true,  Layout::InPlace,             {0.7f, 0}, kBlocks},
    {"MonoNegativeStride",            1, Coefs::Realistic, 15, 0, 0, Band::Compressing, Band::Compressing, Switch::On,    Switch::Off,    true,  Layout::Negative,            {0.7f, 0}, kBlocks},
    {"MonoInputStrideZero",           1, Coefs::Realistic, 16, 0, 0, Band::Off,        Band::Compressing, Switch::Off,    Switch::Off,    true,  Layout::InStrideZero,        {0.4f, 0}, kBlocks},
    {"MonoOutputStrideZero",          1, Coefs::Realistic, 17, 1, 0, Band::Off,        Band::Off,         Switch::On,     Switch::Off,    true,  Layout::OutStrideZero,       {0.4f, 0}, kBlocks},
    {"StereoFeedForward",             2, Coefs::Realistic, 18, 0, 0, Band::Off,        Band::Off,         Switch::Off,    Switch::Off,    true,  Layout::Separate,            {0.5f, 0.3f}, kBlocks},
    {"StereoInterleavedFeedback",     2, Coefs::Realistic, 19, 1, 0, Band::Compressing, Band::Compressing, Switch::On,    Switch::Off,    true,  Layout::Interleaved,         {0.6f, 0.5f}, kBlocks},
    {"StereoInPlaceBlend",            2, Coefs::Realistic, 20, 1, 1, Band::Below,      Band::Compressing, Switch::Alternate, Switch::Off, true,  Layout::InPlace,             {0.4f, 0.7f}, kBlocks},
    {"StereoLoudLeftQuietRight",      2, Coefs::Realistic, 21, 0, 2, Band::Compressing, Band::Off,        Switch::On,     Switch::Off,    true,  Layout::Separate,            {0.9f, 0.001f}, kBlocks},
    {"StereoBypassSwitched",          2, Coefs::Realistic, 22, 1, 1, Band::Off,        Band::Below,       Switch::On,     Switch::Alternate, true, Layout::Interleaved,        {0.5f, 0.5f}, kBlocks},
    {"StereoNegativeInterleaved",     2, Coefs::Realistic, 23, 0, 1, Band::Compressing, Band::Compressing, Switch::On,    Switch::Off,    true,  Layout::NegativeInterleaved, {0.6f, 0.4f}, kBlocks},
    {"StereoInputStrideZero",         2, Coefs::Realistic, 24, 1, 0, Band::Below,      Band::Off,         Switch::Off,    Switch::Off,    false, Layout::InStrideZero,        {0.3f, 0.6f}, kBlocks},
    {"StereoOutputStrideZero",        2, Coefs::Realistic, 25, 0, 0, Band::Off,        Band::Compressing, Switch::On,     Switch::Off,    true,  Layout::OutStrideZero,       {0.6f, 0.2f}, kBlocks},
    {"MonoRandomFeedForward",         1, Coefs::Random,    101, 0, 0, Band::Compressing, Band::Compressing, Switch::On,   Switch::Off,    true,  Layout::Separate,            {0.6f, 0}, kBlocks},
    {"MonoRandomBlend",               1, Coefs::Random,    102, 1, 1, Band::Compressing, Band::Below,     Switch::On,     Switch::Off,    true,  Layout::Interleaved,         {0.6f, 0}, kBlocks},
    {"MonoRandomFeedback",            1, Coefs::Random,    103, 1, 0, Band::Below,      Band::Compressing, Switch::Alternate, Switch::Alternate, true, Layout::Separate,       {0.6f, 0}, kBlocks},
    {"StereoRandomFeedForward",       2, Coefs::Random,    104, 0, 1, Band::Compressing, Band::Compressing, Switch::On,   Switch::Off,    true,  Layout::Separate,            {0.6f, 0.4f}, kBlocks},
    {"StereoRandomBlend",             2, Coefs::Random,    105, 1, 1, Band::Compressing, Band::Compressing, Switch::On,   Switch::Off,    true,  Layout::InPlace,             {0.5f, 0.8f}, kBlocks},
    {"MonoOffsetProbe",               1, Coefs::OffsetProbe, 31, 1, 0, Band::Compressing, Band::Compressing, Switch::On, Switch::Off,    false, Layout::Separate,            {0.5f, 0}, {1, 255, 0, 97, 64}},
    {"StereoOffsetProbe",             2, Coefs::OffsetProbe, 32, 0, 1, Band::Compressing, Band::Compressing, Switch::On, Switch::Off,    false, Layout::Interleaved,         {0.5f, 0.5f}, kBlocks},
    {"StereoRandomFeedback",          2, Coefs::Random,    106, 1, 2, Band::Off,        Band::Compressing, Switch::On,    Switch::Alternate, true, Layout::NegativeInterleaved, {0.7f, 0.7f}, kBlocks},
};

// ---------------------------------------------------------------------------
// Host blocks

using Params = std::array<std::uint8_t, kParamBlockBytes>;

// The words the library never reads carry a NaN pattern: reading one by
// mistake then shows up in the results.
constexpr std::uint32_t kUnreadPattern = 0x7FC0DEAD;

// `at` is a byte offset. The value is rounded to single here, once, so the model and the library
// start from identical bits. The copy goes through memcpy because the block is a plain byte array.
void putF(Params& p, std::size_t at, double v) {
  float f = static_cast<float>(v);
  std::memcpy(p.data() + at, &f, 4);
}
void putI(Params& p, std::size_t at, std::int32_t v) { std::memcpy(p.data() + at, &v, 4); }

// `at` is the start of the section; the pb offsets are relative to it. The values keep the signs
// of Biquad.
void putSecondOrder(Params& p, std::size_t at, const Biquad& b) {
  putF(p, at + pb::kB0, b.b0);
  putF(p, at + pb::kB1, b.b1);
  putF(p, at + pb::kB2, b.b2);
  putF(p, at + pb::kA1, b.a1);
  putF(p, at + pb::kA2, b.a2);
}
void putFirstOrder(Params& p, std::size_t at, const OnePole& s) {
  putF(p, at + pb::kC0, s.c0);
  putF(p, at + pb::kC1, s.c1);
  putF(p, at + pb::kC2, s.c2);
}

// Must run after every other write to the block, since it overwrites words by fixed byte offset.
// If the library starts to read one of these words, its offset has to be removed here or the NaN
// will reach the results.
void markUnread(Params& p) {
  std::vector<std::size_t> unread = {0, 48, 264, 268, 436, 444};
  // The five detector sections lie 24 bytes apart. That is six words, of which putSecondOrder
  // fills five; the one at +12 is the gap.
  for (int k = 0; k < 5; ++k) unread.push_back(pb::kDetectorSections + 24 * k + 12);
  for (std::size_t s : {pb::kOutputSection1, pb::kOutputSection2, pb::kNoiseSection}) {
    unread.push_back(s + 12);
  }
  for (std::size_t b : {pb::kBandCompA, pb::kBandCompB}) {
    unread.push_back(b + 20);
    unread.push_back(b + 32);
  }
  for (std::size_t at : unread) std::memcpy(p.data() + at, &kUnreadPattern, 4);
}

// Everything a call reads or writes besides the audio. Each test builds it afresh, and the
// conformance test builds it twice so that the model and the library each change their own copy.
struct HostBlocks {
  Params params{};
  std::vector<std::uint8_t> state;  // instance state plus a trailing guard
  std::vector<double> store;        // 44 slots plus a trailing guard
  std::vector<float> levels;
  std::vector<float> timing;
};

// In bytes, and a multiple of 4 because compareState walks the state in 4-byte words.
constexpr std::size_t kStateGuard = 16;
// In doubles; these follow the slots of both channels and keep their fill value unless something
// writes past the end.
constexpr std::size_t kStoreGuard = 4;

void setBand(Params& p, std::size_t at, Band band, const OnePole& split, double attack,
             double release, double slope) {
  putFirstOrder(p, at + pb::kBcSplit, split);
  putF(p, at + pb::kBcAttack, attack);
  putF(p, at + pb::kBcRelease, release);
  putF(p, at + pb::kBcSlope, slope);
  // In decibels, 30 corresponds to an amplitude of about 31.6, far above an input that stays below
  // 1, while -26 is about 0.05, which the scenarios with amplitudes of 0.3 and more exceed.
  putF(p, at + pb::kBcThreshold, band == Band::Below ? 30.0 : -26.0);
  putI(p, at + pb::kBcEnable, band == Band::Off ? 0 : 1);
}

// The first noise value of this seed times 1e-8 is exactly a single, so an
// input sample can cancel the input noise and leave the input section with
// the offset alone for one frame (the probe's first call is one frame long).
constexpr std::int32_t kCancellingSeed = 1158982759;

// With ordinary signals the anti-denormal offset vanishes in rounding. Here
// the stage signal is exactly 0 and the detector gain is 0, so only the
// offsets travel through the detector, the band compressors, the cell, the
// output sections and the saturation stage, and reach the output and the
// memories at their own scale.
void makeOffsetProbe(const Scenario& sc, HostBlocks& s) {
  Params& p = s.params;
  // Whatever is not set below is meant to be zero, including both oscillator gains, the noise
  // level and the bypass word. This discards everything makeHostBlocks wrote to the block.
  p.fill(0);
  putF(p, pb::kOscStepCos, 0.99);
  // Cosine and sine of one angle, so the rotation step has length 1 up to rounding and the
  // oscillator keeps its amplitude.
  putF(p, pb::kOscStepSin, std::sqrt(1 - 0.99 * 0.99));
  putFirstOrder(p, pb::kInputSection, {0.0, 1.0, 0.0});  // y = w = p, so u = 0
  putI(p, pb::kBlendMode, sc.blendMode);
  putF(p, pb::kBlendAmount, 0.5);
  putI(p, pb::kFeedbackDetect, sc.feedbackDetect);
  putF(p, pb::kDetectorGain, 0.0);
  for (int k = 0; k < 5; ++k) {
    // The first coefficient falls from 1.0 to 0.6 over the five sections, so skipping a section or
    // taking one twice changes the result.
    putSecondOrder(p, pb::kDetectorSections + 24 * k, {1.0 - 0.1 * k, 0.25, 0.125, -0.5, 0.25});
  }
  // Thresholds far below 0 dB, so that an envelope near 1e-30 compresses.
  putFirstOrder(p, pb::kBandCompA + pb::kBcSplit, {0.0, 0.0, 0.0});
  putF(p, pb::kBandCompA + pb::kBcAttack, 0.5);
  putF(p, pb::kBandCompA + pb::kBcRelease, 0.25);
  putF(p, pb::kBandCompA + pb::kBcSlope, 1.0);
  // An envelope of 1e-30 is -600 dB, which is 100 dB above this threshold and 50 dB above the -650
  // of the other band.
  putF(p, pb::kBandCompA + pb::kBcThreshold, -700.0);
  putI(p, pb::kBandCompA + pb::kBcEnable, 1);
  putFirstOrder(p, pb::kBandCompB + pb::kBcSplit, {-0.5, 0.5, 0.5});
  putF(p, pb::kBandCompB + pb::kBcAttack, 0.5);
  putF(p, pb::kBandCompB + pb::kBcRelease, 0.9);
  putF(p, pb::kBandCompB + pb::kBcSlope, 0.5);
  putF(p, pb::kBandCompB + pb::kBcThreshold, -650.0);
  putI(p, pb::kBandCompB + pb::kBcEnable, 1);
  putF(p, pb::kTimingScale, 2.0);
  putF(p, pb::kFixedCoefMajor, 0.5);
  putF(p, pb::kFixedCoefMinor, 0.7);
  putF(p, pb::kGainFloor, 0.1);
  putF(p, pb::kGainC0, 0.5);
  putF(p, pb::kGainC1, 0.5);
  putSecondOrder(p, pb::kOutputSection1, {1.0, 0.5, 0.0, -0.5, 0.0});
  putSecondOrder(p, pb::kOutputSection2, {1.0, 0.0, 0.25, 0.0, 0.25});
  putFirstOrder(p, pb::kOutputSplit, allpass(2000));
  putF(p, pb::kOutputGain, 1.0);
  putSecondOrder(p, pb::kNoiseSection, design(Shape::Bandpass, 1000, 0.7));
  putFirstOrder(p, pb::kSatShelf1, allpass(3000));
  putF(p, pb::kSatShelf1Direct, 1.0);
  putFirstOrder(p, pb::kSatShelf2, allpass(500));
  putF(p, pb::kSatShelf2Direct, 1.0);
  putF(p, pb::kSatShelf2Filtered, 0.5);
  putF(p, pb::kClipKnee, 1.0);
  putF(p, pb::kClipNegGain, 0.25);
  putF(p, pb::kClipPosGain, 0.25);
  putF(p, pb::kClipLinear, 0.1);
  putI(p, pb::kSaturationEnable, 1);
  markUnread(p);

  // The level curve resolves levels of a few times the offset.
  for (int set = 0; set < 2; ++set) {
    // The breakpoints have to keep rising: 0, 32e-30, then 2, 3 and so on up to 25. Levels near
    // 1e-30 therefore fall in the first segment, where the value climbs from 0.2 or 0.3 to 1 and
    // still depends on the level.
    float* X = s.levels.data() + tbl::levelPoints(set);
    float* Y = s.levels.data() + tbl::levelValues(set);
    X[0] = 0.0f;
    Y[0] = set ? 0.3f : 0.2f;
    X[1] = 32e-30f;
    for (int i = 1; i < 26; ++i) Y[i] = 1.0f;
    for (int i = 2; i < 26; ++i) X[i] = static_cast<float>(i);
  }
  // Stops after the slots of both channels, so the guard values behind them stay in place.
  std::fill(s.store.begin(), s.store.begin() + 2 * kSlotsPerChannel, 0.0);
  std::memcpy(s.state.data() + is::kNoiseSeed, &kCancellingSeed, 4);
}

// The first input sample that cancels channel 0's input noise exactly.
float cancellingSample(const HostBlocks& s) {
  // Generating a value changes the state it is given. Working on a copy leaves the seed where it
  // was, so the real call produces the very value this sample cancels.
  std::vector<std::uint8_t> copy = s.state;
  double n = 0, unused = 0;
  noiseGenerator(copy.data(), &n, &unused);
  return static_cast<float>(-(n * 1e-8));
}

// Builds all blocks for a scenario from its fields alone, so two calls in one program give equal
// contents, which the conformance test depends on. In Random scenarios every value comes from one
// generator, so adding or removing a draw changes all values drawn after it.
HostBlocks makeHostBlocks(const Scenario& sc) {
  HostBlocks s;
  Params& p = s.params;
  Rng rng{sc.seed * 7919};
  // OffsetProbe takes the realistic path here, and makeOffsetProbe then replaces most of it at the
  // end.
  const bool rnd = sc.coefs == Coefs::Random;

  const double hz = rnd ? rng.uniform(40, 400) : 60.0;
  // The oscillator turns by this angle per sample: 60 Hz at 48000 Hz gives about 0.00785 rad, or
  // 800 samples per turn.
  const double w = 2.0 * std::numbers::pi * hz / kRate;
  putF(p, pb::kOscStepCos, std::cos(w));
  putF(p, pb::kOscStepSin, std::sin(w));
  putF(p, pb::kOscSquareGain, sc.humAndNoise ? 2e-4 : 0.0);
  putF(p, pb::kOscLinearGain, sc.humAndNoise ? 1e-3 : 0.0);

  putFirstOrder(p, pb::kInputSection, rnd ? rng.stableOnePole() : allpass(15.0));
  putI(p, pb::kBlendMode, sc.blendMode);
  putF(p, pb::kBlendAmount, rnd ? rng.uniform(0, 1) : 0.35);
  putI(p, pb::kFeedbackDetect, sc.feedbackDetect);
  putF(p, pb::kDetectorGain, rnd ? rng.uniform(0.5, 3) : 2.0);

  // Computed for Random scenarios as well but not used there; it takes nothing from the generator.
  const Biquad detector[5] = {design(Shape::Highpass, 60, 0.707),
                              design(Shape::Peaking, 3000, 0.9, 4.0),
                              design(Shape::Lowpass, 9000, 0.707),
                              design(Shape::Peaking, 200, 1.2, -3.0),
                              design(Shape::Lowpass, 14000, 0.6)};
  for (int k = 0; k < 5; ++k) {
    putSecondOrder(p, pb::kDetectorSections + 24 * k, rnd ? rng.stableBiquad() : detector[k]);
  }
  if (rnd) {
    setBand(p, pb::kBandCompA, sc.bandA, rng.stableOnePole(), rng.uniform(0, 0.99),
            rng.uniform(0.9, 0.9999), rng.uniform(0.1, 1));
    setBand(p, pb::kBandCompB, sc.bandB, rng.stableOnePole(), rng.uniform(0, 0.99),
            rng.uniform(0.9, 0.9999), rng.uniform(0.1, 1));
  } else {
    setBand(p, pb::kBandCompA, sc.bandA, allpass(250), 0.99, 0.9995, 0.6);
    setBand(p, pb::kBandCompB, sc.bandB, allpass(2500), 0.98, 0.999, 0.4);
  }

  putF(p, pb::kTimingScale, rnd ? rng.uniform(0.5, 3) : 1.5);
  putF(p, pb::kFixedCoefMajor, rnd ? rng.uniform(0.9, 0.9999) : 0.9995);
  putF(p, pb::kFixedCoefMinor, rnd ? rng.uniform(0.9, 0.9999) : 0.99995);
  putF(p, pb::kGainFloor, rnd ? rng.uniform(0, 0.3) : 0.1);
  putF(p, pb::kGainC0, rnd ? rng.uniform(-1, 1) : 0.2);
  putF(p, pb::kGainC1, rnd ? rng.uniform(-1, 1) : 0.5);
  putF(p, pb::kGainC2, rnd ? rng.uniform(-1, 1) : 0.2);
  putF(p, pb::kGainC3, rnd ? rng.uniform(-1, 1) : 0.1);

  putSecondOrder(p, pb::kOutputSection1,
                 rnd ? rng.stableBiquad() : design(Shape::Peaking, 100, 0.8, 2.0));
  putSecondOrder(p, pb::kOutputSection2,
                 rnd ? rng.stableBiquad() : design(Shape::Lowpass, 18000, 0.707));
  putFirstOrder(p, pb::kOutputSplit, rnd ? rng.stableOnePole() : allpass(2000));
  putF(p, pb::kOutputGain, rnd ? rng.uniform(0.2, 2) : 1.2);
  putSecondOrder(p, pb::kNoiseSection,
                 rnd ? rng.stableBiquad() : design(Shape::Bandpass, 1000, 0.7));
  // The draw happens only if the flag is set, so clearing humAndNoise in a Random row also shifts
  // every value drawn below.
  putF(p, pb::kNoiseLevel, sc.humAndNoise ? (rnd ? rng.uniform(1e-4, 1e-2) : 3e-4) : 0.0);

  putFirstOrder(p, pb::kSatShelf1, rnd ? rng.stableOnePole() : allpass(3000));
  putF(p, pb::kSatShelf1Filtered, rnd ? rng.uniform(-1, 1) : 0.5);
  putF(p, pb::kSatShelf1Direct, rnd ? rng.uniform(-1, 1) : 0.5);
  putFirstOrder(p, pb::kSatShelf2, rnd ? rng.stableOnePole() : allpass(500));
  putF(p, pb::kSatShelf2Filtered, rnd ? rng.uniform(-1, 1) : -0.3);
  putF(p, pb::kSatShelf2Direct, rnd ? rng.uniform(-1, 1) : 0.7);
  putF(p, pb::kClipKnee, rnd ? rng.uniform(0.2, 2) : 0.5);
  putF(p, pb::kClipNegGain, rnd ? rng.uniform(0, 0.5) : 0.1);
  putF(p, pb::kClipPosGain, rnd ? rng.uniform(0, 0.5) : 0.15);
  putF(p, pb::kClipLinear, rnd ? rng.uniform(0, 0.5) : 0.25);
  putI(p, pb::kBypass, sc.bypass == Switch::On ? 1 : 0);
  // Alternate starts enabled, which agrees with call 0 of the conformance test; the test rewrites
  // this word before each call.
  putI(p, pb::kSaturationEnable, sc.saturation == Switch::Off ? 0 : 1);
  markUnread(p);

  // Level curve: rising breakpoints, a falling target (more level, less gain).
  s.levels.assign(kLevelCurveFloats, 0.0f);
  // The running breakpoint of the random curve, shared by both sets; the second set lies 0.01
  // higher.
  double x = 0.0;
  for (int i = 0; i < 26; ++i) {
    for (int set = 0; set < 2; ++set) {
      // Squaring crowds the realistic breakpoints toward zero: i = 5 gives 0.08 and i = 25 gives
      // 2. The values then fall from 1 to 1/7 in set 0 and to 1/13 in set 1.
      double point = rnd ? x : 2.0 * (i / 25.0) * (i / 25.0);
      double value = rnd ? rng.uniform(0.05, 1.2) : 1.0 / (1.0 + (set ? 6.0 : 3.0) * point);
      s.levels[tbl::levelPoints(set) + i] = static_cast<float>(point + (rnd ? set * 0.01 : 0));
      s.levels[tbl::levelValues(set) + i] = static_cast<float>(value);
    }
    x += rnd ? rng.uniform(0, 0.15) : 0.0;
  }
  // Timing: descending breakpoints from at least 1 to a strictly smaller last.
  s.timing.assign(kTimingTableFloats, 0.0f);
  // The realistic points run from 1 down to about 0 in eleven equal steps. The random ones start
  // between 1 and 1.5 and drop by at least 0.02 each time, so the order stays strictly descending.
  double point = rnd ? 1.0 + rng.uniform(0, 0.5) : 1.0;
  for (int i = 0; i < 12; ++i) {
    s.timing[tbl::kTimingPoints + i] = static_cast<float>(point);
    point -= rnd ? rng.uniform(0.02, 0.2) : 1.0 / 11.0;
    s.timing[12 + i] = -1.0f;  // not read
    s.timing[tbl::kTimingMajor + i] =
        static_cast<float>(rnd ? rng.uniform(0.5, 0.9999) : 0.95 + 0.049 * i / 11.0);
    s.timing[tbl::kTimingMinor + i] =
        static_cast<float>(rnd ? rng.uniform(0.5, 0.9999) : 0.99 + 0.0099 * i / 11.0);
  }

  // Bytes that no line below sets keep 0xA5 in both copies. compareState looks at all of them, so
  // a write by the library to an unused field or to the guard is seen.
  s.state.assign(kInstanceStateBytes + kStateGuard, 0xA5);
  auto setF = [&](std::size_t at, float v) { std::memcpy(s.state.data() + at, &v, 4); };
  auto setD = [&](std::size_t at, double v) { std::memcpy(s.state.data() + at, &v, 8); };
  // The product is formed in 64 bits and cut to its low 32, which spreads small seeds over the
  // whole range: seed 1 becomes -1640531535.
  std::int32_t seed = static_cast<std::int32_t>(sc.seed * 2654435761u);
  std::memcpy(s.state.data() + is::kNoiseSeed, &seed, 4);
  setF(is::kOscCos, 1.0f);
  setF(is::kOscSin, 0.0f);
  for (int ch = 0; ch < 2; ++ch) {
    setF(is::channel(ch, is::kFeedbackSample), rnd ? static_cast<float>(rng.uniform(-0.3, 0.3)) : 0.0f);
    setF(is::channel(ch, is::kEnvelopeA), rnd ? static_cast<float>(rng.uniform(0.01, 0.3)) : 0.0f);
    setF(is::channel(ch, is::kEnvelopeB), rnd ? static_cast<float>(rng.uniform(0.01, 0.3)) : 0.0f);
    setF(is::kInputPeak + 4 * ch, 0.0f);
    setF(is::kOutputPeak + 4 * ch, 0.0f);
  }
  // The two cells start at different values, so an implementation that swaps them cannot match.
  setD(is::kCellMajor, 0.75);
  setD(is::kCellMinor, 0.25);
  setF(is::kInputPeakAll, 0.0f);
  setF(is::kOutputPeakAll, 0.0f);
  setF(is::kCellMin, 2.0f);

  // Fills everything with the guard value first; the next line then overwrites the slots and
  // leaves the last kStoreGuard entries as they are.
  s.store.assign(2 * kSlotsPerChannel + kStoreGuard, -123.25);
  for (int k = 0; k < 2 * kSlotsPerChannel; ++k) s.store[k] = rnd ? rng.uniform(-0.05, 0.05) : 0.0;
  // Has to come last, because it replaces parameters, level curves, slots and the noise seed that
  // were set above.
  if (sc.coefs == Coefs::OffsetProbe) makeOffsetProbe(sc, s);
  return s;
}

// The input of one channel at absolute frame n. Counting n across calls keeps the phase continuous
// at block borders. The envelope lies between 0.25 and 1 and the two tones add up to at most 1, so
// the result never exceeds the scenario's amplitude. Frequency and phase differ per channel, which
// makes swapped channels visible.
double signal(const Scenario& sc, int ch, long n) {
  const double t = n / kRate;
  const double env = 0.25 + 0.75 * std::fabs(std::sin(2 * std::numbers::pi * 2.5 * t + ch));
  const double tone = 0.7 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * ch) * t) +
                      0.3 * std::sin(2 * std::numbers::pi * 3150.0 * t + 0.5 * ch);
  return sc.amplitude[ch] * env * tone;
}

// ---------------------------------------------------------------------------
// Buffers: one arena per side, with guard zones around the input and output
// regions so that stray writes are seen.

constexpr int kGuard = 8;
// This and kUnwritten are exactly representable and far outside the range of the input, so a
// changed cell stands out in a report.
constexpr float kGuardValue = -999.5f;
// Fills the output region before a call. Cells that the model leaves alone, such as the whole
// region for InPlace, must still hold it afterwards.
constexpr float kUnwritten = 777.25f;

// Frame j of a channel is at start + j * stride. The stride counts floats and may be zero or
// negative.
struct Cursor {
  int start;  // index into the arena
  int stride;
};

struct Arrangement {
  int arenaSize;
  int inBase, outBase;
  // Entries are set for the requested channels only; with one channel the second entry is
  // uninitialised.
  Cursor in[2], out[2];
};

// Lays out guard, input region, guard, output region, guard, with room for two channels in each
// region whatever the channel count. For 64 frames the input starts at 8, the output at 144, and
// the arena has 280 floats.
Arrangement arrange(Layout layout, int channels, int frames) {
  // An empty or negative block still gets room for one frame, so the start indices stay inside the
  // arena and the descriptors hold usable pointers.
  const int n = std::max(frames, 1);
  const int region = 2 * n;
  Arrangement a;
  a.inBase = kGuard;
  a.outBase = 2 * kGuard + region;
  a.arenaSize = 3 * kGuard + 2 * region;
  for (int ch = 0; ch < channels; ++ch) {
    switch (layout) {
      case Layout::Separate:
        a.in[ch] = {a.inBase + ch * n, 1};
        a.out[ch] = {a.outBase + ch * n, 1};
        break;
      case Layout::Interleaved:
        a.in[ch] = {a.inBase + ch, 2};
        a.out[ch] = {a.outBase + ch, 2};
        break;
      case Layout::InPlace:
        // Output cursors point into the input region, so each result overwrites the sample it came
        // from and the output region must stay untouched.
        a.in[ch] = a.out[ch] = {a.inBase + ch * n, 1};
        break;
      case Layout::InStrideZero:
        // Every frame reads the same cell. The filling loop writes all frames there too, so the
        // cell holds the last frame's sample.
        a.in[ch] = {a.inBase + ch * n, 0};
        a.out[ch] = {a.outBase + ch * n, 1};
        break;
      case Layout::OutStrideZero:
        a.in[ch] = {a.inBase + ch * n, 1};
        // Every frame writes the same cell, so just the last one can be compared; the rest of the
        // region must keep its fill value.
        a.out[ch] = {a.outBase + ch * n, 0};
        break;
      case Layout::Negative:
        // Starts at the last frame and walks down. With 64 frames, channel 1 of the input starts
        // at 135 and ends at 72.
        a.in[ch] = {a.inBase + ch * n + n - 1, -1};
        a.out[ch] = {a.outBase + ch * n + n - 1, -1};
        break;
      case Layout::NegativeInterleaved:
        // Frame 0 is the topmost pair. With 64 frames, input channel 0 runs from 134 down to 8 and
        // channel 1 from 135 down to 9.
        a.in[ch] = {a.inBase + 2 * (n - 1) + ch, -2};
        a.out[ch] = {a.outBase + 2 * (n - 1) + ch, -2};
        break;
    }
  }
  return a;
}

// The records that hold pointers, laid out by hand: a pointer takes 4 bytes in
// a 32-bit process and 8 in a 64-bit one, at the same offsets, and a buffer
// descriptor is the pointer, the stride and 12 bytes the library does not read.
constexpr std::size_t kPointerBytes = sizeof(void*);
// Gives 20 bytes in a 32-bit process and 24 in a 64-bit one, which is also the distance between
// the two channels' records.
constexpr std::size_t kDescriptorBytes = kPointerBytes + 4 + 12;

// Copies bytes because the records are plain byte arrays, which promise no alignment for a
// pointer.
void putPointer(std::uint8_t* at, const void* ptr) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(ptr);
  std::memcpy(at, &v, kPointerBytes);
}

struct Descriptors {
  std::array<std::uint8_t, 2 * kDescriptorBytes> bytes;
};

// The records point straight into `arena`, which must therefore neither be resized nor destroyed
// before the call is over.
Descriptors describe(std::vector<float>& arena, const Cursor* cursors, int channels) {
  Descriptors d;
  d.bytes.fill(0xCD);  // the 12 trailing bytes of each record are the host's
  for (int ch = 0; ch < channels && ch < 2; ++ch) {
    std::uint8_t* record = d.bytes.data() + kDescriptorBytes * ch;
    putPointer(record, arena.data() + cursors[ch].start);
    std::int32_t stride = cursors[ch].stride;
    std::memcpy(record + kPointerBytes, &stride, 4);
  }
  return d;
}

// Three pointers at fixed offsets in an 80-byte block. The rest is 0xEE, so reading a pointer from
// a wrong offset yields a wild address instead of a quiet null. The block owns nothing; the
// vectors behind the pointers must outlive the call.
std::array<std::uint8_t, 80> resourceBlock(double* store, const float* levels,
                                           const float* timing) {
  std::array<std::uint8_t, 80> r;
  r.fill(0xEE);
  putPointer(r.data() + 0x20, store);
  putPointer(r.data() + 0x30, levels);
  putPointer(r.data() + 0x40, timing);
  return r;
}

// ---------------------------------------------------------------------------
// Comparison

std::string hexF(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  char s[64];
  // Nine significant digits identify a single uniquely; the bits also separate -0 from 0 and one
  // NaN from another.
  std::snprintf(s, sizeof s, "%.9g (0x%08X)", v, b);
  return s;
}
std::string hexD(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  char s[80];
  // The cast fits the argument to %llX, because uint64_t is unsigned long on some platforms.
  std::snprintf(s, sizeof s, "%.17g (0x%016llX)", v, static_cast<unsigned long long>(b));
  return s;
}

// More than labels: compareState grants a tolerance only to fields named here. A float field added
// to the state has to be entered, or the tolerant builds are held to exact bits on it. The offsets
// must agree with the is:: constants.
const char* stateFieldName(std::size_t at) {
  struct Field {
    std::size_t at;
    const char* name;
  };
  static const Field fields[] = {
      {0, "noiseSeed"},        {12, "oscCos"},          {16, "oscSin"},
      {32, "ch0.feedback"},    {36, "ch0.envelopeA"},   {48, "ch0.envelopeB"},
      {60, "ch1.feedback"},    {64, "ch1.envelopeA"},   {76, "ch1.envelopeB"},
      {96, "cellMajor"},       {104, "cellMinor"},      {120, "inputPeak[0]"},
      {124, "inputPeak[1]"},   {128, "inputPeakAll"},   {132, "outputPeak[0]"},
      {136, "outputPeak[1]"},  {140, "outputPeakAll"},  {144, "cellMin"},
  };
  for (const Field& f : fields) {
    if (f.at == at) return f.name;
  }
  return "(not read)";
}

const char* const kSlotNames[kSlotsPerChannel] = {
    "inputSection.s", "outputSplit.s", "det3.w1", "det3.w2", "det4.w1", "det4.w2",
    "det5.w1",        "det5.w2",       "out1.w1", "out1.w2", "out2.w1", "out2.w2",
    "noise.w1",       "noise.w2",      "bandA.K", "bandB.K", "sat1.m",  "sat2.m",
    "det1.w1",        "det1.w2",       "det2.w1", "det2.w2"};

// For example, slot 25 is slot 3 of channel 1 and prints as ch1.det3.w2.
std::string slotName(std::size_t k) {
  if (k >= 2 * kSlotsPerChannel) return "guard";
  return "ch" + std::to_string(k / kSlotsPerChannel) + "." + kSlotNames[k % kSlotsPerChannel];
}

// The relative slack for tolerant builds, applied to a scale the caller supplies.
constexpr double kRel = 1e-9;

// The gap from |v| to the next larger single: 2^-23, about 1.2e-7, for 1.0.
double floatUlp(double v) {
  float f = static_cast<float>(std::fabs(v));
  return std::nextafter(f, INFINITY) - f;
}

// Collects mismatches and reports the first few of them.
struct Report {
  std::ostringstream text;
  int count = 0;
  void add(const std::string& what, const std::string& expected, const std::string& actual) {
    // The text stops after 12 entries but the count goes on, so 15 mismatches print 12 lines and
    // "... 3 more".
    if (++count <= 12) text << "\n  " << what << ": model " << expected << ", library " << actual;
  }
  bool ok() const { return count == 0; }
  std::string str() const {
    return text.str() + (count > 12 ? "\n  ... " + std::to_string(count - 12) + " more" : "");
  }
};

// Identical bits pass first, which lets equal infinities and NaNs through; any other non-finite
// value fails. The rest may differ by one step of the larger value plus a share of `scale`. For
// values just above 0.5 and a scale of 0.9 that is about 6e-8 + 9e-10.
bool nearFloat(float m, float l, double scale) {
  if (std::memcmp(&m, &l, 4) == 0) return true;
  if (!std::isfinite(m) || !std::isfinite(l)) return false;
  double tol = floatUlp(std::max(std::fabs(m), std::fabs(l))) + kRel * scale;
  // Subtracts in double, so the comparison adds no single-precision rounding of its own.
  return std::fabs(double(m) - double(l)) <= tol;
}
// Like nearFloat but without the one-step allowance: the slack is relative to the larger value
// plus `scale`, so the scale sets the floor for values near zero.
bool nearDouble(double m, double l, double scale) {
  if (std::memcmp(&m, &l, 8) == 0) return true;
  if (!std::isfinite(m) || !std::isfinite(l)) return false;
  double tol = kRel * (std::max(std::fabs(m), std::fabs(l)) + scale);
  return std::fabs(m - l) <= tol;
}

void compareArenas(const std::vector<float>& model, const std::vector<float>& lib,
                   const std::vector<float>& before, const Arrangement& a, Match match,
                   Report& r) {
  // The scale is the largest sample the model actually wrote. Guard and fill values are left out,
  // because 999.5 would widen the slack to about 1e-6 for every sample.
  double scale = 0;
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (std::memcmp(&model[i], &before[i], 4) != 0) scale = std::max(scale, double(std::fabs(model[i])));
  }
  for (std::size_t i = 0; i < model.size(); ++i) {
    // Compares bits, so in an exact build -0 and 0 count as different. The loop covers the whole
    // arena, guards included.
    bool same = match == Match::Exact ? std::memcmp(&model[i], &lib[i], 4) == 0
                                      : nearFloat(model[i], lib[i], scale);
    if (!same) {
      const int at = static_cast<int>(i);
      // Indices are relative to the region, so a guard cell in front of the input prints as
      // negative. With 64 frames, arena cell 5 is in arena[-3] and cell 144 is out arena[0].
      std::string where = at >= a.outBase ? "out arena[" : "in arena[";
      where += std::to_string(at - (at >= a.outBase ? a.outBase : a.inBase)) + "]";
      r.add(where, hexF(model[i]), hexF(lib[i]));
    }
  }
}

// Walks the state and its guard in 4-byte words, taking the two cells as 8-byte doubles. Exact
// builds must agree in every byte. Tolerant builds get slack on the named floating-point fields
// alone; the noise seed, unread bytes and the guard must still match exactly.
void compareState(const std::vector<std::uint8_t>& model, const std::vector<std::uint8_t>& lib,
                  Match match, Report& r) {
  for (std::size_t at = 0; at < model.size(); at += 4) {
    const bool isDouble = at == is::kCellMajor || at == is::kCellMinor;
    const std::size_t width = isDouble ? 8 : 4;
    if (std::memcmp(model.data() + at, lib.data() + at, width) != 0) {
      // The range check comes first so that guard bytes are never looked up as fields. The seed is
      // excluded because it is an integer, where a nearby value means nothing.
      bool floatField = at >= kInstanceStateBytes ? false
                        : std::string(stateFieldName(at)) != "(not read)" && at != is::kNoiseSeed;
      bool accept = false;
      if (match == Match::Tolerance && floatField) {
        if (isDouble) {
          double m, l;
          std::memcpy(&m, model.data() + at, 8);
          std::memcpy(&l, lib.data() + at, 8);
          // With this scale the slack does not fall below 1e-15, even for a cell near zero.
          accept = nearDouble(m, l, 1e-6);
        } else {
          float m, l;
          std::memcpy(&m, model.data() + at, 4);
          std::memcpy(&l, lib.data() + at, 4);
          // Scaled by its own value, which leaves little more than one step of single precision.
          accept = nearFloat(m, l, std::fabs(m));
        }
      }
      if (!accept) {
        std::string what = "state+" + std::to_string(at) + " " +
                           (at >= kInstanceStateBytes ? "guard" : stateFieldName(at));
        if (isDouble) {
          double m, l;
          std::memcpy(&m, model.data() + at, 8);
          std::memcpy(&l, lib.data() + at, 8);
          r.add(what, hexD(m), hexD(l));
        } else if (at == is::kNoiseSeed || !floatField) {
          // Words without a floating-point meaning are printed as unsigned integers; an untouched
          // fill word reads 2779096485, which is 0xA5A5A5A5.
          std::uint32_t m, l;
          std::memcpy(&m, model.data() + at, 4);
          std::memcpy(&l, lib.data() + at, 4);
          r.add(what, std::to_string(m), std::to_string(l));
        } else {
          float m, l;
          std::memcpy(&m, model.data() + at, 4);
          std::memcpy(&l, lib.data() + at, 4);
          r.add(what, hexF(m), hexF(l));
        }
      }
    }
    // Skips the upper half of the double. Together with the loop's own step this goes from 96 to
    // 104, so the half is not compared again as a separate word.
    if (isDouble) at += 4;
  }
}

void compareStore(const std::vector<double>& model, const std::vector<double>& lib, Match match,
                  Report& r) {
  // One scale for all slots, taken from the largest, because rounding differences in a filter
  // memory follow the signals passing through it and not the size of that slot. The guard is left
  // out, as its -123.25 would loosen the check.
  double scale = 0;
  for (int k = 0; k < 2 * kSlotsPerChannel; ++k) {
    // An infinite value would make the slack infinite and let any finite slot pass.
    if (std::isfinite(model[k])) scale = std::max(scale, std::fabs(model[k]));
  }
  for (std::size_t k = 0; k < model.size(); ++k) {
    // The index test keeps the guard exact for tolerant builds too.
    bool same = std::memcmp(&model[k], &lib[k], 8) == 0 ||
                (match == Match::Tolerance && k < 2 * kSlotsPerChannel &&
                 nearDouble(model[k], lib[k], scale));
    if (!same) r.add("store[" + std::to_string(k) + "] " + slotName(k), hexD(model[k]), hexD(lib[k]));
  }
}

// ---------------------------------------------------------------------------
// The scenario cases

struct Case {
  // Both pointers refer to the constant tables above, which live as long as the program, so a case
  // can be copied freely.
  const Build* build;
  const Scenario* scenario;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Build& b : kBuilds) {
    for (const Scenario& s : kScenarios) cases.push_back({&b, &s});
  }
  return cases;
}

class Conformance : public ::testing::TestWithParam<Case> {};

// Runs the scenario's calls one after another, each time first through the model and then through
// the library, on separate copies of the same blocks and audio. After each call it compares the
// frame count, the arena, the state and the slots. State carries over on both sides, so an error
// that surfaces late is still caught.
TEST_P(Conformance, MatchesReferenceModel) {
  const Build& build = *GetParam().build;
  const Scenario& sc = *GetParam().scenario;
  std::string why;
  OrvoProcFn proc = loadLibrary(build.name, &why);
  // A library that cannot be loaded fails the test instead of skipping it.
  if (!proc) FAIL() << why;

  HostBlocks model = makeHostBlocks(sc);
  HostBlocks lib = makeHostBlocks(sc);
  const std::vector<float> levelsBefore = lib.levels, timingBefore = lib.timing;

  long frameBase = 0;
  for (std::size_t call = 0; call < sc.blocks.size(); ++call) {
    const int frames = sc.blocks[call];
    if (sc.saturation == Switch::Alternate) {
      // Changed in both copies, so they stay equal. With the usual blocks saturation is on for the
      // calls of 256, 0 and 64 frames and off for those of 1 and 97; bypass below is the reverse.
      putI(model.params, pb::kSaturationEnable, call % 2 == 0);
      putI(lib.params, pb::kSaturationEnable, call % 2 == 0);
    }
    if (sc.bypass == Switch::Alternate) {
      putI(model.params, pb::kBypass, call % 2 == 1);
      putI(lib.params, pb::kBypass, call % 2 == 1);
    }
    const Arrangement a = arrange(sc.layout, sc.mode, frames);

    // Starts with guard values everywhere; the loop below then clears the input region and marks
    // the output region, leaving just the three guard zones.
    std::vector<float> arena(a.arenaSize, kGuardValue);
    for (int i = 0; i < 2 * std::max(frames, 1); ++i) {
      arena[a.inBase + i] = 0.0f;
      arena[a.outBase + i] = kUnwritten;
    }
    for (int ch = 0; ch < sc.mode; ++ch) {
      for (int j = 0; j < frames; ++j) {
        arena[a.in[ch].start + j * a.in[ch].stride] =
            static_cast<float>(signal(sc, ch, frameBase + j));
      }
    }
    // Only the SSE2 builds round n·1e-8 to double, which the cancellation needs.
    if (sc.coefs == Coefs::OffsetProbe && build.match == Match::Exact && frameBase == 0 &&
        frames > 0) {
      // Uses the model's state before the call, whose seed still equals the library's. This
      // applies to channel 0 and the very first frame.
      arena[a.in[0].start] = cancellingSample(model);
    }
    const std::vector<float> arenaBefore = arena;
    // Separate arenas keep a stray or in-place write on one side from reaching the other.
    std::vector<float> modelArena = arena, libArena = arena;

    ChannelBuffer in[2], out[2];
    for (int ch = 0; ch < sc.mode; ++ch) {
      in[ch] = {modelArena.data() + a.in[ch].start, a.in[ch].stride};
      out[ch] = {modelArena.data() + a.out[ch].start, a.out[ch].stride};
    }
    // Both counts start at a value no block length has, so a side that fails to write its count
    // differs from one that does.
    std::int32_t modelReported = -77;
    DefaultMode();
    runCall(in, out, frames, sc.mode, &modelReported, model.params.data(), model.state.data(),
            model.store.data(), model.levels.data(), model.timing.data(), build.model);

    Descriptors inDesc = describe(libArena, a.in, sc.mode);
    Descriptors outDesc = describe(libArena, a.out, sc.mode);
    auto res = resourceBlock(lib.store.data(), lib.levels.data(), lib.timing.data());
    std::int32_t libReported = -77;
    DefaultMode();
    // The two reserved arguments get arbitrary values that the model never sees, so a library that
    // depended on them would drift away from it.
    proc(inDesc.bytes.data(), 0xDEADBEEFu, frames, outDesc.bytes.data(), sc.mode, &libReported,
         lib.params.data(), lib.state.data(), res.data(), 0x0BADF00Du);
    // Restores the mode before comparing, so that a changed rounding or flush setting cannot
    // distort the tolerance arithmetic. Whether the library restores it itself is tested
    // separately below.
    DefaultMode();

    Report r;
    if (modelReported != libReported) {
      r.add("framesProcessed", std::to_string(modelReported), std::to_string(libReported));
    }
    compareArenas(modelArena, libArena, arenaBefore, a, build.match, r);
    compareState(model.state, lib.state, build.match, r);
    compareStore(model.store, lib.store, build.match, r);
    // Stops at the first bad call. The state has diverged by then, and later calls would report
    // mere consequences.
    ASSERT_TRUE(r.ok()) << "call " << call << " (" << frames << " frames), " << r.count
                        << " mismatches:" << r.str();
    frameBase += frames;
  }
  // The test itself flips the switches; the library must write nothing.
  EXPECT_EQ(lib.params, model.params) << "parameter block written";
  // Compared with a copy taken before the first call, so this covers all calls together.
  EXPECT_EQ(lib.levels, levelsBefore) << "level curves written";
  EXPECT_EQ(lib.timing, timingBefore) << "timing tables written";
}

// Gives names such as MonoBlend_x86_64, which stay unique as long as names are unique within each
// table.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.scenario->name) + "_" + info.param.build->name;
}

INSTANTIATE_TEST_SUITE_P(Builds, Conformance, ::testing::ValuesIn(allCases()), caseName);

// ---------------------------------------------------------------------------
// Entry point: calls that process nothing, and the floating-point mode.

class EntryPoint : public ::testing::TestWithParam<const Build*> {
 protected:
  void SetUp() override {
    std::string why;
    proc_ = loadLibrary(GetParam()->name, &why);
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can call proc_
    // without checking it.
    if (!proc_) FAIL() << why;
  }
  OrvoProcFn proc_ = nullptr;
};

TEST_P(EntryPoint, CallsThatProcessNothingOnlyReportTheCount) {
  struct Idle {
    int mode, frames;
  };
  const Scenario& sc = kScenarios[0];
  // Covers modes other than 1 and 2 with a valid length, and valid modes with an empty or negative
  // length.
  for (Idle k : {Idle{0, 16}, Idle{3, 16}, Idle{-1, 16}, Idle{1, 0}, Idle{2, 0}, Idle{1, -3},
                 Idle{2, -1}}) {
    HostBlocks s = makeHostBlocks(kScenarios[std::size(kScenarios) - 1]);  // nonzero store and state
    const HostBlocks before = s;
    // Real two-channel buffers are supplied even for idle calls, so wrong processing shows as a
    // changed arena and not as a crash.
    const Arrangement a = arrange(Layout::Separate, 2, 16);
    std::vector<float> arena(a.arenaSize, kGuardValue);
    for (int i = 0; i < 32; ++i) arena[a.inBase + i] = static_cast<float>(signal(sc, 0, i));
    const std::vector<float> arenaBefore = arena;
    Descriptors in = describe(arena, a.in, 2), out = describe(arena, a.out, 2);
    auto res = resourceBlock(s.store.data(), s.levels.data(), s.timing.data());
    // Differs from every length in the list, so an unwritten count is noticed.
    std::int32_t reported = 12345;
    DefaultMode();
    proc_(in.bytes.data(), 0, k.frames, out.bytes.data(), k.mode, &reported, s.params.data(),
          s.state.data(), res.data(), 0);
    DefaultMode();
    // The count is passed back as given, including negative lengths and unsupported modes.
    EXPECT_EQ(reported, k.frames) << "mode " << k.mode;
    EXPECT_EQ(s.state, before.state) << "mode " << k.mode << " frames " << k.frames;
    // Compares bytes and not values, so a 0 rewritten as -0 would count as a write.
    EXPECT_TRUE(std::memcmp(s.store.data(), before.store.data(), s.store.size() * 8) == 0)
        << "mode " << k.mode << " frames " << k.frames;
    EXPECT_TRUE(std::memcmp(arena.data(), arenaBefore.data(), arena.size() * 4) == 0)
        << "mode " << k.mode << " frames " << k.frames;
  }
}

// The caller's floating-point mode, as a call must hand it back: MXCSR, or on
// ARM FPCR and FPSR.
#if defined(__aarch64__)
using Mode = orvo::test::ArmMode;
Mode ReadMode() { return orvo::test::GetArmMode(); }
void WriteMode(Mode m) { orvo::test::SetArmMode(m); }
// Default; flush-to-zero already on; a flag already raised; default NaN,
// rounding toward zero and every flag.
const Mode kEntryModes[] = {{0, 0},
                            {orvo::test::kFpcrFlushToZero, 0},
                            {0, orvo::test::kFpsrInexact},
                            {uint64_t(1) << 25 | uint64_t(3) << 22, 0x9F}};
// ARM's guard keeps both registers whole.
void ExpectHandedBack(const Build&, Mode initial, Mode after, int mode) {
  EXPECT_TRUE(after == initial) << std::hex << initial.fpcr << " " << initial.fpsr
                                << " came back as " << after.fpcr << " " << after.fpsr
                                << " mode " << mode;
}
#else
using Mode = unsigned;
Mode ReadMode() { return _mm_getcsr(); }
void WriteMode(Mode m) { _mm_setcsr(m); }
// Default; flush-to-zero already on; a status flag already raised.
const Mode kEntryModes[] = {0x1F80u, 0x9F80u, 0x1F81u, 0x1FC0u};
void ExpectHandedBack(const Build& build, Mode initial, Mode after, int mode) {
  // The status flags are the low six bits. Denormals-are-zero is bit 6, set in the entry mode
  // 0x1FC0, and so counts as a control bit here.
  const unsigned control = ~0x3Fu;  // everything but the status flags
  switch (build.guard) {
    case Build::Guard::WholeRegister:
      // Strict equality also means that flags raised by the call's own arithmetic must be gone:
      // entering with 0x1F80 and coming back with 0x1FA0 fails.
      EXPECT_EQ(after, initial) << std::hex << initial << " mode " << mode;
      break;
    case Build::Guard::TwoBits:
    case Build::Guard::None:
      // Control bits as they were; flags already raised stay raised.
      EXPECT_EQ(after & control, initial & control) << std::hex << initial << " mode " << mode;
      // The call may add flags but not clear any. Entering with 0x1F81, a return of 0x1FA1 passes
      // and 0x1FA0 fails.
      EXPECT_EQ(after & initial & 0x3Fu, initial & 0x3Fu) << std::hex << initial;
      break;
  }
}
#endif

TEST_P(EntryPoint, FloatingPointModeIsHandedBack) {
  const Build& build = *GetParam();
  const Scenario& sc = kScenarios[6];  // uses log10 and pow
  for (Mode initial : kEntryModes) {
    // Mode 0 takes the path that processes nothing, which must preserve the mode as well.
    for (int mode : {1, 2, 0}) {
      HostBlocks s = makeHostBlocks(sc);
      const Arrangement a = arrange(Layout::Separate, 2, 64);
      std::vector<float> arena(a.arenaSize, 0.0f);
      for (int i = 0; i < 128; ++i) arena[a.inBase + i] = static_cast<float>(signal(sc, 0, i));
      Descriptors in = describe(arena, a.in, 2), out = describe(arena, a.out, 2);
      auto res = resourceBlock(s.store.data(), s.levels.data(), s.timing.data());
      std::int32_t reported = 0;
      // Set directly before the call, after all preparation, so that the test's own arithmetic
      // neither runs in this mode nor raises flags in it.
      WriteMode(initial);
      proc_(in.bytes.data(), 0, 64, out.bytes.data(), mode, &reported, s.params.data(),
            s.state.data(), res.data(), 0);
      // Read before any other floating-point work; the default is restored next, so the checks and
      // their printing run in the normal mode.
      const Mode after = ReadMode();
      DefaultMode();
      ExpectHandedBack(build, initial, after, mode);
    }
  }
}

// Where flush-to-zero decides differs between the processors: x86 flushes
// a result that is tiny after rounding, ARM one that is tiny before. A cell
// falling by 0.75 toward a target of 0 from (4/3 rounded) x 2^-1022 gives
// 0.75 x that = (1 - 2^-54) x 2^-1022 before rounding, which rounds (to
// even) to 2^-1022, the smallest normal: x86 keeps it, ARM gives 0. The x87
// builds have no flush at all and round to double like x86.
TEST_P(EntryPoint, ATinyCellIsFlushedByTheProcessorsRule) {
  HostBlocks s = makeHostBlocks(kScenarios[0]);
  for (int set = 0; set < 2; ++set) {
    // All values zero in both sets makes the target 0 whatever level is looked up.
    for (int k = 0; k < 26; ++k) s.levels[tbl::levelValues(set) + k] = 0.0f;
  }
  for (int k = 0; k < 12; ++k) {
    // The same factor at every breakpoint, so the result does not depend on where in the table the
    // lookup lands.
    s.timing[tbl::kTimingMajor + k] = 0.75f;
    s.timing[tbl::kTimingMinor + k] = 0.75f;
  }
  const double start = std::ldexp(4.0 / 3.0, -1022);
  // The start must be a normal number, or flushing of the input could decide the outcome instead
  // of the rounding of the product.
  ASSERT_GE(start, DBL_MIN);
  std::memcpy(&s.state[is::kCellMajor], &start, 8);
  std::memcpy(&s.state[is::kCellMinor], &start, 8);
  // One channel and one frame give a single update. A second one would multiply 2^-1022 by 0.75
  // again and leave the normal range under either rule.
  const Arrangement a = arrange(Layout::Separate, 1, 1);
  std::vector<float> arena(a.arenaSize, 0.0f);
  Descriptors in = describe(arena, a.in, 1), out = describe(arena, a.out, 1);
  auto res = resourceBlock(s.store.data(), s.levels.data(), s.timing.data());
  std::int32_t reported = 0;
  DefaultMode();
  proc_(in.bytes.data(), 0, 1, out.bytes.data(), 1, &reported, s.params.data(), s.state.data(),
        res.data(), 0);
  DefaultMode();
  double major, minor;
  std::memcpy(&major, &s.state[is::kCellMajor], 8);
  std::memcpy(&minor, &s.state[is::kCellMinor], 8);
#if defined(__aarch64__)
  const double expected = 0.0;
#else
  const double expected = DBL_MIN;
#endif
  // Exact comparison is intended: the two rules differ by the whole value, DBL_MIN or 0.
  EXPECT_EQ(major, expected) << std::hexfloat << major;
  EXPECT_EQ(minor, expected) << std::hexfloat << minor;
}

// Hands out pointers into kBuilds, which remain valid for the whole run.
std::vector<const Build*> allBuilds() {
  std::vector<const Build*> v;
  for (const Build& b : kBuilds) v.push_back(&b);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Builds, EntryPoint, ::testing::ValuesIn(allBuilds()),
                         [](const ::testing::TestParamInfo<const Build*>& info) {
                           // The build name alone is enough, since each entry-point test runs once
                           // per build.
                           return std::string(info.param->name);
                         });

}  // namespace

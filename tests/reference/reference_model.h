// Independent reference model of one OrvoProc call.
//
// The model works on the host-side byte images of the blocks (parameter
// block, instance state) with its own offset constants, so that a layout
// mistake in the library shows up as a mismatch instead of being shared.
// Arithmetic is plain IEEE: every double value is one double operation and
// every float-typed value one single operation, in the order the library
// defines for each sum.
// Build with -msse2 -mfpmath=sse -ffp-contract=off so the compiler keeps it
// that way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace orvo_ref {

inline constexpr std::size_t kParamBlockBytes = 456;
inline constexpr std::size_t kInstanceStateBytes = 148;
inline constexpr int kSlotsPerChannel = 22;
inline constexpr int kLevelCurveFloats = 104;
inline constexpr int kTimingTableFloats = 48;

// The anti-denormal offset: the single nearest 1e-30, widened.
inline constexpr double kEpsilon = static_cast<double>(1e-30f);
inline constexpr std::uint64_t kEpsilonBits = 0x39B4484C00000000ull;
static_assert(std::bit_cast<std::uint64_t>(kEpsilon) == kEpsilonBits);

// Byte offsets inside the parameter block.
namespace pb {
inline constexpr std::size_t kOscStepCos = 4;
inline constexpr std::size_t kOscStepSin = 8;
inline constexpr std::size_t kOscSquareGain = 12;
inline constexpr std::size_t kOscLinearGain = 16;
inline constexpr std::size_t kInputSection = 20;  // first-order record
inline constexpr std::size_t kBlendMode = 32;     // int32
inline constexpr std::size_t kBlendAmount = 36;
inline constexpr std::size_t kFeedbackDetect = 40;  // int32
inline constexpr std::size_t kDetectorGain = 44;
inline constexpr std::size_t kDetectorSections = 52;  // five second-order records
inline constexpr std::size_t kDetectorSectionStride = 24;
inline constexpr std::size_t kBandCompA = 172;
inline constexpr std::size_t kBandCompB = 212;
inline constexpr std::size_t kTimingScale = 252;
inline constexpr std::size_t kFixedCoefMajor = 256;
inline constexpr std::size_t kFixedCoefMinor = 260;
inline constexpr std::size_t kGainFloor = 272;
inline constexpr std::size_t kGainC0 = 276;
inline constexpr std::size_t kGainC1 = 280;
inline constexpr std::size_t kGainC2 = 284;
inline constexpr std::size_t kGainC3 = 288;
inline constexpr std::size_t kOutputSection1 = 292;
inline constexpr std::size_t kOutputSection2 = 316;
inline constexpr std::size_t kOutputSplit = 340;
inline constexpr std::size_t kOutputGain = 352;
inline constexpr std::size_t kNoiseSection = 356;
inline constexpr std::size_t kNoiseLevel = 380;
inline constexpr std::size_t kSatShelf1 = 384;
inline constexpr std::size_t kSatShelf1Filtered = 396;
inline constexpr std::size_t kSatShelf1Direct = 400;
inline constexpr std::size_t kSatShelf2 = 404;
inline constexpr std::size_t kSatShelf2Filtered = 416;
inline constexpr std::size_t kSatShelf2Direct = 420;
inline constexpr std::size_t kClipKnee = 424;
inline constexpr std::size_t kClipNegGain = 428;
inline constexpr std::size_t kClipPosGain = 432;
inline constexpr std::size_t kClipLinear = 440;
inline constexpr std::size_t kBypass = 448;            // int32
inline constexpr std::size_t kSaturationEnable = 452;  // int32

// Offsets inside a second-order record (the word at +12 is unused).
inline constexpr std::size_t kB2 = 0;
inline constexpr std::size_t kB1 = 4;
inline constexpr std::size_t kB0 = 8;
inline constexpr std::size_t kA2 = 16;
inline constexpr std::size_t kA1 = 20;
// Offsets inside a first-order record.
inline constexpr std::size_t kC0 = 0;
inline constexpr std::size_t kC1 = 4;
inline constexpr std::size_t kC2 = 8;
// Offsets inside a band compressor record.
inline constexpr std::size_t kBcSplit = 0;
inline constexpr std::size_t kBcAttack = 12;
inline constexpr std::size_t kBcRelease = 16;
inline constexpr std::size_t kBcSlope = 24;
inline constexpr std::size_t kBcThreshold = 28;
inline constexpr std::size_t kBcEnable = 36;  // int32
}  // namespace pb

// Byte offsets inside the instance state.
namespace is {
inline constexpr std::size_t kNoiseSeed = 0;  // int32
inline constexpr std::size_t kOscCos = 12;
inline constexpr std::size_t kOscSin = 16;
inline constexpr std::size_t kChannels = 32;
inline constexpr std::size_t kChannelStride = 28;
inline constexpr std::size_t kFeedbackSample = 0;  // inside a channel record
inline constexpr std::size_t kEnvelopeA = 4;
inline constexpr std::size_t kEnvelopeB = 16;
inline constexpr std::size_t kCellMajor = 96;  // double
inline constexpr std::size_t kCellMinor = 104;  // double
inline constexpr std::size_t kInputPeak = 120;  // float[2]
inline constexpr std::size_t kInputPeakAll = 128;
inline constexpr std::size_t kOutputPeak = 132;  // float[2]
inline constexpr std::size_t kOutputPeakAll = 140;
inline constexpr std::size_t kCellMin = 144;

constexpr std::size_t channel(int ch, std::size_t field) {
  return kChannels + kChannelStride * static_cast<std::size_t>(ch) + field;
}
}  // namespace is

// Slot numbers inside one channel's 22 filter memories.
namespace slot {
inline constexpr int kInputSplit = 0;
inline constexpr int kOutputSplit = 1;
inline constexpr int kOutput1W1 = 8;
inline constexpr int kOutput1W2 = 9;
inline constexpr int kOutput2W1 = 10;
inline constexpr int kOutput2W2 = 11;
inline constexpr int kNoiseW1 = 12;
inline constexpr int kNoiseW2 = 13;
inline constexpr int kBandCompA = 14;
inline constexpr int kBandCompB = 15;
inline constexpr int kSatShelf1 = 16;
inline constexpr int kSatShelf2 = 17;
// w1 of detector section k (1..5); w2 is the slot after it.
constexpr int detectorW1(int section) {
  constexpr int w1[5] = {18, 20, 2, 4, 6};
  return w1[section - 1];
}
}  // namespace slot

// Float indices inside the two tables.
namespace tbl {
constexpr int levelPoints(int set) { return 26 * set; }
constexpr int levelValues(int set) { return 52 + 26 * set; }
inline constexpr int kTimingPoints = 0;
inline constexpr int kTimingMajor = 24;
inline constexpr int kTimingMinor = 36;
}  // namespace tbl

struct ModelOptions {
  // The fourteen anti-denormal terms per channel and frame.
  bool addEpsilon = true;
  // The builds that run everything on the x87 unit keep float-typed
  // intermediates (input sample, soft clipper, table differences) unrounded.
  // Clearing this approximates them in double; it is only ever compared
  // against those builds with a tolerance.
  bool roundFloatIntermediates = true;
};

// One channel's buffer cursor as the host describes it.
struct ChannelBuffer {
  float* samples;
  std::int32_t stride;
};

// One whole call. `in` and `out` hold one record per channel (one for mono,
// two for stereo); `store` holds 22 doubles per channel; `levelCurves` holds
// 104 floats and `timingTables` 48.
void runCall(const ChannelBuffer* in, const ChannelBuffer* out, std::int32_t frameCount,
             std::int32_t channelMode, std::int32_t* framesProcessed, const std::uint8_t* params,
             std::uint8_t* state, double* store, const float* levelCurves,
             const float* timingTables, const ModelOptions& options = {});

// The leaf functions, exposed so that their defined values can be checked
// one by one.
double sineOscillator(std::uint8_t* state, const std::uint8_t* params);
void noiseGenerator(std::uint8_t* state, double* first, double* second);
double softClipper(double x, const std::uint8_t* params, bool roundToSingle = true);
double gainPolynomial(double x, const std::uint8_t* params);
double levelCurve(double x, const float* points, const float* values, bool roundDiffs = true);
struct Timing {
  double kMaj;
  double kMin;
  double share;
};
Timing timingLookup(double level, const std::uint8_t* params, const float* timingTables,
                    bool roundDiffs = true);
Timing fixedTiming(const std::uint8_t* params);

}  // namespace orvo_ref

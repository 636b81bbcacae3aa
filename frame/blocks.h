// The records that cross the boundary between a host and OrvoProc.
//
// Every offset and size here is part of the host interface, byte for byte, and
// the same for all five deliverables, so a host may hand one instance's blocks
// to whichever deliverable it loaded. The compiler checks each one below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo {

static_assert(sizeof(void*) == 4, "the boundary records are laid out for 32-bit x86");

// A direct-form-II second-order section, in the order the host stores it.
struct SecondOrderSection {
  float b2;  // weight of the older memory w2
  float b1;  // weight of the newer memory w1
  float b0;  // weight of the new value w
  uint32_t unused12;
  float a2;  // feedback weight of w2, entering with a minus sign
  float a1;  // feedback weight of w1, entering with a minus sign
};

// A first-order section: w = x - c2*s; y = c1*w - c0*s; s <- w.
struct FirstOrderSection {
  float c0;
  float c1;
  float c2;
};

struct BandCompressorParams {
  FirstOrderSection split;
  float attackCoef;
  float releaseCoef;
  uint32_t unused20;
  float slope;
  float thresholdDb;
  uint32_t unused32;
  int32_t enable;
};

struct ParameterBlock {
  uint32_t unused0;
  float oscStepCos;
  float oscStepSin;
  float oscSquareGain;
  float oscLinearGain;
  FirstOrderSection inputSection;
  int32_t blendMode;
  float blendAmount;
  int32_t feedbackDetect;
  float detectorGain;
  uint32_t unused48;
  SecondOrderSection detectorSections[5];
  BandCompressorParams bandCompA;
  BandCompressorParams bandCompB;
  float timingScale;
  float fixedCoefMajor;
  float fixedCoefMinor;
  uint32_t unused264[2];
  float gainFloor;
  float gainC0;
  float gainC1;
  float gainC2;
  float gainC3;
  SecondOrderSection outputSection1;
  SecondOrderSection outputSection2;
  FirstOrderSection outputSplit;
  float outputGain;
  SecondOrderSection noiseSection;
  float noiseLevel;
  FirstOrderSection satShelf1;
  float satShelf1Filtered;
  float satShelf1Direct;
  FirstOrderSection satShelf2;
  float satShelf2Filtered;
  float satShelf2Direct;
  float clipKnee;
  float clipNegGain;
  float clipPosGain;
  uint32_t unused436;
  float clipLinear;
  uint32_t unused444;
  int32_t bypass;
  int32_t saturationEnable;
};

struct ChannelState {
  float feedbackSample;
  float envelopeA;
  uint8_t unused8[8];
  float envelopeB;
  uint8_t unused20[8];
};

// Doubles sit at 4-byte alignment inside the record on both platforms, so the
// record is 148 bytes for a Linux host and a Windows host alike.
#pragma pack(push, 4)
struct InstanceState {
  int32_t noiseSeed;
  uint8_t unused4[8];
  float oscCos;
  float oscSin;
  uint8_t unused20[12];
  ChannelState channels[2];
  uint8_t unused88[8];
  double cellMajor;
  double cellMinor;
  uint8_t unused112[8];
  float inputPeak[2];
  float inputPeakAll;
  float outputPeak[2];
  float outputPeakAll;
  float cellMin;
};
#pragma pack(pop)

struct ResourceBlock {
  uint8_t unused0[32];
  double* filterStore;
  uint8_t unused36[12];
  const float* levelCurves;
  uint8_t unused52[12];
  const float* timingTables;
};

// One record per channel; the stereo routine reads two consecutive records.
struct BufferDescriptor {
  float* samples;
  int32_t stride;  // in samples, may be zero or negative
  uint8_t unused8[12];
};

// Two sets of a 26-point curve from detector level to cell target.
struct LevelCurveTables {
  static constexpr int kPoints = 26;
  float levelPoints[2][kPoints];  // ascending
  float levelValues[2][kPoints];
};

// A 12-point table from scaled detector level to the cell's two coefficients.
struct TimingTables {
  static constexpr int kPoints = 12;
  float timingPoints[kPoints];  // descending, timingPoints[0] >= 1
  float unused48[kPoints];
  float timingMajor[kPoints];
  float timingMinor[kPoints];
};

enum ChannelMode : int32_t { kMono = 1, kStereo = 2 };

// The FilterStateStore: 22 doubles per channel, channel c at 22*c + slot.
// A second-order section keeps w1 (newer) and w2 (older), a first-order one s.
namespace slot {
constexpr int kInputSection = 0;
constexpr int kOutputSplit = 1;
constexpr int kDetector3W1 = 2;
constexpr int kDetector3W2 = 3;
constexpr int kDetector4W1 = 4;
constexpr int kDetector4W2 = 5;
constexpr int kDetector5W1 = 6;
constexpr int kDetector5W2 = 7;
constexpr int kOutputSection1W1 = 8;
constexpr int kOutputSection1W2 = 9;
constexpr int kOutputSection2W1 = 10;
constexpr int kOutputSection2W2 = 11;
constexpr int kNoiseSectionW1 = 12;
constexpr int kNoiseSectionW2 = 13;
constexpr int kBandCompASplit = 14;
constexpr int kBandCompBSplit = 15;
constexpr int kSatShelf1 = 16;
constexpr int kSatShelf2 = 17;
constexpr int kDetector1W1 = 18;
constexpr int kDetector1W2 = 19;
constexpr int kDetector2W1 = 20;
constexpr int kDetector2W2 = 21;
constexpr int kPerChannel = 22;
}  // namespace slot

// --- layout checks -----------------------------------------------------------

static_assert(sizeof(float) == 4 && sizeof(double) == 8 && sizeof(int32_t) == 4);

static_assert(sizeof(SecondOrderSection) == 24);
static_assert(offsetof(SecondOrderSection, b2) == 0);
static_assert(offsetof(SecondOrderSection, b1) == 4);
static_assert(offsetof(SecondOrderSection, b0) == 8);
static_assert(offsetof(SecondOrderSection, a2) == 16);
static_assert(offsetof(SecondOrderSection, a1) == 20);

static_assert(sizeof(FirstOrderSection) == 12);
static_assert(offsetof(FirstOrderSection, c0) == 0);
static_assert(offsetof(FirstOrderSection, c1) == 4);
static_assert(offsetof(FirstOrderSection, c2) == 8);

static_assert(sizeof(BandCompressorParams) == 40);
static_assert(offsetof(BandCompressorParams, split) == 0);
static_assert(offsetof(BandCompressorParams, attackCoef) == 12);
static_assert(offsetof(BandCompressorParams, releaseCoef) == 16);
static_assert(offsetof(BandCompressorParams, slope) == 24);
static_assert(offsetof(BandCompressorParams, thresholdDb) == 28);
static_assert(offsetof(BandCompressorParams, enable) == 36);

static_assert(sizeof(ParameterBlock) == 456);
static_assert(offsetof(ParameterBlock, oscStepCos) == 4);
static_assert(offsetof(ParameterBlock, oscStepSin) == 8);
static_assert(offsetof(ParameterBlock, oscSquareGain) == 12);
static_assert(offsetof(ParameterBlock, oscLinearGain) == 16);
static_assert(offsetof(ParameterBlock, inputSection) == 20);
static_assert(offsetof(ParameterBlock, blendMode) == 32);
static_assert(offsetof(ParameterBlock, blendAmount) == 36);
static_assert(offsetof(ParameterBlock, feedbackDetect) == 40);
static_assert(offsetof(ParameterBlock, detectorGain) == 44);
static_assert(offsetof(ParameterBlock, detectorSections) == 52);
static_assert(offsetof(ParameterBlock, detectorSections[1]) == 76);
static_assert(offsetof(ParameterBlock, detectorSections[2]) == 100);
static_assert(offsetof(ParameterBlock, detectorSections[3]) == 124);
static_assert(offsetof(ParameterBlock, detectorSections[4]) == 148);
static_assert(offsetof(ParameterBlock, bandCompA) == 172);
static_assert(offsetof(ParameterBlock, bandCompA.enable) == 208);
static_assert(offsetof(ParameterBlock, bandCompB) == 212);
static_assert(offsetof(ParameterBlock, bandCompB.enable) == 248);
static_assert(offsetof(ParameterBlock, timingScale) == 252);
static_assert(offsetof(ParameterBlock, fixedCoefMajor) == 256);
static_assert(offsetof(ParameterBlock, fixedCoefMinor) == 260);
static_assert(offsetof(ParameterBlock, gainFloor) == 272);
static_assert(offsetof(ParameterBlock, gainC0) == 276);
static_assert(offsetof(ParameterBlock, gainC1) == 280);
static_assert(offsetof(ParameterBlock, gainC2) == 284);
static_assert(offsetof(ParameterBlock, gainC3) == 288);
static_assert(offsetof(ParameterBlock, outputSection1) == 292);
static_assert(offsetof(ParameterBlock, outputSection2) == 316);
static_assert(offsetof(ParameterBlock, outputSplit) == 340);
static_assert(offsetof(ParameterBlock, outputGain) == 352);
static_assert(offsetof(ParameterBlock, noiseSection) == 356);
static_assert(offsetof(ParameterBlock, noiseLevel) == 380);
static_assert(offsetof(ParameterBlock, satShelf1) == 384);
static_assert(offsetof(ParameterBlock, satShelf1Filtered) == 396);
static_assert(offsetof(ParameterBlock, satShelf1Direct) == 400);
static_assert(offsetof(ParameterBlock, satShelf2) == 404);
static_assert(offsetof(ParameterBlock, satShelf2Filtered) == 416);
static_assert(offsetof(ParameterBlock, satShelf2Direct) == 420);
static_assert(offsetof(ParameterBlock, clipKnee) == 424);
static_assert(offsetof(ParameterBlock, clipNegGain) == 428);
static_assert(offsetof(ParameterBlock, clipPosGain) == 432);
static_assert(offsetof(ParameterBlock, clipLinear) == 440);
static_assert(offsetof(ParameterBlock, bypass) == 448);
static_assert(offsetof(ParameterBlock, saturationEnable) == 452);

static_assert(sizeof(ChannelState) == 28);
static_assert(offsetof(ChannelState, feedbackSample) == 0);
static_assert(offsetof(ChannelState, envelopeA) == 4);
static_assert(offsetof(ChannelState, envelopeB) == 16);

static_assert(sizeof(InstanceState) == 148);
static_assert(offsetof(InstanceState, noiseSeed) == 0);
static_assert(offsetof(InstanceState, oscCos) == 12);
static_assert(offsetof(InstanceState, oscSin) == 16);
static_assert(offsetof(InstanceState, channels) == 32);
static_assert(offsetof(InstanceState, channels[1]) == 60);
static_assert(offsetof(InstanceState, cellMajor) == 96);
static_assert(offsetof(InstanceState, cellMinor) == 104);
static_assert(offsetof(InstanceState, inputPeak) == 120);
static_assert(offsetof(InstanceState, inputPeakAll) == 128);
static_assert(offsetof(InstanceState, outputPeak) == 132);
static_assert(offsetof(InstanceState, outputPeakAll) == 140);
static_assert(offsetof(InstanceState, cellMin) == 144);

static_assert(offsetof(ResourceBlock, filterStore) == 0x20);
static_assert(offsetof(ResourceBlock, levelCurves) == 0x30);
static_assert(offsetof(ResourceBlock, timingTables) == 0x40);
static_assert(sizeof(ResourceBlock) == 0x44);

static_assert(sizeof(BufferDescriptor) == 20);
static_assert(offsetof(BufferDescriptor, samples) == 0);
static_assert(offsetof(BufferDescriptor, stride) == 4);

static_assert(sizeof(LevelCurveTables) == 416);
static_assert(offsetof(LevelCurveTables, levelPoints[1]) == 104);
static_assert(offsetof(LevelCurveTables, levelValues) == 208);
static_assert(offsetof(LevelCurveTables, levelValues[1]) == 312);

static_assert(sizeof(TimingTables) == 192);
static_assert(offsetof(TimingTables, timingPoints) == 0);
static_assert(offsetof(TimingTables, timingMajor) == 96);
static_assert(offsetof(TimingTables, timingMinor) == 144);

static_assert(slot::kPerChannel * sizeof(double) == 176);

}  // namespace orvo

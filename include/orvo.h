/*
 * orvo.h: what a host needs to call the library.
 *
 * Every record that crosses the boundary of OrvoProc, byte for byte, for all
 * six deliverables; the type of OrvoProc itself; the deliverables' file
 * names; and the slot map of the filter-state store. Plain C99, usable from
 * C++; the layout checks at the end fail the compilation of any host whose
 * compiler lays a record out differently.
 *
 * A 32-bit process loads one of the five 32-bit deliverables, a 64-bit
 * process dsp_x86_64. The records without pointers are the same bytes in
 * both; the two that hold pointers, ResourceBlock and BufferDescriptor, keep
 * every pointer at the same offset and widen it to 8 bytes in a 64-bit
 * process (the bytes not read after it shrink to match where they can).
 *
 * The library validates nothing. The host computes every coefficient,
 * allocates and owns every block, fills them before an instance's first call
 * and keeps them unchanged by others while a call runs.
 */
#ifndef ORVO_H
#define ORVO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 32-bit x86 calls OrvoProc in cdecl; a 64-bit process has its platform's
 * one convention (System V on x86-64 Linux, the Windows x64 one on Windows,
 * the procedure call standard on 64-bit ARM). */
#if defined(_WIN32) && !defined(_WIN64)
#define ORVO_CDECL __cdecl
#elif defined(__i386__)
#define ORVO_CDECL __attribute__((cdecl))
#else
#define ORVO_CDECL
#endif

#if defined(_WIN32)
#define ORVO_LIBRARY_SUFFIX ".dll"
#else
#define ORVO_LIBRARY_SUFFIX ".so"
#endif

/* The deliverables, one per processor class and word size; the file name is
 * the name followed by ORVO_LIBRARY_SUFFIX. The first five are 32-bit. */
#define ORVO_DSP_PENTIUM4 "dsp_pentium4"                   /* SSE2 */
#define ORVO_DSP_GENERIC_MULTICORE "dsp_generic_multicore" /* SSE2 and denormals-are-zero */
#define ORVO_DSP_ATHLON4 "dsp_athlon4"                     /* SSE without SSE2 */
#define ORVO_DSP_ATHLON "dsp_athlon"                       /* any x87 */
#define ORVO_DSP_GENERIC "dsp_generic"                     /* any x87 */
#define ORVO_DSP_X86_64 "dsp_x86_64"                       /* x86-64, for 64-bit processes */
#define ORVO_DSP_AARCH64 "dsp_aarch64"                     /* 64-bit ARM (Linux) */

/* The cell value is the sum of two parts that move with their own timing,
 * cellMajor and cellMinor; a cell at rest at value v holds these shares of
 * it, and a host that sets or resets the state must split v the same way. */
#define ORVO_CELL_MAJOR_SHARE 0.75
#define ORVO_CELL_MINOR_SHARE 0.25

/* The variance of the noise values before noiseLevel scales them: each is a
 * quarter of the sum (or difference) of two values uniform on (-1, 1). A
 * host sets noiseLevel for the RMS it wants from it. */
#define ORVO_NOISE_VARIANCE (1.0 / 24.0)

/* ChannelMode, the fifth argument: any other value processes nothing. */
#define ORVO_MONO 1
#define ORVO_STEREO 2

// A direct-form-II second-order section, in the order the host stores it.
typedef struct SecondOrderSection {
  float b2;  // weight of the older memory w2
  float b1;  // weight of the newer memory w1
  float b0;  // weight of the new value w
  uint32_t unused12;
  float a2;  // feedback weight of w2, entering with a minus sign
  float a1;  // feedback weight of w1, entering with a minus sign
} SecondOrderSection;

// A first-order section: w = x - c2*s; y = c1*w - c0*s; s <- w.
typedef struct FirstOrderSection {
  float c0;
  float c1;
  float c2;
} FirstOrderSection;

typedef struct BandCompressorParams {
  FirstOrderSection split;
  float attackCoef;
  float releaseCoef;
  uint32_t unused20;
  float slope;
  float thresholdDb;
  uint32_t unused32;
  int32_t enable;
} BandCompressorParams;

typedef struct ParameterBlock {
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
} ParameterBlock;

typedef struct ChannelState {
  float feedbackSample;
  float envelopeA;
  uint8_t unused8[8];
  float envelopeB;
  uint8_t unused20[8];
} ChannelState;

// Doubles sit at 4-byte alignment inside the record on both platforms, so the
// record is 148 bytes for a Linux host and a Windows host alike.
#pragma pack(push, 4)
typedef struct InstanceState {
  int32_t noiseSeed;
  uint8_t unused4[8];
  float oscCos;
  float oscSin;
  uint8_t unused20[12];
  ChannelState channels[2];
  uint8_t unused88[8];
  double cellMajor; /* ORVO_CELL_MAJOR_SHARE of the cell value */
  double cellMinor; /* the rest: ORVO_CELL_MINOR_SHARE */
  uint8_t unused112[8];
  float inputPeak[2];
  float inputPeakAll;
  float outputPeak[2];
  float outputPeakAll;
  float cellMin;
} InstanceState;
#pragma pack(pop)

// The three pointers sit at 0x20, 0x30 and 0x40 in either word size: 0x44
// bytes in a 32-bit process, 0x48 in a 64-bit one.
typedef struct ResourceBlock {
  uint8_t unused0[32];
  double* filterStore;
  uint8_t unusedAfterFilterStore[16 - sizeof(void*)];
  const float* levelCurves;
  uint8_t unusedAfterLevelCurves[16 - sizeof(void*)];
  const float* timingTables;
} ResourceBlock;

// One record per channel; the stereo routine reads two consecutive records,
// so the second starts at byte 20 in a 32-bit process and 24 in a 64-bit one.
typedef struct BufferDescriptor {
  float* samples;
  int32_t stride;  // in samples, may be zero or negative
  uint8_t unusedAfterStride[12];
} BufferDescriptor;

// Two sets of a 26-point curve from detector level to cell target.
typedef struct LevelCurveTables {
#ifdef __cplusplus
  static constexpr int kPoints = 26;
#endif
  float levelPoints[2][26];  // ascending
  float levelValues[2][26];
} LevelCurveTables;

// A 12-point table from scaled detector level to the cell's two coefficients.
typedef struct TimingTables {
#ifdef __cplusplus
  static constexpr int kPoints = 12;
#endif
  float timingPoints[12];  // descending, timingPoints[0] >= 1
  float unused48[12];
  float timingMajor[12];
  float timingMinor[12];
} TimingTables;

/* The FilterStateStore: 22 doubles per channel (44 for stereo), channel c's
 * memory k at index 22*c + k. A second-order section keeps w1 (the newer)
 * and w2 (the older), a first-order one s. */
enum {
  ORVO_SLOT_INPUT_SECTION = 0,
  ORVO_SLOT_OUTPUT_SPLIT = 1,
  ORVO_SLOT_DETECTOR3_W1 = 2,
  ORVO_SLOT_DETECTOR3_W2 = 3,
  ORVO_SLOT_DETECTOR4_W1 = 4,
  ORVO_SLOT_DETECTOR4_W2 = 5,
  ORVO_SLOT_DETECTOR5_W1 = 6,
  ORVO_SLOT_DETECTOR5_W2 = 7,
  ORVO_SLOT_OUTPUT_SECTION1_W1 = 8,
  ORVO_SLOT_OUTPUT_SECTION1_W2 = 9,
  ORVO_SLOT_OUTPUT_SECTION2_W1 = 10,
  ORVO_SLOT_OUTPUT_SECTION2_W2 = 11,
  ORVO_SLOT_NOISE_SECTION_W1 = 12,
  ORVO_SLOT_NOISE_SECTION_W2 = 13,
  ORVO_SLOT_BAND_COMP_A_SPLIT = 14,
  ORVO_SLOT_BAND_COMP_B_SPLIT = 15,
  ORVO_SLOT_SAT_SHELF1 = 16,
  ORVO_SLOT_SAT_SHELF2 = 17,
  ORVO_SLOT_DETECTOR1_W1 = 18,
  ORVO_SLOT_DETECTOR1_W2 = 19,
  ORVO_SLOT_DETECTOR2_W1 = 20,
  ORVO_SLOT_DETECTOR2_W2 = 21,
  ORVO_SLOTS_PER_CHANNEL = 22
};

/* OrvoProc: ten arguments, nothing returned; cdecl with 4-byte arguments in a
 * 32-bit process, the platform's own convention in a 64-bit one. Resolve it by
 * name (or ordinal 1 on Windows) and call it through this type. */
typedef void(ORVO_CDECL* OrvoProcFn)(const BufferDescriptor* inputBuffers, uint32_t reserved1,
                                     int32_t frameCount, const BufferDescriptor* outputBuffers,
                                     int32_t channelMode, int32_t* framesProcessed,
                                     const ParameterBlock* params, InstanceState* state,
                                     const ResourceBlock* resources, uint32_t reserved2);

/* Layout checks: a compiler that lays out any record differently stops here. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ORVO_CHECK(cond) static_assert(cond, #cond)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ORVO_CHECK(cond) _Static_assert(cond, #cond)
#else
#define ORVO_CHECK_NAME2(line) orvo_layout_check_##line
#define ORVO_CHECK_NAME(line) ORVO_CHECK_NAME2(line)
#define ORVO_CHECK(cond) typedef char ORVO_CHECK_NAME(__LINE__)[(cond) ? 1 : -1]
#endif

/* The records are laid out for 32-bit x86 and for x86-64. */
ORVO_CHECK(sizeof(void*) == 4 || sizeof(void*) == 8);
ORVO_CHECK(sizeof(float) == 4 && sizeof(double) == 8 && sizeof(int32_t) == 4);

ORVO_CHECK(sizeof(SecondOrderSection) == 24);
ORVO_CHECK(offsetof(SecondOrderSection, b2) == 0);
ORVO_CHECK(offsetof(SecondOrderSection, b1) == 4);
ORVO_CHECK(offsetof(SecondOrderSection, b0) == 8);
ORVO_CHECK(offsetof(SecondOrderSection, a2) == 16);
ORVO_CHECK(offsetof(SecondOrderSection, a1) == 20);

ORVO_CHECK(sizeof(FirstOrderSection) == 12);
ORVO_CHECK(offsetof(FirstOrderSection, c0) == 0);
ORVO_CHECK(offsetof(FirstOrderSection, c1) == 4);
ORVO_CHECK(offsetof(FirstOrderSection, c2) == 8);

ORVO_CHECK(sizeof(BandCompressorParams) == 40);
ORVO_CHECK(offsetof(BandCompressorParams, split) == 0);
ORVO_CHECK(offsetof(BandCompressorParams, attackCoef) == 12);
ORVO_CHECK(offsetof(BandCompressorParams, releaseCoef) == 16);
ORVO_CHECK(offsetof(BandCompressorParams, slope) == 24);
ORVO_CHECK(offsetof(BandCompressorParams, thresholdDb) == 28);
ORVO_CHECK(offsetof(BandCompressorParams, enable) == 36);

ORVO_CHECK(sizeof(ParameterBlock) == 456);
ORVO_CHECK(offsetof(ParameterBlock, oscStepCos) == 4);
ORVO_CHECK(offsetof(ParameterBlock, oscStepSin) == 8);
ORVO_CHECK(offsetof(ParameterBlock, oscSquareGain) == 12);
ORVO_CHECK(offsetof(ParameterBlock, oscLinearGain) == 16);
ORVO_CHECK(offsetof(ParameterBlock, inputSection) == 20);
ORVO_CHECK(offsetof(ParameterBlock, blendMode) == 32);
ORVO_CHECK(offsetof(ParameterBlock, blendAmount) == 36);
ORVO_CHECK(offsetof(ParameterBlock, feedbackDetect) == 40);
ORVO_CHECK(offsetof(ParameterBlock, detectorGain) == 44);
ORVO_CHECK(offsetof(ParameterBlock, detectorSections) == 52);
ORVO_CHECK(offsetof(ParameterBlock, detectorSections[1]) == 76);
ORVO_CHECK(offsetof(ParameterBlock, detectorSections[2]) == 100);
ORVO_CHECK(offsetof(ParameterBlock, detectorSections[3]) == 124);
ORVO_CHECK(offsetof(ParameterBlock, detectorSections[4]) == 148);
ORVO_CHECK(offsetof(ParameterBlock, bandCompA) == 172);
ORVO_CHECK(offsetof(ParameterBlock, bandCompA.enable) == 208);
ORVO_CHECK(offsetof(ParameterBlock, bandCompB) == 212);
ORVO_CHECK(offsetof(ParameterBlock, bandCompB.enable) == 248);
ORVO_CHECK(offsetof(ParameterBlock, timingScale) == 252);
ORVO_CHECK(offsetof(ParameterBlock, fixedCoefMajor) == 256);
ORVO_CHECK(offsetof(ParameterBlock, fixedCoefMinor) == 260);
ORVO_CHECK(offsetof(ParameterBlock, gainFloor) == 272);
ORVO_CHECK(offsetof(ParameterBlock, gainC0) == 276);
ORVO_CHECK(offsetof(ParameterBlock, gainC1) == 280);
ORVO_CHECK(offsetof(ParameterBlock, gainC2) == 284);
ORVO_CHECK(offsetof(ParameterBlock, gainC3) == 288);
ORVO_CHECK(offsetof(ParameterBlock, outputSection1) == 292);
ORVO_CHECK(offsetof(ParameterBlock, outputSection2) == 316);
ORVO_CHECK(offsetof(ParameterBlock, outputSplit) == 340);
ORVO_CHECK(offsetof(ParameterBlock, outputGain) == 352);
ORVO_CHECK(offsetof(ParameterBlock, noiseSection) == 356);
ORVO_CHECK(offsetof(ParameterBlock, noiseLevel) == 380);
ORVO_CHECK(offsetof(ParameterBlock, satShelf1) == 384);
ORVO_CHECK(offsetof(ParameterBlock, satShelf1Filtered) == 396);
ORVO_CHECK(offsetof(ParameterBlock, satShelf1Direct) == 400);
ORVO_CHECK(offsetof(ParameterBlock, satShelf2) == 404);
ORVO_CHECK(offsetof(ParameterBlock, satShelf2Filtered) == 416);
ORVO_CHECK(offsetof(ParameterBlock, satShelf2Direct) == 420);
ORVO_CHECK(offsetof(ParameterBlock, clipKnee) == 424);
ORVO_CHECK(offsetof(ParameterBlock, clipNegGain) == 428);
ORVO_CHECK(offsetof(ParameterBlock, clipPosGain) == 432);
ORVO_CHECK(offsetof(ParameterBlock, clipLinear) == 440);
ORVO_CHECK(offsetof(ParameterBlock, bypass) == 448);
ORVO_CHECK(offsetof(ParameterBlock, saturationEnable) == 452);

ORVO_CHECK(sizeof(ChannelState) == 28);
ORVO_CHECK(offsetof(ChannelState, feedbackSample) == 0);
ORVO_CHECK(offsetof(ChannelState, envelopeA) == 4);
ORVO_CHECK(offsetof(ChannelState, envelopeB) == 16);

ORVO_CHECK(sizeof(InstanceState) == 148);
ORVO_CHECK(offsetof(InstanceState, noiseSeed) == 0);
ORVO_CHECK(offsetof(InstanceState, oscCos) == 12);
ORVO_CHECK(offsetof(InstanceState, oscSin) == 16);
ORVO_CHECK(offsetof(InstanceState, channels) == 32);
ORVO_CHECK(offsetof(InstanceState, channels[1]) == 60);
ORVO_CHECK(offsetof(InstanceState, cellMajor) == 96);
ORVO_CHECK(offsetof(InstanceState, cellMinor) == 104);
ORVO_CHECK(offsetof(InstanceState, inputPeak) == 120);
ORVO_CHECK(offsetof(InstanceState, inputPeakAll) == 128);
ORVO_CHECK(offsetof(InstanceState, outputPeak) == 132);
ORVO_CHECK(offsetof(InstanceState, outputPeakAll) == 140);
ORVO_CHECK(offsetof(InstanceState, cellMin) == 144);

ORVO_CHECK(offsetof(ResourceBlock, filterStore) == 0x20);
ORVO_CHECK(offsetof(ResourceBlock, levelCurves) == 0x30);
ORVO_CHECK(offsetof(ResourceBlock, timingTables) == 0x40);
ORVO_CHECK(sizeof(ResourceBlock) == (sizeof(void*) == 4 ? 0x44 : 0x48));

ORVO_CHECK(offsetof(BufferDescriptor, samples) == 0);
ORVO_CHECK(offsetof(BufferDescriptor, stride) == sizeof(void*));
ORVO_CHECK(sizeof(BufferDescriptor) == (sizeof(void*) == 4 ? 20 : 24));

ORVO_CHECK(sizeof(LevelCurveTables) == 416);
ORVO_CHECK(offsetof(LevelCurveTables, levelPoints[1]) == 104);
ORVO_CHECK(offsetof(LevelCurveTables, levelValues) == 208);
ORVO_CHECK(offsetof(LevelCurveTables, levelValues[1]) == 312);

ORVO_CHECK(sizeof(TimingTables) == 192);
ORVO_CHECK(offsetof(TimingTables, timingPoints) == 0);
ORVO_CHECK(offsetof(TimingTables, timingMajor) == 96);
ORVO_CHECK(offsetof(TimingTables, timingMinor) == 144);
ORVO_CHECK(ORVO_SLOTS_PER_CHANNEL * sizeof(double) == 176);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_H */

// The records that cross the boundary between a host and OrvoProc, seen from
// the library's side.
//
// The records themselves, with the checks of every offset and size, are the
// public header's (include/orvo.h): hosts and library compile the one
// definition. This header gives them the library's names and adds the
// constants the stages index with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "include/orvo.h"

namespace orvo {

using ::BandCompressorParams;
using ::BufferDescriptor;
using ::ChannelState;
using ::FirstOrderSection;
using ::InstanceState;
using ::LevelCurveTables;
using ::ParameterBlock;
using ::ResourceBlock;
using ::SecondOrderSection;
using ::TimingTables;

enum ChannelMode : int32_t { kMono = ORVO_MONO, kStereo = ORVO_STEREO };

/// A sample at the address a buffer descriptor leads to. The host chooses the
/// address and nothing says it is aligned, so samples are read and written as
/// bytes (one ordinary load or store on x86).
inline float LoadSample(const float* at) {
  float s;
  std::memcpy(&s, at, sizeof s);
  return s;
}
inline void StoreSample(float* at, float s) { std::memcpy(at, &s, sizeof s); }

static_assert(sizeof(LevelCurveTables::levelPoints[0]) ==
              LevelCurveTables::kPoints * sizeof(float));
static_assert(sizeof(TimingTables::timingPoints) == TimingTables::kPoints * sizeof(float));

// The FilterStateStore: 22 doubles per channel, channel c at 22*c + slot.
namespace slot {
constexpr int kInputSection = ORVO_SLOT_INPUT_SECTION;
constexpr int kOutputSplit = ORVO_SLOT_OUTPUT_SPLIT;
constexpr int kDetector3W1 = ORVO_SLOT_DETECTOR3_W1;
constexpr int kDetector3W2 = ORVO_SLOT_DETECTOR3_W2;
constexpr int kDetector4W1 = ORVO_SLOT_DETECTOR4_W1;
constexpr int kDetector4W2 = ORVO_SLOT_DETECTOR4_W2;
constexpr int kDetector5W1 = ORVO_SLOT_DETECTOR5_W1;
constexpr int kDetector5W2 = ORVO_SLOT_DETECTOR5_W2;
constexpr int kOutputSection1W1 = ORVO_SLOT_OUTPUT_SECTION1_W1;
constexpr int kOutputSection1W2 = ORVO_SLOT_OUTPUT_SECTION1_W2;
constexpr int kOutputSection2W1 = ORVO_SLOT_OUTPUT_SECTION2_W1;
constexpr int kOutputSection2W2 = ORVO_SLOT_OUTPUT_SECTION2_W2;
constexpr int kNoiseSectionW1 = ORVO_SLOT_NOISE_SECTION_W1;
constexpr int kNoiseSectionW2 = ORVO_SLOT_NOISE_SECTION_W2;
constexpr int kBandCompASplit = ORVO_SLOT_BAND_COMP_A_SPLIT;
constexpr int kBandCompBSplit = ORVO_SLOT_BAND_COMP_B_SPLIT;
constexpr int kSatShelf1 = ORVO_SLOT_SAT_SHELF1;
constexpr int kSatShelf2 = ORVO_SLOT_SAT_SHELF2;
constexpr int kDetector1W1 = ORVO_SLOT_DETECTOR1_W1;
constexpr int kDetector1W2 = ORVO_SLOT_DETECTOR1_W2;
constexpr int kDetector2W1 = ORVO_SLOT_DETECTOR2_W1;
constexpr int kDetector2W2 = ORVO_SLOT_DETECTOR2_W2;
constexpr int kPerChannel = ORVO_SLOTS_PER_CHANNEL;
}  // namespace slot

}  // namespace orvo

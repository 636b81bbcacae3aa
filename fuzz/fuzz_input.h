// The byte format of one fuzz input, shared by the fuzz target (which decodes
// it) and the seed generator (which encodes it).
//
// An input is read from both ends, the way FuzzedDataProvider does it:
//   - from the back, a header of ranged integers, always all of them, so that
//     a mutation of one field never shifts the meaning of the others;
//   - from the front, the raw bytes of the blocks, in a fixed order and at
//     fixed sizes whatever the channel mode, and then the input samples.
// Whatever runs out reads as zero.
//
// The header holds selectors, not values: Interpret() turns them into the
// call the target makes, so the generator can name a call precisely and the
// fuzzer still reaches every value through plain byte mutations.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "include/orvo.h"

namespace orvo_fuzz {

constexpr int kMaxOverrides = 16;
constexpr uint32_t kMaxSmallFrames = 64;
constexpr uint32_t kMaxFrames = 4096;
constexpr int kMaxStride = 3;

// Raw bytes of the blocks at the front of every input. The store always
// takes the stereo size, so that switching the mode keeps the rest in place.
constexpr size_t kParamBytes = sizeof(ParameterBlock);
constexpr size_t kStateBytes = sizeof(InstanceState);
constexpr size_t kStoreStreamBytes = 2 * ORVO_SLOTS_PER_CHANNEL * sizeof(double);
constexpr size_t kLevelBytes = sizeof(LevelCurveTables);
constexpr size_t kTimingBytes = sizeof(TimingTables);
constexpr size_t kBlockStreamBytes =
    kParamBytes + kStateBytes + kStoreStreamBytes + kLevelBytes + kTimingBytes;

// What Header::realism switches on: blocks written as a host would fill them,
// before the overrides apply.
namespace realism {
constexpr uint32_t kParams = 1u << 0;
constexpr uint32_t kState = 1u << 1;
constexpr uint32_t kTables = 1u << 2;
constexpr uint32_t kZeroStore = 1u << 3;
constexpr uint32_t kSineSamples = 1u << 4;
}  // namespace realism

// Header::layout bits.
namespace layout {
constexpr uint32_t kInputShared = 1u << 0;   // stereo: both channels in one buffer
constexpr uint32_t kOutputShared = 1u << 1;
constexpr uint32_t kInputSwapped = 1u << 2;  // shared buffer with channel 1 first
constexpr uint32_t kOutputSwapped = 1u << 3;
constexpr uint32_t kInPlaceShift = 4;        // 2 bits, see InPlace
}  // namespace layout

// An override puts a special value or a broken ordering into one chosen place.
// target: (class << 8) | index, class taken modulo kOverrideClasses.
enum OverrideClass : uint32_t {
  kParamWord,      // a 32-bit word of the ParameterBlock, as a float
  kStateWord,      // a 32-bit word of the InstanceState, as a float
  kStateDouble,    // cellMajor or cellMinor
  kStoreDouble,    // a FilterStateStore slot
  kLevelEntry,     // a LevelCurveTables float
  kTimingEntry,    // a TimingTables float
  kInputSample,    // one input sample (index bit 7 picks the second buffer)
  kTableOrder,     // an ordering fault between neighbouring table entries
  kSwitch,         // one of the int32 switches set to 0, 1, 2 or -1
  kOverrideClasses
};

struct Override {
  uint32_t target;  // 0 .. 0xFFFF
  uint32_t value;   // 0 .. 255
};

struct Header {
  uint32_t modeSelector;    // 0-111 mono, 112-223 stereo, else one of 0, 3, -1, otherMode
  uint32_t otherMode;
  uint32_t frameSelector;   // 0-15 negative, 16-127 small, else large
  uint32_t smallFrames;     // 0 .. kMaxSmallFrames
  uint32_t largeFrames;     // 0 .. kMaxFrames
  uint32_t negativeFrames;  // any; its top bit is forced on
  uint32_t mxcsr;           // 16 bits; the exception masks are forced on
  uint32_t x87Control;      // 16 bits; precision and rounding taken from it
  uint32_t layout;          // 8 bits, see namespace layout
  uint32_t strides[4];      // 0..6 for -3..3: input 0, input 1, output 0, output 1
  uint32_t realism;         // 8 bits, see namespace realism
  uint32_t knobs[4];        // 8 bits each, shape the realistic blocks
  uint32_t overrideCount;   // 0 .. kMaxOverrides
  Override overrides[kMaxOverrides];
};

// Every header field in its fixed order. Io::Field(uint32_t& v, uint32_t max)
// either reads v or writes it.
template <class Io>
constexpr void CodeHeader(Io& io, Header& h) {
  io.Field(h.modeSelector, 255);
  io.Field(h.otherMode, UINT32_MAX);
  io.Field(h.frameSelector, 255);
  io.Field(h.smallFrames, kMaxSmallFrames);
  io.Field(h.largeFrames, kMaxFrames);
  io.Field(h.negativeFrames, UINT32_MAX);
  io.Field(h.mxcsr, 0xFFFF);
  io.Field(h.x87Control, 0xFFFF);
  io.Field(h.layout, 255);
  for (uint32_t& s : h.strides) io.Field(s, 2 * kMaxStride);
  io.Field(h.realism, 255);
  for (uint32_t& k : h.knobs) io.Field(k, 255);
  io.Field(h.overrideCount, kMaxOverrides);
  for (Override& o : h.overrides) {
    io.Field(o.target, 0xFFFF);
    io.Field(o.value, 255);
  }
}

class HeaderReader {
 public:
  explicit HeaderReader(FuzzedDataProvider& data) : data_(data) {}
  void Field(uint32_t& v, uint32_t max) { v = data_.ConsumeIntegralInRange<uint32_t>(0, max); }

 private:
  FuzzedDataProvider& data_;
};

// How many bytes FuzzedDataProvider takes for a uint32_t in [0, max].
constexpr int FieldBytes(uint32_t max) {
  int bytes = 0;
  while (bytes < 4 && (uint64_t(max) >> (8 * bytes)) > 0) ++bytes;
  return bytes;
}

// Emits each field as FuzzedDataProvider will take it back: as many bytes as
// the range needs, most significant first, taken from the end of the input.
class HeaderWriter {
 public:
  void Field(uint32_t& v, uint32_t max) {
    if (v > max) std::abort();
    for (int b = FieldBytes(max) - 1; b >= 0; --b) taken_.push_back(uint8_t(v >> (8 * b)));
  }
  // The header as it sits at the end of the input.
  std::vector<uint8_t> Tail() const { return {taken_.rbegin(), taken_.rend()}; }

 private:
  std::vector<uint8_t> taken_;  // in the order they are taken
};

struct HeaderSize {
  size_t bytes = 0;
  constexpr void Field(uint32_t&, uint32_t max) { bytes += size_t(FieldBytes(max)); }
};

constexpr size_t HeaderBytes() {
  Header h{};
  HeaderSize size;
  CodeHeader(size, h);
  return size.bytes;
}

enum class InPlace { kSeparate, kSameDescriptors, kCopiedDescriptors };

// One direction's sample buffers: either one per channel, or both channels in
// one buffer (stereo only). base[c] is the index of channel c's first sample
// in its buffer: the last sample reached for a negative stride.
struct BufferShape {
  int bufferCount = 0;
  size_t length[2] = {0, 0};  // floats
  int buffer[2] = {0, 0};     // which buffer holds channel c
  size_t base[2] = {0, 0};
  int32_t stride[2] = {0, 0};
};

struct Plan {
  int32_t channelMode;
  int32_t frameCount;
  uint32_t mxcsr;       // before the target clears an unsupported DAZ bit
  uint16_t x87Control;
  int channels;         // descriptor records and channel buffers
  int storeDoubles;
  BufferShape input, output;
  InPlace inPlace;
};

inline int32_t Stride(uint32_t raw) { return int32_t(raw) - kMaxStride; }

inline BufferShape ShapeBuffers(int channels, int32_t frameCount, bool shared, bool swapped,
                                int32_t stride0, int32_t stride1) {
  const size_t frames = frameCount > 0 ? size_t(frameCount) : 0;
  BufferShape s;
  if (shared && channels == 2) {
    s.bufferCount = 1;
    const size_t step = size_t(std::abs(stride0));
    s.length[0] = frames ? (frames - 1) * step + 2 : 0;
    for (int c = 0; c < 2; ++c) {
      s.stride[c] = stride0;
      s.buffer[c] = 0;
      const size_t offset = swapped ? size_t(1 - c) : size_t(c);
      if (frames) s.base[c] = (stride0 < 0 ? (frames - 1) * step : 0) + offset;
    }
    return s;
  }
  s.bufferCount = channels;
  const int32_t strides[2] = {stride0, stride1};
  for (int c = 0; c < channels; ++c) {
    const size_t step = size_t(std::abs(strides[c]));
    s.stride[c] = strides[c];
    s.buffer[c] = c;
    s.length[c] = frames ? (frames - 1) * step + 1 : 0;
    s.base[c] = frames && strides[c] < 0 ? (frames - 1) * step : 0;
  }
  return s;
}

inline Plan Interpret(const Header& h) {
  Plan p;
  if (h.modeSelector < 112) {
    p.channelMode = ORVO_MONO;
  } else if (h.modeSelector < 224) {
    p.channelMode = ORVO_STEREO;
  } else {
    const int32_t others[4] = {0, 3, -1, int32_t(h.otherMode)};
    p.channelMode = others[h.modeSelector & 3];
  }
  if (h.frameSelector < 16) {
    p.frameCount = int32_t(h.negativeFrames | 0x80000000u);
  } else if (h.frameSelector < 128) {
    p.frameCount = int32_t(h.smallFrames);
  } else {
    p.frameCount = int32_t(h.largeFrames);
  }
  // Status flags, DAZ, rounding and FTZ as given; every exception masked.
  p.mxcsr = (h.mxcsr & 0xE07Fu) | 0x1F80u;
  // All x87 exceptions masked; precision 24, 53 or 64 bits (the reserved
  // setting becomes 64); any rounding.
  uint32_t precision = (h.x87Control >> 8) & 3;
  if (precision == 1) precision = 3;
  const uint32_t rounding = (h.x87Control >> 10) & 3;
  p.x87Control = uint16_t(0x007F | (precision << 8) | (rounding << 10));

  p.channels = p.channelMode == ORVO_MONO ? 1 : 2;
  p.storeDoubles = p.channels * ORVO_SLOTS_PER_CHANNEL;
  switch ((h.layout >> layout::kInPlaceShift) & 3) {
    case 2: p.inPlace = InPlace::kSameDescriptors; break;
    case 3: p.inPlace = InPlace::kCopiedDescriptors; break;
    default: p.inPlace = InPlace::kSeparate; break;
  }
  p.input = ShapeBuffers(p.channels, p.frameCount, h.layout & layout::kInputShared,
                         h.layout & layout::kInputSwapped, Stride(h.strides[0]),
                         Stride(h.strides[1]));
  p.output = p.inPlace != InPlace::kSeparate
                 ? p.input
                 : ShapeBuffers(p.channels, p.frameCount, h.layout & layout::kOutputShared,
                                h.layout & layout::kOutputSwapped, Stride(h.strides[2]),
                                Stride(h.strides[3]));
  return p;
}

// The input samples come from the front of the input one per channel and
// frame, in frame order, each to the place the call will read it from; the
// gaps between strided samples are never read and are not taken from it.
inline size_t InputSampleBytes(const Plan& p) {
  const size_t frames = p.frameCount > 0 ? size_t(p.frameCount) : 0;
  return size_t(p.channels) * frames * sizeof(float);
}

// The longest input that still means something: a full header, every block,
// and a stereo block of the largest frame count.
constexpr size_t kMaxUsefulInput =
    HeaderBytes() + kBlockStreamBytes + 2 * kMaxFrames * sizeof(float);

}  // namespace orvo_fuzz

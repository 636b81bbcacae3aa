// Writes the seed corpus of the fuzzers into a directory, the same bytes on
// every run:
//
//   make_corpus DIR
//
// Each seed names one call through the header of fuzz/fuzz_input.h: mono and
// stereo, the buffer layouts, every stage switched on in turn over blocks a
// host would write, the caller's modes, the calls that process nothing, and a
// few hostile instances. Seeds that use the written blocks carry zeros for
// the raw block bytes, so that a mutation dropping a realism bit lands on a
// plain all-zero instance.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

using namespace orvo_fuzz;

constexpr uint32_t kAllRealistic = realism::kParams | realism::kState | realism::kTables |
                                   realism::kZeroStore | realism::kSineSamples;

// Knob 0: the switches of the realistic parameter block.
namespace sw {
constexpr uint32_t kFeedback = 0x01;
constexpr uint32_t kBlend = 0x02;  // blendMode 1
constexpr uint32_t kBlendTwo = 0x04;  // blendMode 2
constexpr uint32_t kBandA = 0x08;
constexpr uint32_t kBandB = 0x10;
constexpr uint32_t kBypass = 0x20;
constexpr uint32_t kSaturation = 0x40;
constexpr uint32_t kPassThrough = 0x80;
}  // namespace sw

class SeedBuilder {
 public:
  SeedBuilder() {
    std::memset(&h_, 0, sizeof h_);
    Strides(1, 1, 1, 1);
    X87(3, 0);
  }
  SeedBuilder& Mono() { return h_.modeSelector = 0, *this; }
  SeedBuilder& Stereo() { return h_.modeSelector = 112, *this; }
  // 0, 3, -1, or any other value.
  SeedBuilder& OtherMode(int which, uint32_t value = 0) {
    h_.modeSelector = 224 + uint32_t(which);
    h_.otherMode = value;
    return *this;
  }
  SeedBuilder& Frames(int32_t n) {
    if (n < 0) {
      h_.frameSelector = 0;
      h_.negativeFrames = uint32_t(n);
    } else if (uint32_t(n) <= kMaxSmallFrames) {
      h_.frameSelector = 16;
      h_.smallFrames = uint32_t(n);
    } else {
      h_.frameSelector = 128;
      h_.largeFrames = uint32_t(n);
    }
    return *this;
  }
  SeedBuilder& Mxcsr(uint32_t raw) { return h_.mxcsr = raw, *this; }
  // precision: 0 single, 2 double, 3 extended; rounding 0..3.
  SeedBuilder& X87(uint32_t precision, uint32_t rounding) {
    h_.x87Control = (precision << 8) | (rounding << 10);
    return *this;
  }
  SeedBuilder& Layout(uint32_t bits) { return h_.layout = bits, *this; }
  SeedBuilder& Strides(int in0, int in1, int out0, int out1) {
    const int s[4] = {in0, in1, out0, out1};
    for (int i = 0; i < 4; ++i) h_.strides[i] = uint32_t(s[i] + kMaxStride);
    return *this;
  }
  SeedBuilder& Realism(uint32_t bits) { return h_.realism = bits, *this; }
  SeedBuilder& Knobs(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
    h_.knobs[0] = k0, h_.knobs[1] = k1, h_.knobs[2] = k2, h_.knobs[3] = k3;
    return *this;
  }
  SeedBuilder& Put(OverrideClass cls, uint32_t index, uint32_t value) {
    if (h_.overrideCount == uint32_t(kMaxOverrides)) std::abort();
    h_.overrides[h_.overrideCount++] = {(uint32_t(cls) << 8) | index, value};
    return *this;
  }
  // Raw block bytes and samples from a fixed sequence instead of zeros.
  SeedBuilder& RawBytes(uint32_t seed) {
    raw_ = true;
    seed_ = seed;
    return *this;
  }

  std::vector<uint8_t> Bytes() const {
    Header h = h_;
    const Plan plan = Interpret(h);
    std::vector<uint8_t> out(kBlockStreamBytes, 0);
    size_t samples = (h.realism & realism::kSineSamples) ? 0 : InputSampleBytes(plan);
    out.resize(out.size() + samples, 0);
    if (raw_) {
      uint32_t x = seed_;
      for (uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
      }
    }
    HeaderWriter writer;
    CodeHeader(writer, h);
    const std::vector<uint8_t> tail = writer.Tail();
    out.insert(out.end(), tail.begin(), tail.end());
    CheckRoundTrip(out, h_);
    return out;
  }

 private:
  // The target must read back exactly the header that was meant.
  static void CheckRoundTrip(const std::vector<uint8_t>& bytes, const Header& meant) {
    FuzzedDataProvider data(bytes.data(), bytes.size());
    Header got;
    HeaderReader reader(data);
    CodeHeader(reader, got);
    if (std::memcmp(&got, &meant, sizeof got) != 0) {
      std::fprintf(stderr, "make_corpus: header does not read back as written\n");
      std::abort();
    }
  }

  Header h_;
  bool raw_ = false;
  uint32_t seed_ = 0;
};

struct Seed {
  const char* name;
  SeedBuilder builder;
};

std::vector<Seed> Seeds() {
  const uint32_t all = kAllRealistic;
  // Knob 2: amplitude 2^((k & 15) - 12), (k >> 4) + 1 cycles per 256 frames.
  const uint32_t loud = 0x1C, quiet = 0x32, hot = 0x4E;
  std::vector<Seed> s;
  s.push_back({"mono_stages_off",
               SeedBuilder().Mono().Frames(256).Realism(all).Knobs(sw::kPassThrough, 3, loud, 5)});
  s.push_back({"mono_band_compressors",
               SeedBuilder().Mono().Frames(512).Realism(all).Knobs(sw::kBandA | sw::kBandB, 3,
                                                                   hot, 10)});
  s.push_back({"mono_feedback_blend",
               SeedBuilder().Mono().Frames(300).Realism(all).Knobs(
                   sw::kFeedback | sw::kBlend | sw::kBandA, 0x13, loud, 0x12)});
  s.push_back({"mono_feedback_blend_two",
               SeedBuilder().Mono().Frames(200).Realism(all).Knobs(
                   sw::kFeedback | sw::kBlendTwo, 0x2B, quiet, 0x23)});
  s.push_back({"mono_saturation",
               SeedBuilder().Mono().Frames(400).Realism(all).Knobs(sw::kSaturation, 4, hot,
                                                                   0xC0)});
  s.push_back({"stereo_bypass_noise",
               SeedBuilder().Stereo().Frames(128).Realism(all).Knobs(sw::kBypass | sw::kBandB, 5,
                                                                     loud, 0xB3)});
  s.push_back({"stereo_interleaved",
               SeedBuilder()
                   .Stereo()
                   .Frames(512)
                   .Layout(layout::kInputShared | layout::kOutputShared)
                   .Strides(2, 2, 2, 2)
                   .Realism(all)
                   .Knobs(sw::kBandA | sw::kSaturation, 0x63, hot, 0x58)});
  s.push_back({"stereo_in_place_reversed",
               SeedBuilder()
                   .Stereo()
                   .Frames(64)
                   .Layout(2u << layout::kInPlaceShift)
                   .Strides(-1, -2, 0, 0)
                   .Realism(all)
                   .Knobs(sw::kFeedback, 0x08, loud, 0x21)});
  s.push_back({"stereo_in_place_copied_interleaved",
               SeedBuilder()
                   .Stereo()
                   .Frames(96)
                   .Layout(layout::kInputShared | layout::kInputSwapped |
                           (3u << layout::kInPlaceShift))
                   .Strides(-3, 0, 0, 0)
                   .Realism(all)
                   .Knobs(sw::kBandA | sw::kBandB | sw::kSaturation, 0x86, hot, 0x7F)});
  s.push_back({"stereo_stride_zero",
               SeedBuilder()
                   .Stereo()
                   .Frames(50)
                   .Layout(layout::kOutputShared | layout::kOutputSwapped)
                   .Strides(0, 3, 0, 0)
                   .Realism(all)
                   .Knobs(0, 1, loud, 0)});
  s.push_back({"stereo_long_block",
               SeedBuilder().Stereo().Frames(4096).Realism(all).Knobs(
                   sw::kBandA | sw::kBandB | sw::kSaturation, 0x0B, 0x85, 0x4C)});
  s.push_back({"mono_caller_modes",
               SeedBuilder()
                   .Mono()
                   .Frames(128)
                   .Mxcsr(0x003F | 0x0040 | 0x6000)  // all flags, DAZ, round toward zero
                   .X87(0, 2)                         // single precision, round up
                   .Realism(all)
                   .Knobs(sw::kBandA | sw::kSaturation, 2, hot, 0x14)});
  s.push_back({"stereo_caller_modes_ftz",
               SeedBuilder()
                   .Stereo()
                   .Frames(64)
                   .Mxcsr(0x8000 | 0x2000 | 0x0021)  // FTZ, round down, some flags
                   .X87(2, 3)                         // double precision, toward zero
                   .Realism(all)
                   .Knobs(sw::kBandB | sw::kFeedback, 0x44, quiet, 0x39)});
  s.push_back({"noop_mode_zero", SeedBuilder().OtherMode(0).Frames(32).Realism(all)});
  s.push_back({"noop_mode_three", SeedBuilder().OtherMode(1).Frames(7).RawBytes(3)});
  s.push_back({"noop_mode_minus_one",
               SeedBuilder().OtherMode(2).Frames(16).Mxcsr(0x803F).RawBytes(4)});
  s.push_back({"empty_mono", SeedBuilder().Mono().Frames(0).RawBytes(5)});
  s.push_back({"empty_stereo_negative",
               SeedBuilder().Stereo().Frames(-1).Mxcsr(0x0040 | 0x0003).RawBytes(6)});
  s.push_back({"empty_mono_most_negative",
               SeedBuilder().Mono().Frames(INT32_MIN).Realism(all).Knobs(0xFF, 0xFF, 0xFF, 0xFF)});
  s.push_back({"hostile_raw_mono", SeedBuilder().Mono().Frames(64).RawBytes(1)});
  s.push_back({"hostile_raw_stereo",
               SeedBuilder().Stereo().Frames(48).Strides(-3, 2, 1, -1).RawBytes(2)});
  // Well-kept blocks with the table invariants broken: a NaN breakpoint, tied
  // last timing points, a first timing point below 1, an infinite value.
  s.push_back({"hostile_tables",
               SeedBuilder()
                   .Mono()
                   .Frames(256)
                   .Realism(all)
                   .Knobs(sw::kBandA, 3, hot, 0x10)
                   .Put(kLevelEntry, 7, 0)                     // levelPoints[0][7] = NaN
                   .Put(kTableOrder, 104 + 10, 0)              // timingPoints[10] = [11]
                   .Put(kTimingEntry, 0, 9)                    // timingPoints[0] tiny
                   .Put(kLevelEntry, 52 + 25, 3)               // levelValues[0][25] = inf
                   .Put(kTableOrder, 30, 1)});                 // set 1 points swapped
  s.push_back({"hostile_tables_stereo_blend",
               SeedBuilder()
                   .Stereo()
                   .Frames(200)
                   .Realism(all)
                   .Knobs(sw::kFeedback | sw::kBlend, 0x17, loud, 0x22)
                   .Put(kLevelEntry, 26 + 25, 4)               // set 1 last point -inf
                   .Put(kTableOrder, 26 + 3, 2)                // set 1 out of order by a step
                   .Put(kTimingEntry, 11, 0)                   // timingPoints[11] NaN
                   .Put(kParamWord, 252 / 4, 3)});             // timingScale inf
  // Special values in the state and the coefficients of running stages.
  s.push_back({"hostile_state_values",
               SeedBuilder()
                   .Stereo()
                   .Frames(100)
                   .Realism(all)
                   .Knobs(sw::kBandA | sw::kBandB | sw::kSaturation | sw::kFeedback, 3, loud, 1)
                   .Put(kStateDouble, 0, 0)                    // cellMajor NaN
                   .Put(kStateDouble, 1, 3)                    // cellMinor inf
                   .Put(kStoreDouble, 18, 2)                   // a detector memory sNaN
                   .Put(kStoreDouble, 22 + 14, 10)             // a split memory subnormal
                   .Put(kStateWord, 36 / 4, 11)                // envelopeA subnormal
                   .Put(kStateWord, 12 / 4, 7)                 // oscCos huge
                   .Put(kParamWord, 200 / 4, 4)                // bandCompA threshold -inf
                   .Put(kParamWord, 424 / 4, 5)                // clipKnee 0
                   .Put(kInputSample, 5, 0)                    // a NaN sample
                   .Put(kInputSample, 0x80 | 9, 3)});          // an infinite sample
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  size_t total = 0;
  for (const Seed& seed : Seeds()) {
    const std::vector<uint8_t> bytes = seed.builder.Bytes();
    if (bytes.size() > kMaxUsefulInput) {
      std::fprintf(stderr, "make_corpus: %s is longer than any useful input\n", seed.name);
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    total += bytes.size();
  }
  std::printf("make_corpus: %zu seeds, %zu bytes\n", Seeds().size(), total);
  return 0;
}

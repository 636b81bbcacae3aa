// Coverage-guided fuzz target: one OrvoProc call per input, built once per
// deliverable with that deliverable's settings (fuzz/CMakeLists.txt).
//
// What a host may hand the library is any bit pattern in any block, so the
// input decides every byte of every block, the samples, the buffer layout and
// the caller's floating-point modes (fuzz/fuzz_input.h). Control fields can
// also write blocks the way a host fills them and then put special values or
// broken table orderings into chosen places, so that both well-kept and
// hostile instances are reached.
//
// Every block is a heap allocation of exactly the size the library may touch,
// so AddressSanitizer reports the first byte outside it. Memory the library
// must not read at all in a given call (everything but the frame-count word
// for a mode other than 1 and 2; the instance state and the samples for an
// empty block; bytes no call reads) is poisoned for the length of the call.
// After the call the target checks what a host relies on and aborts, so the
// fuzzer records the input, when any of it does not hold.
#include <sanitizer/asan_interface.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "include/orvo.h"

// The deliverable's code is linked in, and its OrvoProc is called directly,
// under the type the public header gives a host.
extern "C" std::remove_pointer_t<OrvoProcFn> OrvoProc;

#ifndef ORVO_GUARD
#error "build with a deliverable's settings (fuzz/CMakeLists.txt)"
#endif

#ifdef ORVO_FUZZ_MAX_LEN
static_assert(orvo_fuzz::kMaxUsefulInput <= ORVO_FUZZ_MAX_LEN,
              "raise ORVO_FUZZ_MAX_LEN in fuzz/CMakeLists.txt");
#endif

namespace {

using namespace orvo_fuzz;

// --- the caller's floating-point registers -----------------------------------

uint32_t ReadMxcsr() {
  uint32_t v;
  asm volatile("stmxcsr %0" : "=m"(v) : : "memory");
  return v;
}

void WriteMxcsr(uint32_t v) { asm volatile("ldmxcsr %0" : : "m"(v) : "memory"); }

uint16_t ReadX87Control() {
  uint16_t v;
  asm volatile("fnstcw %0" : "=m"(v) : : "memory");
  return v;
}

void WriteX87Control(uint16_t v) { asm volatile("fldcw %0" : : "m"(v) : "memory"); }

// Loading a DAZ bit the processor does not have faults, so the entry value
// keeps only the bits this processor's MXCSR_MASK allows.
uint32_t MxcsrMask() {
  alignas(16) uint8_t area[512];
  std::memset(area, 0, sizeof area);
  asm volatile("fxsave %0" : "+m"(area));
  uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask != 0 ? mask : 0xFFBFu;  // a zero mask predates the field: no DAZ
}

const uint32_t kMxcsrMask = MxcsrMask();

constexpr uint32_t kMxcsrStatusFlags = 0x003F;
constexpr uint32_t kMxcsrControlBits = 0xFFC0;

// --- blocks -----------------------------------------------------------------

// One malloc of exactly n bytes (n may be 0: a zero-sized allocation still
// has an address, and ASan reports any access through it).
class Block {
 public:
  explicit Block(size_t n) : size_(n), data_(static_cast<uint8_t*>(std::malloc(n))) {
    if (data_ == nullptr) std::abort();
  }
  ~Block() { std::free(data_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  template <class T>
  T* as() const {
    return reinterpret_cast<T*>(data_);
  }
  std::vector<uint8_t> Copy() const { return {data_, data_ + size_}; }
  bool Same(const std::vector<uint8_t>& before) const {
    return before.size() == size_ && (size_ == 0 || std::memcmp(before.data(), data_, size_) == 0);
  }
  void Poison() const { ASAN_POISON_MEMORY_REGION(data_, size_); }
  void Unpoison() const { ASAN_UNPOISON_MEMORY_REGION(data_, size_); }

  // Poisons the 8-byte shadow granules that lie wholly inside [from, to):
  // the finest AddressSanitizer can tell apart.
  void PoisonGranules(size_t from, size_t to) const {
    constexpr size_t kGranule = 8;
    if (reinterpret_cast<uintptr_t>(data_) % kGranule != 0) return;
    const size_t first = (from + kGranule - 1) / kGranule * kGranule;
    const size_t last = std::min(to, size_) / kGranule * kGranule;
    if (first < last) ASAN_POISON_MEMORY_REGION(data_ + first, last - first);
  }

 private:
  size_t size_;
  uint8_t* data_;
};

struct Range {
  size_t from, to;
};

// Bytes that no call reads or writes: a host may keep its own data there.
std::vector<Range> UnreadParameterBytes() {
  std::vector<Range> r{{0, 4}, {264, 272}, {436, 440}, {444, 448}};
  const size_t sections[] = {52, 76, 100, 124, 148, 292, 316, 356};
  for (size_t s : sections) r.push_back({s + 12, s + 16});
  for (size_t b : {size_t(172), size_t(212)}) {
    r.push_back({b + 20, b + 24});
    r.push_back({b + 32, b + 36});
  }
  return r;
}

std::vector<Range> UnreadStateBytes() {
  std::vector<Range> r{{4, 12}, {20, 32}, {88, 96}, {112, 120}};
  for (size_t c = 0; c < 2; ++c) {
    const size_t base = offsetof(InstanceState, channels) + c * sizeof(ChannelState);
    r.push_back({base + 8, base + 16});
    r.push_back({base + 20, base + 28});
  }
  return r;
}

const std::vector<Range> kUnreadResourceBytes{{0, 32}, {36, 48}, {52, 64}};
const std::vector<Range> kUnreadTimingBytes{{48, 96}};

// The InstanceState bytes a call with frames may change, per mode.
std::array<bool, sizeof(InstanceState)> WritableStateBytes(int channels) {
  std::array<bool, sizeof(InstanceState)> w{};
  auto mark = [&](size_t offset, size_t n) {
    for (size_t i = 0; i < n; ++i) w[offset + i] = true;
  };
  mark(offsetof(InstanceState, noiseSeed), 4);
  mark(offsetof(InstanceState, oscCos), 4);
  mark(offsetof(InstanceState, oscSin), 4);
  mark(offsetof(InstanceState, cellMajor), 8);
  mark(offsetof(InstanceState, cellMinor), 8);
  mark(offsetof(InstanceState, inputPeakAll), 4);
  mark(offsetof(InstanceState, outputPeakAll), 4);
  mark(offsetof(InstanceState, cellMin), 4);
  for (int c = 0; c < channels; ++c) {
    const size_t base = offsetof(InstanceState, channels) + c * sizeof(ChannelState);
    mark(base + offsetof(ChannelState, feedbackSample), 4);
    mark(base + offsetof(ChannelState, envelopeA), 4);
    mark(base + offsetof(ChannelState, envelopeB), 4);
    mark(offsetof(InstanceState, inputPeak) + 4 * c, 4);
    mark(offsetof(InstanceState, outputPeak) + 4 * c, 4);
  }
  return w;
}

// --- realistic blocks ---------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 48000.0;

// w = x - c2*s; y = c1*w - c0*s is the all-pass (z^-1 - a)/(1 - a*z^-1) for
// c0 = -1, c1 = c2 = -a, so (x + y)/2 and (x - y)/2 are complementary bands.
FirstOrderSection AllPass(double a) { return {-1.0f, float(-a), float(-a)}; }

SecondOrderSection PassThrough() { return {0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f}; }

SecondOrderSection LowPass(double hz, uint32_t unused) {
  const double w0 = 2.0 * kPi * hz / kSampleRate;
  const double alpha = std::sin(w0) / (2.0 * 0.7071067811865476);
  const double a0 = 1.0 + alpha;
  const double c = std::cos(w0);
  const float b0 = float((1.0 - c) / 2.0 / a0);
  return {b0, float((1.0 - c) / a0), b0, unused, float((1.0 - alpha) / a0), float(-2.0 * c / a0)};
}

// Coefficients a host would compute: stable sections, sensible gains and the
// switches from knob 0. Words no call reads keep their input bytes.
void WriteRealisticParams(ParameterBlock& p, const uint32_t* knobs) {
  const uint32_t sw = knobs[0], level = knobs[3];
  const double hum = 2.0 * kPi * 50.0 / kSampleRate;
  p.oscStepCos = float(std::cos(hum));
  p.oscStepSin = float(std::sin(hum));
  p.oscSquareGain = 2e-5f;
  p.oscLinearGain = 3e-5f;
  p.inputSection = AllPass(0.6);
  p.blendMode = int32_t((sw >> 1) & 3);
  p.blendAmount = 0.5f;
  p.feedbackDetect = int32_t(sw & 1);
  p.detectorGain = 1.0f;
  for (int k = 0; k < 5; ++k) {
    const uint32_t unused = p.detectorSections[k].unused12;
    p.detectorSections[k] = (sw & 0x80) ? PassThrough() : LowPass(400.0 * (k + 1), 0);
    p.detectorSections[k].unused12 = unused;
  }
  const float thresholdDb = -4.0f * float(level & 15);
  auto band = [&](BandCompressorParams& b, double a, int32_t enable) {
    b.split = AllPass(a);
    b.attackCoef = 0.9f;
    b.releaseCoef = 0.999f;
    b.slope = 0.5f;
    b.thresholdDb = thresholdDb;
    b.enable = enable;
  };
  band(p.bandCompA, 0.3, int32_t((sw >> 3) & 1));
  band(p.bandCompB, -0.3, int32_t((sw >> 4) & 1));
  const float scales[4] = {1.0f, 0.5f, 4.0f, 16.0f};
  p.timingScale = scales[(level >> 4) & 3];
  p.fixedCoefMajor = 0.999f;
  p.fixedCoefMinor = 0.9999f;
  p.gainFloor = 0.1f;
  p.gainC0 = 0.05f;
  p.gainC1 = 0.9f;
  p.gainC2 = 0.1f;
  p.gainC3 = -0.05f;
  p.outputSection1 = LowPass(18000.0, p.outputSection1.unused12);
  p.outputSection2 = LowPass(12000.0, p.outputSection2.unused12);
  p.outputSplit = AllPass(0.5);
  p.outputGain = (level & 0x40) ? 2.0f : 1.0f;
  p.noiseSection = LowPass(1000.0, p.noiseSection.unused12);
  p.noiseLevel = (level & 0x80) ? 1e-3f : 0.0f;
  p.satShelf1 = AllPass(0.2);
  p.satShelf1Filtered = 0.5f;
  p.satShelf1Direct = 0.5f;
  p.satShelf2 = AllPass(-0.2);
  p.satShelf2Filtered = 0.3f;
  p.satShelf2Direct = 0.7f;
  p.clipKnee = 1.0f;
  p.clipNegGain = 0.2f;
  p.clipPosGain = 0.25f;
  p.clipLinear = 0.2f;
  p.bypass = int32_t((sw >> 5) & 1);
  p.saturationEnable = int32_t((sw >> 6) & 1);
}

// A fresh instance: oscillator on the unit circle, cell at rest, meters reset.
void WriteRealisticState(InstanceState& s, const uint32_t* knobs) {
  s.noiseSeed = int32_t(knobs[3] * 0x01010101u);
  s.oscCos = 1.0f;
  s.oscSin = 0.0f;
  for (ChannelState& c : s.channels) {
    c.feedbackSample = 0.0f;
    c.envelopeA = 0.0f;
    c.envelopeB = 0.0f;
  }
  s.cellMajor = 0.75;
  s.cellMinor = 0.25;
  for (int c = 0; c < 2; ++c) s.inputPeak[c] = s.outputPeak[c] = 0.0f;
  s.inputPeakAll = s.outputPeakAll = 0.0f;
  s.cellMin = 1.0f;
}

// Tables that keep their invariants, shaped by knob 1: the level span, tied
// breakpoints, a second set that differs, the first and last timing points.
void WriteRealisticTables(LevelCurveTables& l, TimingTables& t, const uint32_t* knobs) {
  const uint32_t shape = knobs[1];
  const double top = std::ldexp(1.0, int(shape & 7) - 4);
  constexpr int n = LevelCurveTables::kPoints;
  for (int set = 0; set < 2; ++set) {
    for (int i = 0; i < n; ++i) {
      const double f = double(i) / (n - 1);
      l.levelPoints[set][i] = float(set == 0 ? top * f * f : top * f);
      l.levelValues[set][i] = float(set == 1 && (shape & 0x10) ? 1.0 - 0.5 * f : 1.0 - 0.9 * f);
    }
    if (shape & 0x08) {
      l.levelPoints[set][12] = l.levelPoints[set][13];
      l.levelPoints[set][20] = l.levelPoints[set][21] = l.levelPoints[set][22];
    }
  }
  constexpr int m = TimingTables::kPoints;
  const float firsts[4] = {1.0f, 1.0f, 1.5f, 4.0f};
  const double first = firsts[(shape >> 5) & 3];
  for (int i = 0; i < m - 1; ++i) t.timingPoints[i] = float(first * std::pow(10.0, -0.3 * i));
  t.timingPoints[m - 1] = (shape & 0x80) ? 0.0f : float(first * 1e-4);
  for (int i = 0; i < m; ++i) {
    const double f = double(i) / (m - 1);
    t.timingMajor[i] = float(0.9 + 0.0999 * f);
    t.timingMinor[i] = float(0.99 + 0.00999 * f);
  }
}

// --- special values -------------------------------------------------------------

constexpr uint32_t kSpecialFloats[16] = {
    0x7FC00000,  // quiet NaN
    0xFFC00000,  // negative quiet NaN
    0x7FA00000,  // signalling NaN
    0x7F800000,  // +inf
    0xFF800000,  // -inf
    0x00000000,  // +0
    0x80000000,  // -0
    0x7F7FFFFF,  // largest float
    0xFF7FFFFF,  // most negative float
    0x00800000,  // smallest normal
    0x00000001,  // smallest subnormal
    0x007FFFFF,  // largest subnormal
    0x80000001,  // negative subnormal
    0x3F800000,  // 1
    0xBF800000,  // -1
    0x7149F2CA,  // 1e30
};

constexpr uint64_t kSpecialDoubles[16] = {
    0x7FF8000000000000, 0xFFF8000000000000, 0x7FF4000000000000,
    0x7FF0000000000000, 0xFFF0000000000000, 0x0000000000000000,
    0x8000000000000000, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,
    0x0010000000000000, 0x0000000000000001, 0x000FFFFFFFFFFFFF,
    0x36A0000000000000,  // the smallest float subnormal, as a double
    0x3FF0000000000000, 0xBFF0000000000000,
    0x7E37E43C8800759C,  // 1e300
};

void PutWord(uint8_t* at, uint32_t bits) { std::memcpy(at, &bits, 4); }
void PutDouble(uint8_t* at, uint64_t bits) { std::memcpy(at, &bits, 8); }

// --- one call -------------------------------------------------------------------

struct Case {
  Plan plan;
  Header header;
};

[[noreturn]] void Fail(const Case& c, uint32_t entryMxcsr, uint32_t afterMxcsr, const char* what,
                       const char* detail = "") {
  std::fprintf(stderr,
               "orvo_fuzz: %s%s\n  mode %d, frames %d, MXCSR entry 0x%04x after 0x%04x, "
               "x87 control 0x%04x, layout 0x%02x, realism 0x%02x\n",
               what, detail, c.plan.channelMode, c.plan.frameCount, entryMxcsr, afterMxcsr,
               c.plan.x87Control, c.header.layout, c.header.realism);
  std::abort();
}

// The MXCSR a caller gets back, per guard variant.
bool MxcsrKept(uint32_t entry, uint32_t after) {
#if ORVO_GUARD == 2
  // Only FTZ and DAZ are put back; every other control bit is never changed,
  // and the status flags raised inside the call stay raised.
  return (after & kMxcsrControlBits) == (entry & kMxcsrControlBits) &&
         (after & entry & kMxcsrStatusFlags) == (entry & kMxcsrStatusFlags) &&
         (after & ~0xFFFFu) == 0;
#else
  // Whole-register guard: exactly the caller's value, status flags included.
  // The x87-only builds never touch the register, which comes to the same.
  return after == entry;
#endif
}

class Instance {
 public:
  explicit Instance(const Plan& p)
      : params_(sizeof(ParameterBlock)),
        state_(sizeof(InstanceState)),
        store_(size_t(p.storeDoubles) * sizeof(double)),
        level_(sizeof(LevelCurveTables)),
        timing_(sizeof(TimingTables)),
        resources_(sizeof(ResourceBlock)),
        inputDescriptors_(size_t(p.channels) * sizeof(BufferDescriptor)),
        framesProcessed_(sizeof(int32_t)) {
    for (int b = 0; b < p.input.bufferCount; ++b)
      inputs_.push_back(std::make_unique<Block>(p.input.length[b] * sizeof(float)));
    if (p.inPlace == InPlace::kSeparate) {
      for (int b = 0; b < p.output.bufferCount; ++b)
        outputs_.push_back(std::make_unique<Block>(p.output.length[b] * sizeof(float)));
    }
    if (p.inPlace != InPlace::kSameDescriptors)
      outputDescriptors_ = std::make_unique<Block>(inputDescriptors_.size());
  }

  Block params_, state_, store_, level_, timing_, resources_, inputDescriptors_, framesProcessed_;
  std::vector<std::unique_ptr<Block>> inputs_, outputs_;
  std::unique_ptr<Block> outputDescriptors_;

  const Block& outputDescriptors() const {
    return outputDescriptors_ ? *outputDescriptors_ : inputDescriptors_;
  }
  const std::vector<std::unique_ptr<Block>>& outputBuffers() const {
    return outputs_.empty() ? inputs_ : outputs_;
  }

  const char* NameOf(const Block* b) const {
    if (b == &params_) return "ParameterBlock";
    if (b == &state_) return "InstanceState";
    if (b == &store_) return "FilterStateStore";
    if (b == &level_) return "LevelCurveTables";
    if (b == &timing_) return "TimingTables";
    if (b == &resources_) return "ResourceBlock";
    if (b == &inputDescriptors_) return "input BufferDescriptors";
    if (b == outputDescriptors_.get()) return "output BufferDescriptors";
    for (auto& i : inputs_)
      if (b == i.get()) return "an input sample buffer";
    return "an output sample buffer";
  }

  // Every block a call may touch, for poisoning and comparing.
  std::vector<const Block*> All() const {
    std::vector<const Block*> all{&params_, &state_,     &store_,           &level_,
                                  &timing_, &resources_, &inputDescriptors_};
    if (outputDescriptors_) all.push_back(outputDescriptors_.get());
    for (auto& b : inputs_) all.push_back(b.get());
    for (auto& b : outputs_) all.push_back(b.get());
    return all;
  }
};

float* SampleAt(const std::vector<std::unique_ptr<Block>>& buffers, const BufferShape& shape,
                int channel, size_t frame) {
  float* base = buffers[size_t(shape.buffer[channel])]->as<float>() + shape.base[channel];
  return base + std::ptrdiff_t(frame) * shape.stride[channel];
}

size_t IndexOf(const std::vector<const Block*>& all, const Block* b) {
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == b) return i;
  std::abort();
}

void FillDescriptors(const Block& d, const std::vector<std::unique_ptr<Block>>& buffers,
                     const BufferShape& shape, int channels) {
  std::memset(d.data(), 0xEE, d.size());  // the unread bytes; compared afterwards
  for (int c = 0; c < channels; ++c) {
    BufferDescriptor* r = d.as<BufferDescriptor>() + c;
    r->samples = buffers[size_t(shape.buffer[c])]->as<float>() + shape.base[c];
    r->stride = shape.stride[c];
  }
}

void ApplyOverride(const Override& o, const Instance& in, const Plan& plan) {
  const uint32_t cls = (o.target >> 8) % kOverrideClasses;
  const uint32_t index = o.target & 0xFF;
  const uint32_t f = kSpecialFloats[o.value % 16];
  const uint64_t d = kSpecialDoubles[o.value % 16];
  switch (cls) {
    case kParamWord:
      PutWord(in.params_.data() + 4 * (index % (sizeof(ParameterBlock) / 4)), f);
      break;
    case kStateWord:
      PutWord(in.state_.data() + 4 * (index % (sizeof(InstanceState) / 4)), f);
      break;
    case kStateDouble:
      PutDouble(in.state_.data() + (index % 2 ? offsetof(InstanceState, cellMinor)
                                              : offsetof(InstanceState, cellMajor)),
                d);
      break;
    case kStoreDouble:
      PutDouble(in.store_.data() + 8 * (index % size_t(plan.storeDoubles)), d);
      break;
    case kLevelEntry:
      PutWord(in.level_.data() + 4 * (index % (sizeof(LevelCurveTables) / 4)), f);
      break;
    case kTimingEntry:
      PutWord(in.timing_.data() + 4 * (index % (sizeof(TimingTables) / 4)), f);
      break;
    case kInputSample: {
      const size_t buffer = (index >> 7) % in.inputs_.size();
      const Block& b = *in.inputs_[buffer];
      const size_t floats = b.size() / 4;
      if (floats) PutWord(b.data() + 4 * ((index & 0x7F) % floats), f);
      break;
    }
    case kTableOrder: {
      // One of the 26- or 12-entry arrays, and a neighbour inside it.
      constexpr uint32_t kLevelEntries = sizeof(LevelCurveTables) / 4;
      constexpr uint32_t kTimingEntries = sizeof(TimingTables) / 4;
      const uint32_t i = index % (kLevelEntries + kTimingEntries);
      uint8_t* array;
      uint32_t n, j;
      if (i < kLevelEntries) {
        n = LevelCurveTables::kPoints;
        array = in.level_.data() + 4 * (i / n * n);
      } else {
        n = TimingTables::kPoints;
        array = in.timing_.data() + 4 * ((i - kLevelEntries) / n * n);
      }
      j = (i < kLevelEntries ? i : i - kLevelEntries) % n;
      const uint32_t k = j + 1 < n ? j + 1 : j - 1;
      uint32_t a, b;
      std::memcpy(&a, array + 4 * j, 4);
      std::memcpy(&b, array + 4 * k, 4);
      switch (o.value % 4) {
        case 0: PutWord(array + 4 * j, b); break;  // tied neighbours
        case 1:                                     // swapped neighbours
          PutWord(array + 4 * j, b);
          PutWord(array + 4 * k, a);
          break;
        default: {  // one step beyond the neighbour, either way
          float neighbour;
          std::memcpy(&neighbour, &b, 4);
          const float beyond = std::nextafter(neighbour, o.value % 4 == 2 ? INFINITY : -INFINITY);
          std::memcpy(array + 4 * j, &beyond, 4);
          break;
        }
      }
      break;
    }
    case kSwitch: {
      const size_t offsets[6] = {offsetof(ParameterBlock, blendMode),
                                 offsetof(ParameterBlock, feedbackDetect),
                                 offsetof(ParameterBlock, bandCompA.enable),
                                 offsetof(ParameterBlock, bandCompB.enable),
                                 offsetof(ParameterBlock, bypass),
                                 offsetof(ParameterBlock, saturationEnable)};
      const uint32_t values[4] = {0, 1, 2, 0xFFFFFFFF};
      PutWord(in.params_.data() + offsets[index % 6], values[o.value % 4]);
      break;
    }
  }
}

void Run(const Case& c, FuzzedDataProvider& data) {
  const Plan& plan = c.plan;
  const Header& h = c.header;
  Instance in(plan);

  // Blocks: input bytes first (zeros where the input has run out), then
  // what a host would have written, then the overrides.
  auto take = [&](const Block& b) {
    std::memset(b.data(), 0, b.size());
    data.ConsumeData(b.data(), b.size());
  };
  take(in.params_);
  take(in.state_);
  uint8_t store[kStoreStreamBytes] = {};
  data.ConsumeData(store, sizeof store);
  std::memcpy(in.store_.data(), store, in.store_.size());
  take(in.level_);
  take(in.timing_);

  if (h.realism & realism::kParams) WriteRealisticParams(*in.params_.as<ParameterBlock>(), h.knobs);
  if (h.realism & realism::kState) WriteRealisticState(*in.state_.as<InstanceState>(), h.knobs);
  if (h.realism & realism::kTables)
    WriteRealisticTables(*in.level_.as<LevelCurveTables>(), *in.timing_.as<TimingTables>(), h.knobs);
  if (h.realism & realism::kZeroStore) std::memset(in.store_.data(), 0, in.store_.size());

  // Samples: every input byte a pattern first, so the gaps between strided
  // samples are defined, then one value per channel and frame.
  for (auto& b : in.inputs_) std::memset(b->data(), 0x5A, b->size());
  for (auto& b : in.outputs_) std::memset(b->data(), 0xA5, b->size());
  const size_t frames = plan.frameCount > 0 ? size_t(plan.frameCount) : 0;
  if (frames) {
    const uint32_t k2 = h.knobs[2];
    const double amplitude = std::ldexp(1.0, int(k2 & 15) - 12);
    const double cycles = double((k2 >> 4) + 1) / 256.0;
    for (size_t f = 0; f < frames; ++f) {
      for (int ch = 0; ch < plan.channels; ++ch) {
        float v = 0.0f;
        data.ConsumeData(&v, sizeof v);
        if (h.realism & realism::kSineSamples)
          v = float(amplitude * (ch ? 0.5 : 1.0) * std::sin(2.0 * kPi * cycles * double(f) + ch));
        std::memcpy(SampleAt(in.inputs_, plan.input, ch, f), &v, sizeof v);
      }
    }
  }

  for (uint32_t i = 0; i < h.overrideCount; ++i) ApplyOverride(h.overrides[i], in, plan);

  // The unread bytes of the resource block carry a pattern too.
  std::memset(in.resources_.data(), 0xCD, in.resources_.size());
  ResourceBlock* resources = in.resources_.as<ResourceBlock>();
  resources->filterStore = in.store_.as<double>();
  resources->levelCurves = in.level_.as<float>();
  resources->timingTables = in.timing_.as<float>();
  FillDescriptors(in.inputDescriptors_, in.inputs_, plan.input, plan.channels);
  if (plan.inPlace == InPlace::kCopiedDescriptors) {
    std::memcpy(in.outputDescriptors_->data(), in.inputDescriptors_.data(),
                in.inputDescriptors_.size());
  } else if (plan.inPlace == InPlace::kSeparate) {
    FillDescriptors(*in.outputDescriptors_, in.outputs_, plan.output, plan.channels);
  }
  // Anything but the frame count, so that storing it is seen.
  const int32_t notTheCount = plan.frameCount ^ 0x5A5A5A5A;
  std::memcpy(in.framesProcessed_.data(), &notTheCount, 4);

  // What the blocks held before the call.
  std::vector<std::vector<uint8_t>> before;
  for (const Block* b : in.All()) before.push_back(b->Copy());

  const bool active = plan.channelMode == ORVO_MONO || plan.channelMode == ORVO_STEREO;
  const bool processes = active && plan.frameCount > 0;

  // A mode other than 1 and 2 reads nothing; an empty block reads no state
  // and no sample; and no call reads the bytes marked unread.
  if (!active) {
    for (const Block* b : in.All()) b->Poison();
  } else {
    if (!processes) {
      in.state_.Poison();
      for (auto& b : in.inputs_) b->Poison();
      for (auto& b : in.outputs_) b->Poison();
    }
    for (const Range& r : UnreadParameterBytes()) in.params_.PoisonGranules(r.from, r.to);
    for (const Range& r : UnreadStateBytes()) in.state_.PoisonGranules(r.from, r.to);
    for (const Range& r : kUnreadResourceBytes) in.resources_.PoisonGranules(r.from, r.to);
    for (const Range& r : kUnreadTimingBytes) in.timing_.PoisonGranules(r.from, r.to);
    for (const Block* d : {&in.inputDescriptors_, in.outputDescriptors_.get()}) {
      if (d == nullptr) continue;
      for (int ch = 0; ch < plan.channels; ++ch) {
        const size_t base = size_t(ch) * sizeof(BufferDescriptor);
        d->PoisonGranules(base + 8, base + sizeof(BufferDescriptor));
      }
    }
  }

  const uint32_t entryMxcsr = plan.mxcsr & kMxcsrMask;
  const uint32_t hostMxcsr = ReadMxcsr();
  const uint16_t hostX87 = ReadX87Control();
  WriteX87Control(plan.x87Control);
  WriteMxcsr(entryMxcsr);
  const uint32_t mxcsrAtCall = ReadMxcsr();
  const uint16_t x87AtCall = ReadX87Control();
  OrvoProc(in.inputDescriptors_.as<BufferDescriptor>(), 0xDEADBEEF, plan.frameCount,
           in.outputDescriptors().as<BufferDescriptor>(), plan.channelMode,
           in.framesProcessed_.as<int32_t>(), in.params_.as<ParameterBlock>(),
           in.state_.as<InstanceState>(), in.resources_.as<ResourceBlock>(), 0xFEEDFACE);
  const uint32_t mxcsrAfter = ReadMxcsr();
  const uint16_t x87After = ReadX87Control();
  WriteMxcsr(hostMxcsr);
  WriteX87Control(hostX87);

  for (const Block* b : in.All()) b->Unpoison();

  auto fail = [&](const char* what) { Fail(c, mxcsrAtCall, mxcsrAfter, what); };
  // Names the block and the first 8-byte word that differs.
  auto failAt = [&](const char* what, const Block& b, const std::vector<uint8_t>& was) {
    size_t k = 0;
    while (k < b.size() && b.data()[k] == was[k]) ++k;
    const size_t word = k / 8 * 8;
    char detail[160];
    uint64_t old = 0, now = 0;
    std::memcpy(&old, was.data() + word, std::min<size_t>(8, b.size() - word));
    std::memcpy(&now, b.data() + word, std::min<size_t>(8, b.size() - word));
    std::snprintf(detail, sizeof detail, ": %s, bytes %zu.. were 0x%016llx, now 0x%016llx",
                  in.NameOf(&b), word, (unsigned long long)old, (unsigned long long)now);
    Fail(c, mxcsrAtCall, mxcsrAfter, what, detail);
  };

  int32_t reported;
  std::memcpy(&reported, in.framesProcessed_.data(), 4);
  if (reported != plan.frameCount) fail("framesProcessed is not the frame count");
  if (!MxcsrKept(mxcsrAtCall, mxcsrAfter)) fail("MXCSR not restored as the guard promises");
  if (x87After != x87AtCall) fail("x87 control word changed");

  const std::vector<const Block*> all = in.All();
  if (!processes) {
    // Nothing but the frame count may change, bit for bit: the store is
    // written back with the values it was loaded with.
    for (size_t i = 0; i < all.size(); ++i)
      if (!all[i]->Same(before[i]))
        failAt("a call that processes nothing changed a block", *all[i], before[i]);
    return;
  }

  // Blocks and buffers the library only reads.
  for (size_t i = 0; i < all.size(); ++i) {
    const Block* b = all[i];
    const bool written = b == &in.state_ || b == &in.store_;
    bool isOutput = false;
    for (auto& o : in.outputBuffers())
      if (b == o.get()) isOutput = true;
    if (!written && !isOutput && !b->Same(before[i]))
      failAt("a block the library only reads was changed", *b, before[i]);
  }

  // State bytes outside the fields this mode writes.
  const auto writable = WritableStateBytes(plan.channels);
  const std::vector<uint8_t>& stateBefore = before[IndexOf(all, &in.state_)];
  for (size_t i = 0; i < sizeof(InstanceState); ++i) {
    if (!writable[i] && in.state_.data()[i] != stateBefore[i]) {
      char detail[64];
      std::snprintf(detail, sizeof detail, ": byte %zu", i);
      Fail(c, mxcsrAtCall, mxcsrAfter, "an InstanceState byte outside the mode's fields changed",
           detail);
    }
  }

  // Output: no sample besides the ones the descriptors name was written.
  // Each buffer is exactly those samples, so only the gaps of strided layouts
  // remain to check.
  const auto& outputs = in.outputBuffers();
  for (size_t b = 0; b < outputs.size(); ++b) {
    const Block& block = *outputs[b];
    std::vector<bool> reached(block.size() / 4, false);
    for (size_t f = 0; f < frames; ++f) {
      for (int ch = 0; ch < plan.channels; ++ch) {
        if (size_t(plan.output.buffer[ch]) != b) continue;
        reached[size_t(SampleAt(outputs, plan.output, ch, f) - block.as<float>())] = true;
      }
    }
    const std::vector<uint8_t>& was = before[IndexOf(all, &block)];
    for (size_t k = 0; k < reached.size(); ++k) {
      if (!reached[k] && std::memcmp(block.data() + 4 * k, was.data() + 4 * k, 4) != 0)
        fail("a sample between the strided output samples was written");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  Case c;
  HeaderReader reader(data);
  CodeHeader(reader, c.header);
  c.plan = Interpret(c.header);
  Run(c, data);
  return 0;
}

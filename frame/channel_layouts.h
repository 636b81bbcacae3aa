// How the frame loop carries the channels of a call: which value type a
// stage runs on, how many times per frame it runs, where each run's memories
// are, and which samples it reads.
//
// A layout runs the stages once per group: the mono layout has one group of
// one channel; two scalar channels are two groups, channel 0 first; two lanes
// are one group carrying both channels side by side (SSE2 builds).
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>

#include "builds/lanes.h"
#include "primitives/noise_generator.h"
#include "records/blocks.h"

namespace orvo {

/// A channel's place in one buffer. Addresses step in unsigned arithmetic so
/// that any stride, negative or zero included, is defined.
struct Cursor {
  uintptr_t address = 0;
  uintptr_t step = 0;

  Cursor() = default;
  explicit Cursor(const BufferDescriptor& d)
      : address(reinterpret_cast<uintptr_t>(d.samples)),
        step(static_cast<uintptr_t>(intptr_t(d.stride)) * sizeof(float)) {}
  float* get() const { return reinterpret_cast<float*>(address); }
  /// The sample here, widened.
  Real Read() const { return AsReal(LoadSample(get())); }
  void advance() { address += step; }
};

/// What the frame loop asks of a layout: the value type its stages run on
/// (Value), the type of a memory and of a coefficient, how many channels it
/// carries in how many groups, where a group's memories are and which samples
/// it reads, and how the call's working copy of the memories is taken from the
/// filter store and given back. The groups and the values' lanes carry every
/// channel once, and the working copy holds every channel's slots.
template <class L>
concept ChannelLayout =
    requires(typename L::Memory* memory, const typename L::Memory* held, double* store,
             const double* stored, NoisePair noise, const Cursor* in, int group) {
      typename L::Value;
      typename L::Memory;
      typename L::Coefficient;
      { L::kChannels } -> std::convertible_to<int>;
      { L::kGroups } -> std::convertible_to<int>;
      { L::kMemories } -> std::convertible_to<int>;
      { L::First(group) } -> std::same_as<int>;
      { L::Slots(memory, group) } -> std::same_as<typename L::Memory*>;
      { L::Noise(noise, group) } -> std::same_as<typename L::Value>;
      { L::Read(in, group) } -> std::same_as<typename L::Value>;
      L::Load(memory, stored);
      L::Store(store, held);
    } &&
    L::kChannels == L::kGroups * kLanes<typename L::Value> &&
    L::kMemories * kLanes<typename L::Memory> == L::kChannels * slot::kPerChannel;

/// One channel.
struct MonoLayout {
  static constexpr int kChannels = 1;
  static constexpr int kGroups = 1;
  using Value = Real;
  using Memory = double;
  using Coefficient = double;
  static constexpr int kMemories = slot::kPerChannel;

  static constexpr int First(int) { return 0; }
  static Memory* Slots(Memory* memory, int) { return memory; }
  static Value Noise(NoisePair n, int) { return n.first; }
  static Value Read(const Cursor* in, int) { return in[0].Read(); }

  // The working copies are taken and given back as bytes: a double copied
  // through the x87 unit would come back changed if it is a signalling NaN,
  // and a memory no stage touches in the call must return exactly as it was.
  static void Load(Memory* memory, const double* store) {
    std::memcpy(memory, store, kMemories * sizeof(double));
  }
  static void Store(double* store, const Memory* memory) {
    std::memcpy(store, memory, kMemories * sizeof(double));
  }
};

static_assert(ChannelLayout<MonoLayout>);

/// Linked stereo as two scalar channels, each running its own stages in turn.
struct ScalarPairLayout : MonoLayout {
  static constexpr int kChannels = 2;
  static constexpr int kGroups = 2;
  static constexpr int kMemories = 2 * slot::kPerChannel;

  static constexpr int First(int group) { return group; }
  static Memory* Slots(Memory* memory, int group) { return memory + group * slot::kPerChannel; }
  static Value Noise(NoisePair n, int group) { return group == 0 ? n.first : n.second; }
  static Value Read(const Cursor* in, int group) { return in[group].Read(); }

  static void Load(Memory* memory, const double* store) {
    std::memcpy(memory, store, kMemories * sizeof(double));
  }
  static void Store(double* store, const Memory* memory) {
    std::memcpy(store, memory, kMemories * sizeof(double));
  }
};

static_assert(ChannelLayout<ScalarPairLayout>);

#if ORVO_LANES
/// Linked stereo with channel c in lane c of every per-channel value, memory
/// and coefficient.
struct LanePairLayout {
  static constexpr int kChannels = 2;
  static constexpr int kGroups = 1;
  using Value = Lanes;
  using Memory = Lanes;
  using Coefficient = Lanes;
  static constexpr int kMemories = slot::kPerChannel;

  static constexpr int First(int) { return 0; }
  static Memory* Slots(Memory* memory, int) { return memory; }
  static Value Noise(NoisePair n, int) { return Lanes{n.first, n.second}; }
  static Value Read(const Cursor* in, int) {
    return LanesOf(in[0].Read(), in[1].Read());
  }

  // Slot k of channel c into lane c of memory[k], and back, as bit moves in
  // ascending slot order; kept out of the routine so that the frame loop's
  // registers are planned without them.
  [[gnu::noinline]] static void Load(Memory* memory, const double* store) {
    constexpr int n = slot::kPerChannel;
#if ORVO_SSE2_CODE
#pragma GCC unroll 22
    for (int k = 0; k < n; ++k) memory[k] = Lanes(_mm_load_sd(&store[k]));
#pragma GCC unroll 22
    for (int k = 0; k < n; ++k) memory[k] = Lanes(_mm_loadh_pd(__m128d(memory[k]), &store[n + k]));
#else
#pragma GCC unroll 22
    for (int k = 0; k < n; ++k) {
      memory[k] = Lanes(vld1q_lane_f64(&store[n + k], vld1q_dup_f64(&store[k]), 1));
    }
#endif
  }
  [[gnu::noinline]] static void Store(double* store, const Memory* memory) {
    constexpr int n = slot::kPerChannel;
#if ORVO_SSE2_CODE
#pragma GCC unroll 22
    for (int k = 0; k < n; ++k) _mm_storel_pd(&store[k], __m128d(memory[k]));
#pragma GCC unroll 22
    for (int k = 0; k < n; ++k) _mm_storeh_pd(&store[n + k], __m128d(memory[k]));
#else
#pragma GCC unroll 22
    for (int k = 0; k < n; ++k) {
      vst1q_lane_f64(&store[k], memory[k], 0);
      vst1q_lane_f64(&store[n + k], memory[k], 1);
    }
#endif
  }
};
static_assert(ChannelLayout<LanePairLayout>);
#endif

}  // namespace orvo

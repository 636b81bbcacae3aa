// A host's audio thread for the UI tests, on Linux and under wine: blocks of
// a sine through a CLAP plug-in (tests/dpf/clap_host.h), or any plug-in a
// block function runs, while the UI runs on the test's own thread, every
// output sample kept, and afterwards held to the plug-in core run over the
// same blocks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "tests/dpf/clap_host.h"

namespace orvo::test {

constexpr uint32_t kAudioBlock = kMaxFrames;

// The sine a host plays: 1 kHz at -6 dBFS, a radian apart between channels.
inline float Sine(uint64_t frame, int channel) {
  static const double amplitude = std::pow(10.0, -6.0 / 20);
  return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000 * frame / kRate + channel));
}

// Blocks of the sine (silence after `sineBlocks`), back to back or `pace`
// apart, until stopped or full.
class AudioThread {
 public:
  // One block of kAudioBlock frames, planar: false if the plug-in failed it.
  using Block = std::function<bool(float* const* in, float* const* out)>;

  // `deliverables` is the directory of the deliverables the plug-in loads
  // (the core that is held to it loads them from there too).
  AudioThread(int channels, std::string deliverables, Block block, uint32_t maxBlocks,
              std::chrono::microseconds pace = {}, uint32_t sineBlocks = ~0u)
      : block_(std::move(block)), deliverables_(std::move(deliverables)), channels_(channels),
        maxBlocks_(maxBlocks), pace_(pace), sineBlocks_(sineBlocks) {
    out_.assign(static_cast<std::size_t>(maxBlocks) * kAudioBlock * channels_, 0.0f);
    thread_ = std::thread([this] { Run(); });
  }
  AudioThread(ClapPlugin& plugin, uint32_t maxBlocks, std::chrono::microseconds pace = {},
              uint32_t sineBlocks = ~0u)
      : AudioThread(plugin.channels(), ClapDir(), ClapBlock(plugin), maxBlocks, pace, sineBlocks) {}
  ~AudioThread() { Stop(); }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint32_t blocks() const { return blocks_; }
  uint32_t maxBlocks() const { return maxBlocks_; }
  int channels() const { return channels_; }
  const std::string& deliverables() const { return deliverables_; }
  bool failed() const { return failed_; }
  // Channel c of block b.
  const float* Output(uint32_t b, int c) const {
    return out_.data() + (static_cast<std::size_t>(b) * channels_ + c) * kAudioBlock;
  }

 private:
  void Run() {
    std::vector<float> in[2], out[2];
    for (int c = 0; c < channels_; ++c) {
      in[c].assign(kAudioBlock, 0.0f);
      out[c].assign(kAudioBlock, 0.0f);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    for (uint32_t b = 0; b < maxBlocks_ && !stop_; ++b) {
      for (int c = 0; c < channels_; ++c) {
        for (uint32_t i = 0; i < kAudioBlock; ++i) {
          in[c][i] = b < sineBlocks_ ? Sine(uint64_t{b} * kAudioBlock + i, c) : 0.0f;
        }
      }
      if (!block_(ins, outs)) failed_ = true;
      for (int c = 0; c < channels_; ++c) {
        std::memcpy(out_.data() + (static_cast<std::size_t>(b) * channels_ + c) * kAudioBlock, outs[c],
                    kAudioBlock * sizeof(float));
      }
      blocks_ = b + 1;
      if (pace_.count() > 0) std::this_thread::sleep_for(pace_);
    }
  }

  // The CLAP plug-in's block, its events list made here, off the thread.
  static Block ClapBlock(ClapPlugin& plugin) {
    auto events = std::make_shared<Events>();
    return [&plugin, events](float* const* in, float* const* out) {
      return plugin.Run(in, out, kAudioBlock, *events) == CLAP_PROCESS_CONTINUE;
    };
  }

  Block block_;
  std::string deliverables_;
  int channels_;
  uint32_t maxBlocks_;
  std::chrono::microseconds pace_;
  uint32_t sineBlocks_;
  std::vector<float> out_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<uint32_t> blocks_{0};
  std::thread thread_;
};

// What a stopped audio thread got (all sine, untouched controls) is what the
// plug-in core gives over the same blocks, bit for bit.
inline void ExpectTheCoresOutput(const AudioThread& audio, int channels) {
  ASSERT_FALSE(audio.failed());
  kit::PluginCore core(kit::PickDeliverableForThisProcess(), audio.deliverables(), channels, kRate);
  std::vector<float> in[2], expected[2];
  for (int c = 0; c < channels; ++c) {
    in[c].resize(kAudioBlock);
    expected[c].resize(kAudioBlock);
  }
  for (uint32_t b = 0; b < audio.blocks(); ++b) {
    kit::HostBuffers buffers;
    for (int c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < kAudioBlock; ++i) in[c][i] = Sine(uint64_t{b} * kAudioBlock + i, c);
      buffers.in[c] = in[c].data();
      buffers.out[c] = expected[c].data();
    }
    core.Process(buffers, kAudioBlock);
    for (int c = 0; c < channels; ++c) {
      ASSERT_EQ(std::memcmp(audio.Output(b, c), expected[c].data(), kAudioBlock * sizeof(float)), 0)
          << "block " << b << " of " << audio.blocks() << ", channel " << c;
    }
  }
}

// A UI opened and closed ten times by `openPumpClose`, which is told how
// long to leave it open (the first time longer: a process's first UI loads
// the GL), while the audio runs throughout; the audio, stopped, ran all
// along and is the core's over the same blocks.
inline void OpenedAndClosedTenTimes(AudioThread& audio, const std::function<void(int ms)>& openPumpClose) {
  for (int i = 0; i < 10 && !::testing::Test::HasFatalFailure(); ++i) {
    SCOPED_TRACE("opened " + std::to_string(i + 1) + " times");
    openPumpClose(i == 0 ? 300 : 100);
  }
  const uint32_t blocks = audio.blocks();
  audio.Stop();
  ASSERT_LT(blocks, audio.maxBlocks()) << "the audio ran out before the UI was done";
  ASSERT_GT(blocks, 100u);
  ExpectTheCoresOutput(audio, audio.channels());
}

}  // namespace orvo::test

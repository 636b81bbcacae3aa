// The LV2 shell: the host side of the library, as a plug-in. At
// instantiation it picks and loads the deliverable from its own bundle,
// owns every block and designs them for the host's rate; run() designs again
// only when a control has moved, and otherwise only moves samples, so it
// never allocates, locks, logs or calls the system.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <string_view>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/dsp_library.h"
#include "kit/non_finite.h"
#include "kit/processor.h"
#include "lv2/ports.h"

namespace orvo::lv2 {
namespace {

// Frames per library call: what the instance's own copy of the input holds.
constexpr uint32_t kChunk = 256;

struct Instance {
  kit::DspLibrary library;
  const Variant& variant;
  double rate;
  kit::Blocks blocks;
  bool fresh = true;  // no frame since activation

  const float* controls[kit::kControlCount] = {};
  bool designed = false;  // for the ports' values, once
  float designedFor[kit::kControlCount] = {};
  float* meters[kMeterCount] = {};
  const float* in[2] = {};
  float* out[2] = {};
  float chunk[kChunk * 2];

  Instance(const char* deliverable, const char* bundle, const Variant& v, double sampleRate)
      : library(deliverable, bundle), variant(v), rate(sampleRate) {
    blocks = kit::Design(kit::Controls{}, rate);
    // One priming call on a copy, off the audio thread: the deliverable's
    // code and data are paged in before the first real block.
    kit::Blocks primer = blocks;
    std::fill(std::begin(chunk), std::end(chunk), 0.0f);
    kit::ProcessInterleaved(library.proc(), primer, chunk, chunk, variant.channels, kChunk);
  }
};

float ToDb(float linear, double floor) {
  if (!(linear > 0.0f)) return static_cast<float>(floor);
  return static_cast<float>(std::max(floor, 20.0 * std::log10(linear)));
}

// Designs the blocks for the ports' values if any has moved. A value outside
// the table's range (a host may send one) is taken at the nearest end.
void Redesign(Instance& p) {
  const auto table = kit::ControlTable();
  bool moved = !p.designed;
  for (uint32_t i = 0; i < table.size(); ++i) {
    if (p.controls[i] == nullptr) return;  // not connected yet: keep the design
    const float now = *p.controls[i], then = p.designedFor[i];
    moved = moved || !(now == then || (std::isnan(now) && std::isnan(then)));
  }
  if (!moved) return;
  p.designed = true;
  kit::Controls controls;
  for (uint32_t i = 0; i < table.size(); ++i) {
    const float value = *p.controls[i];
    p.designedFor[i] = value;
    const double v = std::isnan(value) ? table[i].Default()
                                       : std::clamp<double>(value, table[i].minimum,
                                                            table[i].maximum);
    table[i].set(controls, v);
  }
  kit::DesignCoefficients(controls, p.rate, p.blocks.params, p.blocks.curves, p.blocks.timing);
  if (p.fresh) {
    kit::ResetState(p.blocks.params, p.blocks.curves, p.blocks.state, p.blocks.store);
  }
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const*) {
  const Variant* variant = nullptr;
  for (const Variant& v : kVariants) {
    if (std::string_view(descriptor->URI) == v.uri) variant = &v;
  }
  if (variant == nullptr || !(rate > 0)) return nullptr;
  try {
    return new Instance(kit::PickDeliverableForThisProcess(), bundle, *variant, rate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", descriptor->URI, e.what());
    return nullptr;
  }
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance& p = *static_cast<Instance*>(handle);
  const int channels = p.variant.channels;
  float* samples = static_cast<float*>(data);
  if (port < ControlCount()) {
    p.controls[port] = samples;
  } else if (port < MeterPort(kMeterCount)) {
    p.meters[port - MeterPort(0)] = samples;
  } else if (port < AudioOutPort(0, channels)) {
    p.in[port - AudioInPort(0)] = samples;
  } else if (port < PortCount(channels)) {
    p.out[port - AudioOutPort(0, channels)] = samples;
  }
}

void Activate(LV2_Handle handle) {
  Instance& p = *static_cast<Instance*>(handle);
  p.fresh = true;
  kit::ResetState(p.blocks.params, p.blocks.curves, p.blocks.state, p.blocks.store);
}

void Run(LV2_Handle handle, uint32_t frames) {
  Instance& p = *static_cast<Instance*>(handle);
  const int channels = p.variant.channels;
  Redesign(p);
  // The meters speak of this call alone.
  kit::TakeMeters(p.blocks.state);
  float inputPeak = 0.0f, outputPeak = 0.0f, cellMin = std::numeric_limits<float>::max();
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(kChunk, frames - done);
    for (uint32_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) p.chunk[i * channels + c] = p.in[c][done + i];
    }
    kit::ProcessInterleavedFinite(p.library.proc(), p.blocks, p.chunk, channels,
                                  static_cast<int32_t>(n));
    const kit::Meters m = kit::TakeMeters(p.blocks.state);
    inputPeak = std::max(inputPeak, m.inputPeak);
    outputPeak = std::max(outputPeak, m.outputPeak);
    cellMin = std::min(cellMin, m.cellMin);
    for (uint32_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) p.out[c][done + i] = p.chunk[i * channels + c];
    }
    done += n;
  }
  if (frames > 0) p.fresh = false;
  const auto write = [&](int meter, float value) {
    if (p.meters[meter] != nullptr) *p.meters[meter] = value;
  };
  if (frames > 0) {
    write(kGainReduction,
          std::clamp(static_cast<float>(kit::GainReductionDb(cellMin)), 0.0f,
                     static_cast<float>(kMeters[kGainReduction].maximum)));
    write(kInputPeak, ToDb(inputPeak, kMeters[kInputPeak].minimum));
    write(kOutputPeak, ToDb(outputPeak, kMeters[kOutputPeak].minimum));
  }
}

void Cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* ExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptors[] = {
    {kVariants[0].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
    {kVariants[1].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
};
static_assert(std::size(kDescriptors) == std::size(kVariants));

}  // namespace
}  // namespace orvo::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < std::size(orvo::lv2::kDescriptors) ? &orvo::lv2::kDescriptors[index] : nullptr;
}

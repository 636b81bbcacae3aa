// The LV2 shell: the ports mapped onto the plug-in core, which does all the
// rest. At instantiation it loads the deliverable that suits the processor
// from its own bundle; run() hands the core the controls that moved and the
// host's buffers, and never allocates, locks, logs or calls the system.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string_view>

#include "kit/control_table.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "lv2/ports.h"

namespace orvo::lv2 {
namespace {

// The core and the host's port pointers: ConnectPort only stores them, Run reads and writes
// through them. A port not yet connected is null.
struct Instance {
  kit::PluginCore core;
  const float* controls[kit::kControlCount] = {};
  float* meters[kMeterCount] = {};
  const float* in[2] = {};
  float* out[2] = {};

  Instance(const char* deliverable, const char* bundle, const Variant& v, double rate)
      : core(deliverable, bundle, v.channels, rate) {}
};

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const*) {
  const Variant* variant = nullptr;
  for (const Variant& v : kVariants) {
    // One Instantiate serves both descriptors; the URI tells which channel count to build.
    if (std::string_view(descriptor->URI) == v.uri) variant = &v;
  }
  // Written as a negation so that a NaN rate is refused too.
  if (variant == nullptr || !(rate > 0)) return nullptr;
  // No exception may cross the C interface: a failed load becomes null, which tells the host there
  // is no instance.
  try {
    return new Instance(kit::PickDeliverableForThisProcess(), bundle, *variant, rate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", descriptor->URI, e.what());
    return nullptr;
  }
}

// Each range test relies on the ones before it having failed; a port past the last is ignored.
void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance& p = *static_cast<Instance*>(handle);
  const int channels = p.core.channels();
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

// The reset marks the core fresh, so controls that the next run() moves apply at once instead of
// gliding.
void Activate(LV2_Handle handle) { static_cast<Instance*>(handle)->core.Reset(); }

void Run(LV2_Handle handle, uint32_t frames) {
  Instance& p = *static_cast<Instance*>(handle);
  // Must come before Process, which starts by designing what moved here; an unconnected port
  // leaves its control as it stands.
  for (uint32_t i = 0; i < ControlCount(); ++i) {
    if (p.controls[i] != nullptr) p.core.SetControl(i, *p.controls[i]);
  }
  kit::HostBuffers buffers;
  for (int c = 0; c < p.core.channels(); ++c) {
    buffers.in[c] = p.in[c];
    buffers.out[c] = p.out[c];
  }
  p.core.Process(buffers, frames);
  // A call of no frames has zero peaks, so the meter ports keep their last reading.
  if (frames == 0) return;
  float values[kMeterCount];
  MeterValues(p.core.meters(), values);
  for (int m = 0; m < kMeterCount; ++m) {
    if (p.meters[m] != nullptr) *p.meters[m] = values[m];
  }
}

void Cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* ExtensionData(const char*) { return nullptr; }

// Same order as kVariants. The null entry is deactivate, which has nothing to do here.
const LV2_Descriptor kDescriptors[] = {
    {kVariants[0].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
    {kVariants[1].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
};
static_assert(std::size(kDescriptors) == std::size(kVariants));

}  // namespace
}  // namespace orvo::lv2

// The host counts up from 0 until it gets null.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < std::size(orvo::lv2::kDescriptors) ? &orvo::lv2::kDescriptors[index] : nullptr;
}

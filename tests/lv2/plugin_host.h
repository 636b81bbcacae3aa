// One instance of the plug-in as a host makes it: the bundle's binary loaded,
// the variant instantiated at a rate, every port connected to buffers of its
// own, the controls at the table's defaults, activated. For the tests and
// the benchmark of run(); ORVO_LV2_BUNDLE names the bundle.
#pragma once

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "lv2/ports.h"

#ifndef ORVO_LV2_BUNDLE
#error "define ORVO_LV2_BUNDLE"
#endif

namespace orvo::lv2 {

struct PluginHost {
  const LV2_Descriptor* descriptor = nullptr;
  LV2_Handle handle = nullptr;  // null if the plug-in did not load
  const Variant& variant;
  float controls[kit::kControlCount];
  float meters[kMeterCount] = {};
  std::vector<float> in[2], out[2];  // maxFrames each

  PluginHost(const Variant& v, double rate, uint32_t maxFrames) : variant(v) {
    void* library = dlopen(ORVO_LV2_BUNDLE "/orvo.so", RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function>(
                                          dlsym(library, "lv2_descriptor"))
                                    : nullptr;
    for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i) {
      if (std::string(entry(i)->URI) == v.uri) descriptor = entry(i);
    }
    if (descriptor == nullptr) return;
    handle = descriptor->instantiate(descriptor, rate, ORVO_LV2_BUNDLE "/", nullptr);
    if (handle == nullptr) return;
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
      controls[i] = static_cast<float>(table[i].Default());
      descriptor->connect_port(handle, i, &controls[i]);
    }
    for (int m = 0; m < kMeterCount; ++m) descriptor->connect_port(handle, MeterPort(m), &meters[m]);
    for (int c = 0; c < v.channels; ++c) {
      in[c].assign(maxFrames, 0.0f);
      out[c].assign(maxFrames, 0.0f);
      descriptor->connect_port(handle, AudioInPort(c), in[c].data());
      descriptor->connect_port(handle, AudioOutPort(c, v.channels), out[c].data());
    }
    descriptor->activate(handle);
  }
  ~PluginHost() {
    if (handle != nullptr) descriptor->cleanup(handle);
  }
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // The control port of a table symbol.
  float& Control(const char* symbol) {
    return controls[kit::FindControl(symbol) - kit::ControlTable().data()];
  }
  void Run(uint32_t frames) { descriptor->run(handle, frames); }
};

}  // namespace orvo::lv2

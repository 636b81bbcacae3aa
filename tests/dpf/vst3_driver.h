// The VST3 plug-ins as a PluginDriver: loaded by the project's loader
// (vst3_host.h) at the rate and block length the caller wants, with the
// channels of the plug-in's main bus; a parameter found by its ID, which
// is 1 + its index in the parameter layout (dpf/parameters.h); the bypass
// by its flag; values sent normalised, as a host does, and read back plain.
#pragma once

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dpf/parameters.h"
#include "tests/dpf/plugin_driver.h"
#include "tests/dpf/vst3_host.h"

namespace orvo::test {

class Vst3Driver : public PluginDriver {
 public:
  Vst3Driver(const std::string& binary, double rate, uint32_t maxFrames)
      : plugin_(binary, 0, rate, static_cast<int32_t>(maxFrames)) {
    for (int32_t i = 0; i < plugin_.ParameterCount(); ++i) {
      const v3_param_info info = plugin_.Info(i);
      ids_.push_back(info.param_id);
      readOnly_.push_back((info.flags & V3_PARAM_READ_ONLY) != 0);
      if (info.flags & V3_PARAM_IS_BYPASS) bypass_ = i;
    }
  }

  int Channels() const override { return plugin_.channels(); }

  int Parameter(std::string_view symbol) const override {
    uint32_t index = dpf::kParameterCount;
    if (const kit::ControlDescriptor* c = kit::FindControl(symbol)) {
      index = static_cast<uint32_t>(c - kit::ControlTable().data());
    }
    for (int m = 0; m < lv2::kMeterCount; ++m) {
      if (symbol == lv2::kMeters[m].symbol) index = dpf::kMeterBase + m;
    }
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      if (index < dpf::kParameterCount && ids_[i] == index + 1) return static_cast<int>(i);
    }
    throw std::runtime_error("no parameter '" + std::string(symbol) + "'");
  }
  int BypassParameter() const override {
    if (bypass_ < 0) throw std::runtime_error("no parameter flagged V3_PARAM_IS_BYPASS");
    return bypass_;
  }

  void Set(int parameter, double value) override {
    const v3_param_id id = ids_.at(parameter);
    changes_.Set(id, plugin_.ToNormalised(id, value));
  }
  // An output parameter is what the plug-in last wrote back; until it has
  // written one, what the controller holds, as a host shows it.
  double Get(int parameter) const override {
    const v3_param_id id = ids_.at(parameter);
    const double written = plugin_.Written(id);
    return readOnly_.at(parameter) && !std::isnan(written) ? plugin_.ToPlain(id, written) : plugin_.Plain(id);
  }

  void Process(const float* const* in, float* const* out, uint32_t frames) override {
    if (plugin_.Run(const_cast<float* const*>(in), out, static_cast<int32_t>(frames), changes_) != V3_OK) {
      throw std::runtime_error("process() failed");
    }
  }

 private:
  vst3::Vst3Plugin plugin_;
  std::vector<v3_param_id> ids_;
  std::vector<bool> readOnly_;
  int bypass_ = -1;
  vst3::ParameterChanges changes_;
};

inline std::unique_ptr<PluginDriver> OpenVst3(const std::string& binary, double rate, uint32_t maxFrames) {
  return std::make_unique<Vst3Driver>(binary, rate, maxFrames);
}

}  // namespace orvo::test

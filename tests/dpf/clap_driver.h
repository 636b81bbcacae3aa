// The CLAP plug-ins as a PluginDriver: loaded by the project's loader
// (clap_host.h), activated at the rate and block length the caller wants;
// parameters found as a host finds them, by the module a
// parameter names (our symbols) and by the bypass flag; the channels from
// the main audio port.
#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dpf/clap_host.h"
#include "tests/dpf/plugin_driver.h"

namespace orvo::test {

// Wraps one loaded CLAP plug-in so that callers name a parameter by its index in the plug-in's own
// list. The constructor checks the ports and reads latency and parameters once, and later lookups
// use those stored lists. Set() only records a change in the event list, which Process() hands to
// the plug-in with the next block.
class ClapDriver : public PluginDriver {
 public:
  ClapDriver(const std::string& file, double rate, uint32_t maxFrames)
      : loaded_(file, 0, rate, maxFrames), plugin_(loaded_.plugin_), params_(loaded_.params) {
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
    clap_audio_port_info_t in{}, out{};
    // The checks short-circuit, so `ports` is tested before it is used and the channel counts are
    // compared only once both get() calls have succeeded.
    if (ports == nullptr || ports->count(plugin_, true) != 1 || ports->count(plugin_, false) != 1 ||
        !ports->get(plugin_, 0, true, &in) || !ports->get(plugin_, 0, false, &out) ||
        in.channel_count != out.channel_count || in.channel_count < 1 || in.channel_count > 2) {
      throw std::runtime_error("not one main audio port of 1 or 2 channels each way");
    }
    // Latency is optional: without the extension it stays 0. It is read once here, so a later
    // change would not show in Latency().
    if (const auto* latency = static_cast<const clap_plugin_latency_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_LATENCY))) {
      latency_ = latency->get(plugin_);
    }
    for (uint32_t i = 0; i < params_->count(plugin_); ++i) {
      clap_param_info_t info{};
      if (!params_->get_info(plugin_, i, &info)) throw std::runtime_error("param info");
      ids_.push_back(info.id);
      modules_.emplace_back(info.module);
      // Keeps the index, not the clap_id; if several parameters carry the flag, the last one wins.
      if (info.flags & CLAP_PARAM_IS_BYPASS) bypass_ = static_cast<int>(i);
    }
    // Room for every parameter in one block: no allocation while processing.
    events_.values.reserve(2 * ids_.size());
  }

  int Channels() const override { return loaded_.channels(); }
  uint32_t Latency() const override { return latency_; }

  int Parameter(std::string_view symbol) const override {
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      // The whole module string must match, and the first match wins.
      if (modules_[i] == symbol) return static_cast<int>(i);
    }
    throw std::runtime_error("no parameter '" + std::string(symbol) + "'");
  }
  int BypassParameter() const override {
    if (bypass_ < 0) throw std::runtime_error("no parameter flagged CLAP_PARAM_IS_BYPASS");
    return bypass_;
  }

  // at() throws std::out_of_range for a bad index, a negative one included, since it converts to a
  // huge unsigned value.
  void Set(int parameter, double value) override { events_.Set(ids_.at(parameter), value); }
  double Get(int parameter) const override {
    double v = NAN;
    if (!params_->get_value(plugin_, ids_.at(parameter), &v)) {
      throw std::runtime_error("get_value of " + modules_.at(parameter));
    }
    return v;
  }

  void Process(const float* const* in, float* const* out, uint32_t frames) override {
    // The cast only fits Run()'s parameter type. Any status other than CLAP_PROCESS_ERROR counts
    // as success.
    if (loaded_.Run(const_cast<float* const*>(in), out, frames, events_) == CLAP_PROCESS_ERROR) {
      throw std::runtime_error("process() failed");
    }
  }

 private:
  // Must stay declared before plugin_ and params_, which are initialised from it.
  ClapPlugin loaded_;
  const clap_plugin_t* plugin_;
  const clap_plugin_params_t* params_;
  uint32_t latency_ = 0;
  std::vector<clap_id> ids_;
  std::vector<std::string> modules_;
  int bypass_ = -1;
  Events events_;
};

inline std::unique_ptr<PluginDriver> OpenClap(const std::string& file, double rate,
                                              uint32_t maxFrames) {
  return std::make_unique<ClapDriver>(file, rate, maxFrames);
}

}  // namespace orvo::test

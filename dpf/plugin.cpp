// The VST3 and CLAP shell: DPF's parameters mapped onto the plug-in core,
// which does all the rest (glides, the bypass fade, meters, bad samples).
// DPF hands parameters over once per block in every format, so the core's
// own smoothing is what a host hears. The deliverable that suits the
// processor is loaded from the directory this binary is in; run() hands the
// core the parameters that moved and the host's buffers, and never
// allocates, locks, logs or calls the system.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "DistrhoPlugin.hpp"
#include "dpf/parameters.h"
#include "kit/dsp_library.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"

START_NAMESPACE_DISTRHO

namespace {

using orvo::dpf::kMeterBase;
using orvo::dpf::kParameterCount;
namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;

void Describe(Parameter& p, const char* name, const char* symbol, const char* unit,
              double minimum, double maximum, double def) {
  p.name = name;
  p.symbol = symbol;
  p.unit = unit;
  p.ranges.min = static_cast<float>(minimum);
  p.ranges.max = static_cast<float>(maximum);
  p.ranges.def = static_cast<float>(def);
}

// Program 0 is the defaults, then the named settings in the kit's order.
const uint32_t kProgramCount = 1 + static_cast<uint32_t>(kit::NamedSettings().size());

float HostDefault(uint32_t index) {
  const auto& c = kit::ControlTable()[index];
  return static_cast<float>(orvo::dpf::ControlFromParameter(index, c.Default()));
}

class OrvoPlugin : public Plugin {
 public:
  OrvoPlugin() : Plugin(kParameterCount, kProgramCount, 0) {
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      values_[i] = HostDefault(i);
    }
    for (int m = 0; m < lv2::kMeterCount; ++m) meters_[m] = static_cast<float>(lv2::kMeters[m].minimum);
    Load(getSampleRate());
  }

 protected:
  const char* getLabel() const override { return ORVO_DPF_CHANNELS == 1 ? "orvo_mono" : "orvo_stereo"; }
  const char* getDescription() const override { return "Optical-cell compressor"; }
  const char* getMaker() const override { return "Orvo"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('O', 'r', 'v', ORVO_DPF_CHANNELS == 1 ? 'm' : 's'); }

  void initParameter(uint32_t index, Parameter& p) override {
    if (index >= kMeterBase) {
      const lv2::Meter& m = lv2::kMeters[index - kMeterBase];
      p.hints = kParameterIsOutput;
      Describe(p, m.name, m.symbol, m.unit, m.minimum, m.maximum, m.minimum);
      return;
    }
    const kit::ControlDescriptor& c = kit::ControlTable()[index];
    if (index == orvo::dpf::BypassIndex()) {
      // DPF's bypass: named and ranged as every host expects it; the
      // symbol stays the table's so that the index keeps its meaning.
      p.initDesignation(kParameterDesignationBypass);
      p.symbol = c.symbol;
      return;
    }
    p.hints = kParameterIsAutomatable;
    Describe(p, c.name, c.symbol, c.unit, c.minimum, c.maximum, c.Default());
    switch (c.kind) {
      case kit::ControlKind::kNumber:
        break;
      case kit::ControlKind::kToggle:
        p.hints |= kParameterIsBoolean | kParameterIsInteger;
        break;
      case kit::ControlKind::kChoice: {
        p.hints |= kParameterIsInteger;
        const auto n = static_cast<uint32_t>(c.choices.size());
        auto* values = new ParameterEnumerationValue[n];  // DPF deletes it
        for (uint32_t i = 0; i < n; ++i) {
          values[i].value = static_cast<float>(i);
          values[i].label = c.choices[i].label;
        }
        p.enumValues.count = static_cast<uint8_t>(n);
        p.enumValues.restrictedMode = true;
        p.enumValues.values = values;
        break;
      }
    }
  }

  void initProgramName(uint32_t index, String& name) override {
    name = index == 0 ? "Default" : kit::NamedSettings()[index - 1].label;
  }

  // A program is a sound: every control but the enable, which stays as the
  // host has it.
  void loadProgram(uint32_t index) override {
    if (index >= kProgramCount) return;
    const kit::Controls controls = index == 0 ? kit::Controls{} : kit::NamedSettings()[index - 1].Apply();
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      if (i == orvo::dpf::BypassIndex()) continue;
      values_[i] = static_cast<float>(orvo::dpf::ControlFromParameter(i, table[i].get(controls)));
    }
  }

  String getState(const char*) const override { return String(); }
  void setState(const char*, const char*) override {}

  float getParameterValue(uint32_t index) const override {
    if (index >= kParameterCount) return 0.0f;
    return index >= kMeterBase ? meters_[index - kMeterBase] : values_[index];
  }

  // Kept until run(), which hands the core what moved, so that the core is
  // only ever touched on the audio thread.
  void setParameterValue(uint32_t index, float value) override {
    if (index < kMeterBase) values_[index] = value;
  }

  void activate() override {
    if (core_) core_->Reset();
  }

  void sampleRateChanged(double rate) override { Load(rate); }

  void run(const float** inputs, float** outputs, uint32_t frames) override {
    if (!core_) {
      for (int c = 0; c < ORVO_DPF_CHANNELS; ++c) std::fill_n(outputs[c], frames, 0.0f);
      return;
    }
    HandControls();
    kit::HostBuffers buffers;
    for (int c = 0; c < ORVO_DPF_CHANNELS; ++c) {
      buffers.in[c] = inputs[c];
      buffers.out[c] = outputs[c];
    }
    core_->Process(buffers, frames);
    if (frames == 0) return;
    lv2::MeterValues(core_->meters(), meters_);
  }

 private:
  // A new core for the rate, with the parameters as they stand.
  void Load(double rate) {
    core_.reset();
    if (!(rate > 0)) return;
    try {
      core_ = std::make_unique<kit::PluginCore>(kit::PickDeliverableForThisProcess(), kit::ThisModuleDirectory(),
                                                ORVO_DPF_CHANNELS, rate);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", DISTRHO_PLUGIN_NAME, e.what());
      return;
    }
    HandControls();
  }

  // The core takes further only what moved since it was last given.
  void HandControls() {
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      core_->SetControl(i, orvo::dpf::ControlFromParameter(i, values_[i]));
    }
  }

  std::unique_ptr<kit::PluginCore> core_;
  float values_[kit::kControlCount];  // what the host set
  float meters_[lv2::kMeterCount];

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvoPlugin)
};

}  // namespace

Plugin* createPlugin() { return new OrvoPlugin(); }

END_NAMESPACE_DISTRHO

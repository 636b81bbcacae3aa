// format_burst_meter: burst_meter's measurement (tests/burst_measure.h) of a
// VST3 or CLAP plug-in through a PluginDriver, the format told by the file's
// name. The sine goes to every main input; a control is set as a host
// automates it, by a parameter event at the start of a block, and the enable
// is the host's bypass unless --enable names another parameter.
//
//   format_burst_meter [OPTIONS] PLUGIN [SYMBOL=VALUE...]
// PLUGIN is a .clap file, or the binary in a .vst3 bundle.
//   format_burst_meter --self-test [--rate HZ] [--block N]
#include <memory>
#include <string>
#include <vector>

#include "tests/burst_measure.h"
#include "tests/dpf/targets.h"
#include "tests/dpf/plugin_driver.h"

namespace {

using orvo::burst::Fail;
using orvo::burst::Options;
using orvo::test::PluginDriver;

class DriverProcessor : public orvo::burst::Processor {
 public:
  DriverProcessor(std::unique_ptr<PluginDriver> driver, const Options& o)
      : d_(std::move(driver)), on_(o.enableOn), off_(o.enableOff) {
    for (const auto& [symbol, value] : o.fixed) d_->Set(d_->Parameter(symbol), value);
    if (!o.control.empty()) moving_ = d_->Parameter(o.control);
    enable_ = o.enable.empty() ? d_->BypassParameter() : d_->Parameter(o.enable);
    in_.resize(d_->Channels());
    out_.resize(d_->Channels());
  }
  int Outputs() const override { return d_->Channels(); }
  void SetControl(double value) override {
    if (moving_ < 0) Fail("no control to move");
    d_->Set(moving_, value);
  }
  void SetEnabled(bool on) override { d_->Set(enable_, on ? on_ : off_); }
  void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) override {
    const float* ins[2] = {};
    float* outs[2] = {};
    for (int c = 0; c < d_->Channels(); ++c) {
      in_[c].assign(in, in + frames);
      out_[c].assign(frames, 0.0f);
      ins[c] = in_[c].data();
      outs[c] = out_[c].data();
    }
    d_->Process(ins, outs, frames);
    for (int c = 0; c < d_->Channels(); ++c) {
      record[c].insert(record[c].end(), out_[c].begin(), out_[c].end());
    }
  }
  uint32_t Latency() override { return d_->Latency(); }

 private:
  std::unique_ptr<PluginDriver> d_;
  float on_, off_;
  int moving_ = -1, enable_ = -1;
  std::vector<std::vector<float>> in_, out_;
};

}  // namespace

int main(int argc, char** argv) {
  const orvo::burst::Format format{"format_burst_meter", "PLUGIN (.clap, or the binary in a .vst3 bundle)",
                                   "the parameter flagged as the host's bypass", 0.0f, 1.0f};
  return orvo::burst::Main(argc, argv, format, [&](const Options& o) {
    const orvo::test::OpenDriver open = orvo::test::DriverFor(o.plugin);
    if (open == nullptr) Fail("not a plug-in of a format this meter knows: " + o.plugin);
    orvo::burst::Report(o, format, [&] {
      return std::make_unique<DriverProcessor>(open(o.plugin, o.s.rate, o.s.block), o);
    });
  });
}

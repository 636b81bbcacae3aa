// A plug-in as the behaviour checks drive it, whatever its format: the
// clicks (tests/dpf/format_burst_meter.cpp), the meters and the ratio
// (format_behaviour_test.cpp) and the cost of automation
// (bench/format_bench.cpp) are written against this, and a format adds a
// driver (clap_driver.h) and a row of kTargets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvo::test {

class PluginDriver {
 public:
  virtual ~PluginDriver() = default;

  // Main input and output channels.
  virtual int Channels() const = 0;
  virtual uint32_t Latency() const { return 0; }

  // A parameter by the symbol the plug-in gives it (the table's, a meter's),
  // or the host's bypass; throws if there is none. What the others take.
  virtual int Parameter(std::string_view symbol) const = 0;
  virtual int BypassParameter() const = 0;

  // A value in the parameter's own units (the bypass: 1 bypassed), as a host
  // sends it: at the start of the next block.
  virtual void Set(int parameter, double value) = 0;
  // As the host reads it, after the last block.
  virtual double Get(int parameter) const = 0;

  // One block, a buffer per channel; the output is not the input.
  virtual void Process(const float* const* in, float* const* out, uint32_t frames) = 0;
};

// What opens a format's plug-in: the file or bundle, activated at `rate` for
// blocks of up to `maxFrames`.
using OpenDriver = std::unique_ptr<PluginDriver> (*)(const std::string& path, double rate,
                                                     uint32_t maxFrames);

}  // namespace orvo::test

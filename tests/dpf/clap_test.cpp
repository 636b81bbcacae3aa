// The CLAP plug-ins as a host loads them: a loader of our own over the CLAP
// headers DPF ships. Their parameters must be the kit's table, the enable the
// host's bypass (turned over), and their output the plug-in core's own, bit
// for bit, run over the same deliverable in the same blocks.
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/control_table.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "lv2/ports.h"

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;

constexpr double kRate = 48000;
constexpr uint32_t kBlock = 480;

uint32_t ControlIndex(std::string_view symbol) {
  const kit::ControlDescriptor* c = kit::FindControl(symbol);
  EXPECT_NE(c, nullptr) << symbol;
  return static_cast<uint32_t>(c - kit::ControlTable().data());
}

const clap_host_t kHost = {
    CLAP_VERSION, nullptr, "orvo clap_test", "orvo", "", "1",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {},
};

// One parameter change at the start of the next block.
struct Events {
  std::vector<clap_event_param_value_t> values;
  clap_input_events_t in{this,
                         [](const clap_input_events_t* l) {
                           return static_cast<uint32_t>(static_cast<Events*>(l->ctx)->values.size());
                         },
                         [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                           return &static_cast<Events*>(l->ctx)->values[i].header;
                         }};
  clap_output_events_t out{this, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

  void Set(clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.value = value;
    values.push_back(e);
  }
};

class ClapPlugin {
 public:
  ClapPlugin(const std::string& file, int channels) : channels_(channels) {
    library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error(dlerror());
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    if (entry_ == nullptr || !entry_->init(file.c_str())) throw std::runtime_error("clap_entry");
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count(factory) != 1) throw std::runtime_error("factory");
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    plugin_ = factory->create_plugin(factory, &kHost, id);
    if (plugin_ == nullptr || !plugin_->init(plugin_)) throw std::runtime_error("create_plugin");
    params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    if (params == nullptr) throw std::runtime_error("no params");
    if (!plugin_->activate(plugin_, kRate, 1, kBlock) || !plugin_->start_processing(plugin_)) {
      throw std::runtime_error("activate");
    }
  }
  ~ClapPlugin() {
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
    entry_->deinit();
    dlclose(library_);
  }

  // One block, planar, with `events` at its start.
  void Process(float* const* in, float* const* out, uint32_t frames, Events& events) {
    clap_audio_buffer_t input{const_cast<float**>(in), nullptr, static_cast<uint32_t>(channels_), 0, 0};
    clap_audio_buffer_t output{const_cast<float**>(out), nullptr, static_cast<uint32_t>(channels_), 0, 0};
    clap_process_t p{};
    p.steady_time = time_;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = &events.in;
    p.out_events = &events.out;
    ASSERT_EQ(plugin_->process(plugin_, &p), CLAP_PROCESS_CONTINUE);
    time_ += frames;
    events.values.clear();
  }

  double Value(clap_id id) const {
    double v = NAN;
    EXPECT_TRUE(params->get_value(plugin_, id, &v));
    return v;
  }

  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_t* plugin_ = nullptr;

 private:
  int channels_;
  void* library_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  int64_t time_ = 0;
};

struct Variant {
  const char* file;
  int channels;
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.file; }

class ClapTest : public ::testing::TestWithParam<Variant> {
 protected:
  std::string File() const { return std::string(ORVO_CLAP_DIR) + "/" + GetParam().file; }
  int Channels() const { return GetParam().channels; }
};

TEST_P(ClapTest, ParametersAreTheTableThenTheMeters) {
  ClapPlugin plugin(File(), Channels());
  const auto table = kit::ControlTable();
  ASSERT_EQ(plugin.params->count(plugin.plugin_), table.size() + lv2::kMeterCount);
  const uint32_t enabled = ControlIndex("enabled");
  for (uint32_t i = 0; i < table.size() + lv2::kMeterCount; ++i) {
    clap_param_info_t info{};
    ASSERT_TRUE(plugin.params->get_info(plugin.plugin_, i, &info));
    SCOPED_TRACE(info.name);
    EXPECT_EQ(info.id, i);
    if (i >= table.size()) {
      const lv2::Meter& m = lv2::kMeters[i - table.size()];
      EXPECT_STREQ(info.name, m.name);
      EXPECT_STREQ(info.module, m.symbol);
      EXPECT_TRUE(info.flags & CLAP_PARAM_IS_READONLY);
      EXPECT_EQ(info.min_value, static_cast<float>(m.minimum));
      EXPECT_EQ(info.max_value, static_cast<float>(m.maximum));
      continue;
    }
    const kit::ControlDescriptor& c = table[i];
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_READONLY);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_EQ(info.min_value, static_cast<float>(c.minimum));
    EXPECT_EQ(info.max_value, static_cast<float>(c.maximum));
    if (i == enabled) {
      // Bypass: 1 when bypassed, where the enable is 1 when processing.
      EXPECT_TRUE(info.flags & CLAP_PARAM_IS_BYPASS);
      EXPECT_EQ(info.default_value, 1.0 - c.Default());
      EXPECT_EQ(plugin.Value(i), 1.0 - c.Default());
      continue;
    }
    EXPECT_FALSE(info.flags & CLAP_PARAM_IS_BYPASS);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.module, c.symbol);
    EXPECT_EQ(info.default_value, static_cast<float>(c.Default()));
    EXPECT_EQ(plugin.Value(i), static_cast<float>(c.Default()));
    EXPECT_EQ(static_cast<bool>(info.flags & CLAP_PARAM_IS_STEPPED), c.kind != kit::ControlKind::kNumber);
  }
}

// The plug-in and the core side by side over a 1 kHz sine, block by block;
// `moves` gives, for a block, the parameter (by CLAP id and value) the host
// sets at its start, and the core gets the control it stands for.
struct Move {
  uint32_t block;
  uint32_t id;
  double parameter;
  double control;
};

class SideBySide {
 public:
  SideBySide(const std::string& file, int channels)
      : channels_(channels),
        plugin_(file, channels),
        core_(kit::PickDeliverableForThisProcess(), ORVO_CLAP_DIR, channels, kRate) {}

  // Runs `blocks` blocks; returns whether the plug-in's output equalled the
  // core's throughout, and leaves the last block's input and output.
  void Run(uint32_t blocks, const std::vector<Move>& moves) {
    Events events;
    for (uint32_t b = 0; b < blocks; ++b) {
      // A block of odd length now and then, as hosts do.
      const uint32_t frames = b % 7 == 3 ? kBlock - 129 : kBlock;
      for (const Move& m : moves) {
        if (m.block != b) continue;
        events.Set(m.id, m.parameter);
        core_.SetControl(m.id, m.control);
      }
      for (int c = 0; c < channels_; ++c) {
        in_[c].resize(frames);
        out_[c].assign(frames, NAN);
        expected_[c].assign(frames, NAN);
        for (uint32_t i = 0; i < frames; ++i) {
          in_[c][i] = static_cast<float>((0.5 - 0.2 * c) * std::sin(2 * M_PI * 1000 * (t_ + i) / kRate));
        }
      }
      float* in[2] = {in_[0].data(), in_[1].data()};
      float* out[2] = {out_[0].data(), out_[1].data()};
      plugin_.Process(in, out, frames, events);
      kit::HostBuffers buffers;
      for (int c = 0; c < channels_; ++c) {
        buffers.in[c] = in_[c].data();
        buffers.out[c] = expected_[c].data();
      }
      core_.Process(buffers, frames);
      for (int c = 0; c < channels_; ++c) {
        ASSERT_EQ(std::memcmp(out_[c].data(), expected_[c].data(), frames * sizeof(float)), 0)
            << "block " << b << ", channel " << c;
      }
      t_ += frames;
    }
  }

  bool OutputIsInput() const {
    for (int c = 0; c < channels_; ++c) {
      if (std::memcmp(out_[c].data(), in_[c].data(), in_[c].size() * sizeof(float)) != 0) return false;
    }
    return true;
  }

  double Meter(int meter) const { return plugin_.Value(kit::kControlCount + meter); }
  const kit::CoreMeters& CoreMeters() const { return core_.meters(); }

 private:
  int channels_;
  ClapPlugin plugin_;
  kit::PluginCore core_;
  std::vector<float> in_[2], out_[2], expected_[2];
  uint64_t t_ = 0;
};

TEST_P(ClapTest, StillDefaultsAreTheCoresOutput) {
  SideBySide s(File(), Channels());
  ASSERT_NO_FATAL_FAILURE(s.Run(100, {}));
  EXPECT_FALSE(s.OutputIsInput());  // processed, not passed through
}

TEST_P(ClapTest, BypassPassesTheInputAfterTheFade) {
  SideBySide s(File(), Channels());
  const uint32_t enabled = ControlIndex("enabled");
  // Half a second in, the host bypasses: 10 ms of fade is two blocks.
  ASSERT_NO_FATAL_FAILURE(s.Run(52, {{50, enabled, 1.0, 0.0}}));
  EXPECT_TRUE(s.OutputIsInput());
  EXPECT_EQ(s.Meter(lv2::kGainReduction), 0.0);
  // And back.
  ASSERT_NO_FATAL_FAILURE(s.Run(5, {{2, enabled, 0.0, 1.0}}));
  EXPECT_FALSE(s.OutputIsInput());
}

TEST_P(ClapTest, PeakReductionShowsOnTheMeter) {
  SideBySide s(File(), Channels());
  ASSERT_NO_FATAL_FAILURE(s.Run(60, {{10, ControlIndex("peak_reduction"), 90.0, 90.0}}));
  const float reduction = s.CoreMeters().gainReductionDb;
  EXPECT_GT(reduction, 1.0f);
  EXPECT_EQ(s.Meter(lv2::kGainReduction), reduction);
  EXPECT_EQ(s.Meter(lv2::kOutputPeak), 20.0f * std::log10(s.CoreMeters().outputPeak));
}

INSTANTIATE_TEST_SUITE_P(Variants, ClapTest,
                         ::testing::Values(Variant{"orvo_mono.clap", 1}, Variant{"orvo_stereo.clap", 2}),
                         [](const auto& info) { return info.param.channels == 1 ? "mono" : "stereo"; });

}  // namespace

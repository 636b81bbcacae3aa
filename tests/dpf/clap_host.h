// A loader of our own for the CLAP plug-ins, over the CLAP headers DPF
// ships: one instance created, initialised, activated at kRate for blocks of
// up to kMaxFrames, and processing. The directory of the .clap files is
// ORVO_CLAP_DIR in the environment, else the build's.
#pragma once

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <memory>
#include <vector>

#include "tests/dpf/plugin_module.h"

#ifndef ORVO_CLAP_DIR
#error "define ORVO_CLAP_DIR"
#endif

namespace orvo::test {

// The tests that compare against the kit's core build it at this same rate, so both sides must
// change together.
constexpr double kRate = 48000;
// At 48000 Hz, 480 frames last 10 ms, so 50 blocks are the half second that clap_test.cpp counts
// on.
constexpr uint32_t kMaxFrames = 480;

// The two plug-ins, a binary each.
struct Variant {
  const char* file;
  int channels;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case shows its file name.
inline void PrintTo(const Variant& v, std::ostream* os) { *os << v.file; }
inline constexpr Variant kVariants[] = {{"orvo_mono.clap", 1}, {"orvo_stereo.clap", 2}};
// GoogleTest allows no dot in a parameter name, which rules out the file name itself.
inline std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
  return info.param.channels == 1 ? "mono" : "stereo";
}

// A variable that is set but empty counts as unset.
inline std::string ClapDir() {
  const char* dir = std::getenv("ORVO_CLAP_DIR");
  return dir != nullptr && *dir != 0 ? dir : ORVO_CLAP_DIR;
}

// Every extension query gets null, and the requests to restart, process or call back are dropped,
// so a plug-in under test has to manage without them.
inline const clap_host_t kHost = {
    CLAP_VERSION, nullptr, "orvo clap_test", "orvo", "", "1",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {},
};

// One parameter change at the start of the next block.
struct Events {
  // Declaring the deleted copy constructor suppresses the implicit default one, so it has to be
  // asked for.
  Events() = default;
  Events(const Events&) = delete;  // the lists point at their own
  Events& operator=(const Events&) = delete;

  // Clearing keeps the capacity, so one reserve before the first block lets later calls to Set run
  // without allocating, as long as a block's events fit.
  std::vector<clap_event_param_value_t> values;
  // C callbacks cannot capture, so each finds its list through ctx, which holds this object's
  // address.
  clap_input_events_t in{this,
                         [](const clap_input_events_t* l) {
                           return static_cast<uint32_t>(static_cast<Events*>(l->ctx)->values.size());
                         },
                         [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                           // The pointer stays good only until values grows or is cleared, so
                           // nothing may be added while a block runs.
                           return &static_cast<Events*>(l->ctx)->values[i].header;
                         }};
  // Returning true reports the event as taken; it is then discarded.
  clap_output_events_t out{this, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

  // Events keep the order of the calls, all at frame 0. Setting one id to 4 and then to 1e9 sends
  // both, with 1e9 last.
  void Set(clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 is the wildcard: the change addresses the whole plug-in, not one note, port,
    // channel or key.
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.value = value;
    values.push_back(e);
  }
};

class ClapPlugin {
 public:
  // `channels` 0 takes the main audio input's own, as a host does; `rate`
  // and `maxFrames` are what it is activated for; `host` is what the
  // plug-in is given as its host (one offering no extensions by default).
  ClapPlugin(const std::string& file, int channels, double rate = kRate, uint32_t maxFrames = kMaxFrames,
             const clap_host_t* host = &kHost)
      : channels_(channels) {
    library_ = std::make_unique<PluginModule>(file);
    entry_ = static_cast<const clap_plugin_entry_t*>(library_->Symbol("clap_entry"));
    if (entry_ == nullptr || !entry_->init(file.c_str())) throw std::runtime_error("clap_entry");
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // Exactly one plug-in per binary is required, so index 0 below is the one meant.
    if (factory == nullptr || factory->get_plugin_count(factory) != 1) throw std::runtime_error("factory");
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    plugin_ = factory->create_plugin(factory, host, id);
    // CLAP wants init to succeed before anything else is asked of the instance, extensions
    // included.
    if (plugin_ == nullptr || !plugin_->init(plugin_)) throw std::runtime_error("create_plugin");
    params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    if (params == nullptr) throw std::runtime_error("no params");
    if (channels_ == 0) {
      const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(
          plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
      clap_audio_port_info_t in{};
      if (ports == nullptr || ports->count(plugin_, true) < 1 || !ports->get(plugin_, 0, true, &in)) {
        throw std::runtime_error("no main audio input");
      }
      channels_ = static_cast<int>(in.channel_count);
    }
    if (!plugin_->activate(plugin_, rate, 1, maxFrames) || !plugin_->start_processing(plugin_)) {
      throw std::runtime_error("activate");
    }
  }
  // Undoes the constructor's steps in reverse; the library itself goes afterwards, when the
  // members are destroyed.
  ~ClapPlugin() {
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
    entry_->deinit();
  }

  // One block, planar, with `events` at its start; the plug-in's status.
  clap_process_status Run(float* const* in, float* const* out, uint32_t frames, Events& events) {
    // The second field, the 64-bit data, is null, so samples travel as floats. The last zero marks
    // no channel as constant.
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
    const clap_process_status status = plugin_->process(plugin_, &p);
    // The steady time counts frames already run: after two blocks of 480 the third starts at 960.
    time_ += frames;
    // Each change is sent once, so the same Events can be refilled for the next block.
    events.values.clear();
    return status;
  }
  void Process(float* const* in, float* const* out, uint32_t frames, Events& events) {
    // A failed ASSERT leaves only this function, so callers that must stop wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Run(in, out, frames, events), CLAP_PROCESS_CONTINUE);
  }

  int channels() const { return channels_; }

  double Value(clap_id id) const {
    // NaN equals nothing, so a failed read cannot pass a later equality check.
    double v = NAN;
    EXPECT_TRUE(params->get_value(plugin_, id, &v));
    return v;
  }

  // The state a host would save in its session, and loading one back.
  std::vector<char> SaveState() const {
    std::vector<char> bytes;
    clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                         auto* b = static_cast<std::vector<char>*>(s->ctx);
                         b->insert(b->end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
                         // Every write is accepted whole, so the plug-in never has to resume a
                         // partial one.
                         return static_cast<int64_t>(size);
                       }};
    EXPECT_TRUE(State()->save(plugin_, &out));
    return bytes;
  }
  // Handed over as asked for.
  bool LoadState(const std::vector<char>& bytes) {
    struct Reader {
      const std::vector<char>* bytes;
      std::size_t at;
    } reader{&bytes, 0};
    clap_istream_t in{&reader, [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
                        auto* r = static_cast<Reader*>(s->ctx);
                        // Capped at what remains: 600 bytes asked for 511 at a time arrive as 511,
                        // 89 and then 0, which CLAP reads as the end.
                        const std::size_t n = std::min<std::size_t>(size, r->bytes->size() - r->at);
                        std::copy_n(r->bytes->data() + r->at, n, static_cast<char*>(data));
                        r->at += n;
                        return static_cast<int64_t>(n);
                      }};
    return State()->load(plugin_, &in);
  }

  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_t* plugin_ = nullptr;

 private:
  int channels_;
  const clap_plugin_state_t* State() const {
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    // Checked only on use, so a plug-in without state support can still be opened and run.
    if (state == nullptr) throw std::runtime_error("no state extension");
    return state;
  }

  // Owns the loaded binary that entry_, plugin_ and params point into, so it must outlive every
  // call through them.
  std::unique_ptr<PluginModule> library_;
  const clap_plugin_entry_t* entry_ = nullptr;
  int64_t time_ = 0;
};

}  // namespace orvo::test

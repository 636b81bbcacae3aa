// burst_meter: how loud a click an LV2 plug-in makes when a musician moves a
// control or switches it off and on, measured the same way for any plug-in
// a lilv host can load, ours or anyone else's (tests/burst_measure.h says
// how).
//
//   burst_meter [OPTIONS] URI [SYMBOL=VALUE...]
//   burst_meter --self-test [--rate HZ] [--block N]
//
// It prints one figure a line, "name value unit", and comments after '#'.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/burst_measure.h"

namespace {

using orvo::burst::Fail;
using orvo::burst::Options;
using orvo::burst::Processor;

// --- the LV2 host -------------------------------------------------------------
// URIDs for the plug-ins that ask for them: a list searched from the front is
// plenty for the handful a plug-in maps at instantiation.
struct UridMap {
  // An id is a position in this list plus one, which leaves 0 free for LV2's "no such URID".
  // Entries are only ever appended, so an id keeps its meaning for as long as the map exists.
  std::vector<std::string> uris;
  // The handle is this object's own address, here and in `unmap`, so a UridMap must stay where it
  // was built: a copy's handle would still lead to the first one's list. The first new URI gets 1,
  // the second 2, and asking for the first again finds it at index 0 and gives 1 once more.
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                     auto& uris = static_cast<UridMap*>(h)->uris;
                     for (std::size_t i = 0; i < uris.size(); ++i) {
                       if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
                     }
                     uris.emplace_back(uri);
                     return static_cast<LV2_URID>(uris.size());
                   }};
  LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
                         auto& uris = static_cast<UridMap*>(h)->uris;
                         // Id 0 and ids beyond the list were not handed out by Map and give null.
                         return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
                       }};
  LV2_URID Map(const char* uri) { return map.map(map.handle, uri); }
};

// The plug-in is handed bare pointers into this object's members (options, features, controls,
// buffers), so the constructor fills each container completely before it passes out addresses.
// After that, Run and the setters only change values in place.
class Lv2Processor : public Processor {
 public:
  Lv2Processor(LilvWorld* world, const LilvPlugin* plugin, const Options& o)
      : world_(world), plugin_(plugin), block_(o.s.block) {
    // Kept as members, in the very types the options below declare (Int and Float), because an
    // option holds a pointer to its value and not the value.
    blockLength_ = static_cast<int32_t>(o.s.block);
    sampleRate_ = static_cast<float>(o.s.rate);
    const LV2_URID atomInt = urids_.Map(LV2_ATOM__Int), atomFloat = urids_.Map(LV2_ATOM__Float);
    // The three lengths share one member because a run has a single block size. The entry with key
    // 0 and a null value ends the list, which has no count of its own.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
         atomInt, &blockLength_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         atomInt, &blockLength_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         atomInt, &blockLength_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map("http://lv2plug.in/ns/ext/parameters#sampleRate"),
         sizeof(float), atomFloat, &sampleRate_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // Every block is the same length, so the block-length promises are true.
    featureStore_ = {
        {LV2_URID__map, &urids_.map},
        {LV2_URID__unmap, &urids_.unmap},
        {LV2_OPTIONS__options, options_.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
        {LV2_BUF_SIZE__fixedBlockLength, nullptr},
    };
    // The pointers are taken only once featureStore_ is complete, as growing it could move its
    // elements. The null at the end is how LV2 marks the end of a feature array.
    for (LV2_Feature& f : featureStore_) features_.push_back(&f);
    features_.push_back(nullptr);

    // Requirements are checked before instantiation so that the message can name the feature; a
    // plug-in that refuses to instantiate just returns null. hardRTCapable is accepted without
    // being in the store, since it describes the plug-in and asks nothing of a host.
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    LILV_FOREACH (nodes, it, required) {
      const char* uri = lilv_node_as_uri(lilv_nodes_get(required, it));
      bool supplied = std::string(uri) == LV2_CORE__hardRTCapable;
      for (const LV2_Feature& f : featureStore_) supplied = supplied || std::string(uri) == f.URI;
      if (!supplied) {
        lilv_nodes_free(required);
        Fail(std::string("the plug-in requires ") + uri + ", which this host does not supply");
      }
    }
    lilv_nodes_free(required);

    instance_ = lilv_plugin_instantiate(plugin_, o.s.rate, features_.data());
    if (instance_ == nullptr) Fail("the plug-in did not instantiate");
    ConnectPorts(o);
    // Activation waits until every port has its buffer and the fixed controls have their values.
    // The destructor undoes it in reverse, deactivating before it frees.
    lilv_instance_activate(instance_);
  }
  ~Lv2Processor() override {
    if (instance_ == nullptr) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }

  int Outputs() const override { return static_cast<int>(outputs_.size()); }
  // Writes straight into the float that the port is connected to, so the plug-in meets the new
  // value at the next Run. The value is not clamped to the port's range.
  void SetControl(double value) override {
    if (moving_ < 0) Fail("no control to move");
    controls_[moving_] = static_cast<float>(value);
  }
  // Both values come from the options, so a port that works the other way round, where 1 means
  // bypassed, can be driven with 0 as on and 1 as off.
  void SetEnabled(bool on) override {
    if (enable_ < 0) Fail("the plug-in has no enable port");
    controls_[enable_] = on ? enableOn_ : enableOff_;
  }
  // `frames` must not exceed the block length given at construction, the size of the audio
  // buffers, and `record` needs one vector per output. The same mono signal goes to every main
  // input, and each output is appended to its vector, so successive blocks join into one
  // recording.
  void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) override {
    for (uint32_t port : inputs_) std::copy(in, in + frames, buffers_[port].begin());
    for (Atoms& a : atoms_) {
      // The headers are set afresh before every block because a plug-in overwrites an output's
      // header with what it produced. For an output, 1024 words of 8 bytes less the 8-byte header
      // offer 8184 bytes.
      auto* atom = reinterpret_cast<LV2_Atom*>(a.storage.data());
      if (a.output) {
        // The whole buffer is the plug-in's to write into.
        atom->size =
            static_cast<uint32_t>(a.storage.size() * sizeof(a.storage[0]) - sizeof(LV2_Atom));
        atom->type = urids_.Map(LV2_ATOM__Chunk);
      } else {
        // An empty sequence: nothing to tell it.
        atom->size = sizeof(LV2_Atom_Sequence_Body);
        atom->type = urids_.Map(LV2_ATOM__Sequence);
        std::memset(atom + 1, 0, sizeof(LV2_Atom_Sequence_Body));
      }
    }
    lilv_instance_run(instance_, frames);
    for (std::size_t c = 0; c < outputs_.size(); ++c) {
      const std::vector<float>& out = buffers_[outputs_[c]];
      record[c].insert(record[c].end(), out.begin(), out.begin() + frames);
    }
  }
  // The plug-in reports latency through a control output that it writes while running, so ask
  // after a Run; before that the port holds its starting value. A report of 63.6 gives 64, and a
  // negative one gives 0.
  uint32_t Latency() override {
    if (latency_ < 0) return 0;
    return static_cast<uint32_t>(std::max(0.0f, std::round(controls_[latency_])));
  }

 private:
  const LilvPort* Port(uint32_t index) { return lilv_plugin_get_port_by_index(plugin_, index); }
  // The node stays in nodes_ until this object goes, so callers can pass the result straight to
  // lilv without freeing it. Nodes belong to the world, which must therefore outlive the
  // processor.
  const LilvNode* Uri(const char* uri) {
    return nodes_.emplace_back(lilv_new_uri(world_, uri), &lilv_node_free).get();
  }
  // Accepts nothing but input controls, because callers write to controls_ at the returned index,
  // and for another kind of port the plug-in would not read that float.
  int PortBySymbol(const std::string& symbol) {
    LilvNode* node = lilv_new_string(world_, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
    lilv_node_free(node);
    if (port == nullptr) Fail("the plug-in has no port '" + symbol + "'");
    const int index = static_cast<int>(lilv_port_get_index(plugin_, port));
    if (!lilv_port_is_a(plugin_, port, Uri(LV2_CORE__ControlPort)) ||
        !lilv_port_is_a(plugin_, port, Uri(LV2_CORE__InputPort))) {
      Fail("port '" + symbol + "' is not an input control");
    }
    return index;
  }

  void ConnectPorts(const Options& o) {
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // Both vectors get their final size here: the loop connects addresses of their elements, and a
    // later resize would leave the plug-in with stale pointers.
    controls_.assign(count, 0.0f);
    buffers_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = Port(i);
      const bool input = lilv_port_is_a(plugin_, port, Uri(LV2_CORE__InputPort));
      void* data = nullptr;
      if (lilv_port_is_a(plugin_, port, Uri(LV2_CORE__ControlPort))) {
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin_, port, &def, &min, &max);
        // A port without a default starts at its minimum, and one with neither at 0.
        controls_[i] = def ? lilv_node_as_float(def) : min ? lilv_node_as_float(min) : 0.0f;
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        data = &controls_[i];
      } else if (lilv_port_is_a(plugin_, port, Uri(LV2_CORE__AudioPort))) {
        buffers_[i].assign(block_, 0.0f);
        data = buffers_[i].data();
        // A side chain input hears silence; the tone goes to the main inputs.
        if (input && !lilv_port_has_property(plugin_, port, Uri(LV2_CORE_PREFIX "isSideChain"))) {
          inputs_.push_back(i);
        } else if (!input) {
          outputs_.push_back(i);
        }
      } else if (lilv_port_is_a(plugin_, port, Uri(LV2_ATOM__AtomPort))) {
        // Growing atoms_ moves its elements, but a moved vector keeps its heap block, so storage
        // connected earlier stays valid.
        data = atoms_.emplace_back(Atoms{!input, std::vector<uint64_t>(1024, 0)}).storage.data();
      } else {
        // CV or anything else: a zeroed buffer as long as a block of anything.
        buffers_[i].assign(block_ * 4, 0.0f);
        data = buffers_[i].data();
      }
      lilv_instance_connect_port(instance_, i, data);
    }
    if (inputs_.empty() || outputs_.empty()) Fail("the plug-in has no audio input or output");

    // Done after the loop, which would otherwise overwrite these values with the ports' defaults.
    for (const auto& [symbol, value] : o.fixed) controls_[PortBySymbol(symbol)] = value;
    if (!o.control.empty()) moving_ = PortBySymbol(o.control);
    // A symbol given in the options wins over the designated port. With neither, enable_ stays -1
    // and SetEnabled fails.
    if (!o.enable.empty()) {
      enable_ = PortBySymbol(o.enable);
    } else if (const LilvPort* p = lilv_plugin_get_port_by_designation(
                   plugin_, Uri(LV2_CORE__InputPort), Uri(LV2_CORE__enabled))) {
      enable_ = static_cast<int>(lilv_port_get_index(plugin_, p));
    }
    enableOn_ = o.enableOn;
    enableOff_ = o.enableOff;
    if (lilv_plugin_has_latency(plugin_)) {
      latency_ = static_cast<int>(lilv_plugin_get_latency_port_index(plugin_));
    }
  }

  LilvWorld* world_;
  const LilvPlugin* plugin_;
  uint32_t block_;
  LilvInstance* instance_ = nullptr;
  UridMap urids_;
  int32_t blockLength_;
  float sampleRate_;
  std::vector<LV2_Options_Option> options_;
  std::vector<LV2_Feature> featureStore_;
  std::vector<const LV2_Feature*> features_;
  std::vector<std::unique_ptr<LilvNode, void (*)(LilvNode*)>> nodes_;
  std::vector<float> controls_;
  std::vector<std::vector<float>> buffers_;
  struct Atoms {
    bool output;
    std::vector<uint64_t> storage;  // 8-byte aligned, as atoms are
  };
  std::vector<Atoms> atoms_;
  std::vector<uint32_t> inputs_, outputs_;
  // Port indices, which also index controls_; -1 means there is no such port.
  int moving_ = -1, enable_ = -1, latency_ = -1;
  float enableOn_ = 1.0f, enableOff_ = 0.0f;
};

// Each call makes a fresh instance, already activated. The plug-in description belongs to the
// world, so only the URI node is freed here.
std::unique_ptr<Processor> MakeLv2(LilvWorld* world, const Options& o) {
  LilvNode* uri = lilv_new_uri(world, o.plugin.c_str());
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
  if (plugin == nullptr) Fail("<" + o.plugin + "> is not in LV2_PATH");
  return std::make_unique<Lv2Processor>(world, plugin, o);
}

}  // namespace

int main(int argc, char** argv) {
  const orvo::burst::Format format{"burst_meter", "URI", "the port designated lv2:enabled", 1.0f,
                                   0.0f};
  return orvo::burst::Main(argc, argv, format, [&](const Options& o) {
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    // The world is freed on both paths, and the exception then travels on to Main. Processors made
    // by the inner function use this world, so none may be kept beyond Report.
    try {
      orvo::burst::Report(o, format, [&] { return MakeLv2(world, o); });
    } catch (...) {
      lilv_world_free(world);
      throw;
    }
    lilv_world_free(world);
  });
}

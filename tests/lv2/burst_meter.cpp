// burst_meter: how loud a click an LV2 plug-in makes when a musician moves a
// control or switches it off and on, measured the same way for any plug-in
// a lilv host can load, ours or anyone else's.
//
// A 1 kHz sine goes in; three events happen at block boundaries that fall on
// a sine peak (where a gain step is steepest); each output is high-passed at
// 5 kHz, far enough above the sine that what passes is the event's splash
// and the plug-in's own distortion, not the tone. A figure is that splash's
// peak relative to the sine's peak at the output, in dB; the floor is the
// same measure over an equal stretch of steady state just before the event,
// so a click can be told from a plug-in's steady harmonics.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHighPassHz = 5000.0;
constexpr double kMarginMs = 5.0;  // the window opens this long before an event
constexpr double kLowestDb = -300.0;

struct Settings {
  std::string uri;
  double rate = 48000.0;
  uint32_t block = 256;
  double frequency = 1000.0;
  double levelDb = -30.0;  // the sine's peak, dBFS
  double settleSeconds = 3.0;
  double windowMs = 100.0;   // after an event's last change
  double holdSeconds = 0.3;  // bypassed, between the two switches
  uint32_t dragSteps = 19;
  bool geometric = false;  // the drag's steps as equal ratios, for a linear gain
  std::string control;     // the control that jumps and drags
  double from = 0.0, to = 0.0;
  std::string enable;  // empty: the port designated lv2:enabled
  float enableOn = 1.0f, enableOff = 0.0f;
  std::vector<std::pair<std::string, float>> fixed;  // SYMBOL=VALUE
  bool jump = true, drag = true, bypass = true;
};

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// An 8th-order Butterworth high-pass as four biquads, designed and run in
// double so that its own rounding stays far below the floors it measures.
class HighPass {
 public:
  HighPass(double cutoff, double rate) {
    const double k = std::tan(kPi * cutoff / rate);
    for (int i = 0; i < 4; ++i) {
      const double q = 1.0 / (2.0 * std::cos(kPi * (2 * i + 1) / 16.0));
      const double norm = 1.0 / (1.0 + k / q + k * k);
      s_[i] = {norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
    }
  }
  std::vector<double> Filter(const std::vector<float>& x) {
    std::vector<double> y(x.begin(), x.end());
    for (Section& s : s_) {
      double z1 = 0.0, z2 = 0.0;
      for (double& v : y) {
        const double out = s.b0 * v + z1;
        z1 = s.b1 * v - s.a1 * out + z2;
        z2 = s.b2 * v - s.a2 * out;
        v = out;
      }
    }
    return y;
  }

 private:
  struct Section {
    double b0, b1, b2, a1, a2;
  };
  Section s_[4];
};

// What the meter drives: a block of the sine in, a block per output out.
class Processor {
 public:
  virtual ~Processor() = default;
  virtual int Outputs() const = 0;
  virtual void SetControl(double value) = 0;
  virtual void SetEnabled(bool on) = 0;
  virtual void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) = 0;
  virtual uint32_t Latency() { return 0; }
};

// --- the synthetic processor of the self-test --------------------------------
// A gain in dB that, switched off, passes the input as it is. Whenever the
// gain it applies changes, it goes from the old to the new one along a
// straight line in amplitude over `rampFrames` (0: at once).
class SyntheticGain : public Processor {
 public:
  SyntheticGain(uint32_t rampFrames, double db)
      : ramp_(rampFrames),
        set_(std::pow(10.0, db / 20.0)),
        start_(set_),
        target_(set_),
        gain_(set_) {}
  int Outputs() const override { return 1; }
  void SetControl(double db) override {
    set_ = std::pow(10.0, db / 20.0);
    Aim();
  }
  void SetEnabled(bool on) override {
    on_ = on;
    Aim();
  }
  void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) override {
    for (uint32_t i = 0; i < frames; ++i) {
      if (done_ < ramp_) {
        ++done_;
        gain_ = start_ + (target_ - start_) * done_ / ramp_;
      } else {
        gain_ = target_;
      }
      record[0].push_back(static_cast<float>(gain_ * in[i]));
    }
  }

 private:
  void Aim() {
    const double target = on_ ? set_ : 1.0;
    if (target == target_) return;
    start_ = gain_;
    target_ = target;
    done_ = 0;
  }

  uint32_t ramp_;
  uint32_t done_ = 0;
  bool on_ = true;
  double set_, start_, target_, gain_;
};

// --- the LV2 host -------------------------------------------------------------
// URIDs for the plug-ins that ask for them: a list searched from the front is
// plenty for the handful a plug-in maps at instantiation.
struct UridMap {
  std::vector<std::string> uris;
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
                         return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
                       }};
  LV2_URID Map(const char* uri) { return map.map(map.handle, uri); }
};

class Lv2Processor : public Processor {
 public:
  Lv2Processor(LilvWorld* world, const LilvPlugin* plugin, const Settings& s)
      : world_(world), plugin_(plugin), block_(s.block) {
    blockLength_ = static_cast<int32_t>(s.block);
    sampleRate_ = static_cast<float>(s.rate);
    const LV2_URID atomInt = urids_.Map(LV2_ATOM__Int), atomFloat = urids_.Map(LV2_ATOM__Float);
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
    for (LV2_Feature& f : featureStore_) features_.push_back(&f);
    features_.push_back(nullptr);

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

    instance_ = lilv_plugin_instantiate(plugin_, s.rate, features_.data());
    if (instance_ == nullptr) Fail("the plug-in did not instantiate");
    ConnectPorts(s);
    lilv_instance_activate(instance_);
  }
  ~Lv2Processor() override {
    if (instance_ == nullptr) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }

  int Outputs() const override { return static_cast<int>(outputs_.size()); }
  void SetControl(double value) override {
    if (moving_ < 0) Fail("no control to move");
    controls_[moving_] = static_cast<float>(value);
  }
  void SetEnabled(bool on) override {
    if (enable_ < 0) Fail("the plug-in has no enable port");
    controls_[enable_] = on ? enableOn_ : enableOff_;
  }
  void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) override {
    for (uint32_t port : inputs_) std::copy(in, in + frames, buffers_[port].begin());
    for (Atoms& a : atoms_) {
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
  uint32_t Latency() override {
    if (latency_ < 0) return 0;
    return static_cast<uint32_t>(std::max(0.0f, std::round(controls_[latency_])));
  }

 private:
  const LilvPort* Port(uint32_t index) { return lilv_plugin_get_port_by_index(plugin_, index); }
  const LilvNode* Uri(const char* uri) {
    return nodes_.emplace_back(lilv_new_uri(world_, uri), &lilv_node_free).get();
  }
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

  void ConnectPorts(const Settings& s) {
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    controls_.assign(count, 0.0f);
    buffers_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const LilvPort* port = Port(i);
      const bool input = lilv_port_is_a(plugin_, port, Uri(LV2_CORE__InputPort));
      void* data = nullptr;
      if (lilv_port_is_a(plugin_, port, Uri(LV2_CORE__ControlPort))) {
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin_, port, &def, &min, &max);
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
        data = atoms_.emplace_back(Atoms{!input, std::vector<uint64_t>(1024, 0)}).storage.data();
      } else {
        // CV or anything else: a zeroed buffer as long as a block of anything.
        buffers_[i].assign(block_ * 4, 0.0f);
        data = buffers_[i].data();
      }
      lilv_instance_connect_port(instance_, i, data);
    }
    if (inputs_.empty() || outputs_.empty()) Fail("the plug-in has no audio input or output");

    for (const auto& [symbol, value] : s.fixed) controls_[PortBySymbol(symbol)] = value;
    if (!s.control.empty()) moving_ = PortBySymbol(s.control);
    if (!s.enable.empty()) {
      enable_ = PortBySymbol(s.enable);
    } else if (const LilvPort* p = lilv_plugin_get_port_by_designation(
                   plugin_, Uri(LV2_CORE__InputPort), Uri(LV2_CORE__enabled))) {
      enable_ = static_cast<int>(lilv_port_get_index(plugin_, p));
    }
    enableOn_ = s.enableOn;
    enableOff_ = s.enableOff;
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
  int moving_ = -1, enable_ = -1, latency_ = -1;
  float enableOn_ = 1.0f, enableOff_ = 0.0f;
};

// --- events and figures ---------------------------------------------------------

double Db(double ratio) {
  return ratio > 0.0 ? std::max(kLowestDb, 20.0 * std::log10(ratio)) : kLowestDb;
}

struct Frames {
  double rate;
  std::size_t operator()(double ms) const {
    return static_cast<std::size_t>(std::lround(ms * rate / 1000.0));
  }
};

template <typename T>
double PeakOf(const std::vector<T>& x, std::size_t from, std::size_t to) {
  double peak = 0.0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
    peak = std::max(peak, std::abs(double(x[i])));
  }
  return peak;
}

// A run of blocks with the changes an event makes, at the block they make them.
struct Plan {
  std::vector<std::pair<uint32_t, double>> controls;  // block, value
  std::vector<std::pair<uint32_t, bool>> enables;     // block, on
  uint32_t blocks = 0;
};

// The sine, with a peak on frame `peakAt`.
std::vector<std::vector<float>> Record(Processor& p, const Settings& s, const Plan& plan,
                                       std::size_t peakAt) {
  std::vector<std::vector<float>> record(p.Outputs());
  for (auto& r : record) r.reserve(std::size_t(plan.blocks) * s.block);
  const double amplitude = std::pow(10.0, s.levelDb / 20.0);
  std::vector<float> in(s.block);
  for (uint32_t b = 0; b < plan.blocks; ++b) {
    for (const auto& [at, value] : plan.controls) {
      if (at == b) p.SetControl(value);
    }
    for (const auto& [at, on] : plan.enables) {
      if (at == b) p.SetEnabled(on);
    }
    for (uint32_t i = 0; i < s.block; ++i) {
      const double n = double(std::size_t(b) * s.block + i) - double(peakAt);
      // The phase reduced to one cycle first keeps it exact however long the run.
      const double cycles = n * s.frequency / s.rate;
      in[i] = static_cast<float>(amplitude * std::cos(2.0 * kPi * (cycles - std::floor(cycles))));
    }
    p.Run(in.data(), s.block, record);
  }
  return record;
}

struct Figure {
  double burstDb = kLowestDb, floorDb = kLowestDb, glideMs = NAN;
};

// One event's figures on one output: the window from just before the change to
// `windowMs` after its end, the floor over as long a stretch before it, both
// against the louder of the steady sine peaks before and after (`after` is
// where the steady state after the event is measured).
Figure Measure(const Settings& s, const std::vector<float>& out, const std::vector<double>& high,
               std::size_t start, std::size_t end, std::size_t afterFrom, std::size_t afterTo,
               bool glide) {
  const Frames ms{s.rate};
  const std::size_t open = start - ms(kMarginMs), close = end + ms(s.windowMs);
  const std::size_t length = close - open;
  if (open < length + ms(100.0) || afterTo > out.size())
    Fail("the run is too short for its windows");
  const double before = PeakOf(out, open - length, open);
  const double after = PeakOf(out, afterFrom, afterTo);
  const double reference = std::max(before, after);
  if (!(reference > 0.0)) Fail("no sine at the output");
  Figure f;
  f.burstDb = Db(PeakOf(high, open, close) / reference);
  f.floorDb = Db(PeakOf(high, open - length, open) / reference);
  if (glide && std::abs(Db(after / before)) > 1.0) {
    // The envelope: the largest magnitude over the last cycle. Its lag of up
    // to a cycle is the same at both crossings, so the difference stands.
    const std::size_t cycle = static_cast<std::size_t>(std::ceil(s.rate / s.frequency));
    const double low = before + 0.1 * (after - before), highLevel = before + 0.9 * (after - before);
    const bool rising = after > before;
    auto crossed = [&](std::size_t n, double level) {
      const double env = PeakOf(out, n + 1 - cycle, n + 1);
      return rising ? env >= level : env <= level;
    };
    std::size_t t10 = 0, t90 = 0;
    for (std::size_t n = open; n < afterTo && t90 == 0; ++n) {
      if (t10 == 0 && crossed(n, low)) t10 = n;
      if (t10 != 0 && crossed(n, highLevel)) t90 = n;
    }
    if (t90 != 0) f.glideMs = 1000.0 * double(t90 - t10) / s.rate;
  }
  return f;
}

// The worst output's figures.
Figure Worst(const std::vector<Figure>& all) {
  Figure w = all.front();
  for (const Figure& f : all) {
    w.burstDb = std::max(w.burstDb, f.burstDb);
    w.floorDb = std::max(w.floorDb, f.floorDb);
    if (std::isnan(w.glideMs) || f.glideMs > w.glideMs) w.glideMs = f.glideMs;
  }
  return w;
}

void Print(const std::string& name, double value, const char* unit) {
  if (std::isnan(value)) {
    std::printf("%-22s nan %s\n", name.c_str(), unit);
  } else {
    std::printf("%-22s %.1f %s\n", name.c_str(), value, unit);
  }
}

// The first count of blocks from `blocks` on that spans a whole number of
// cycles (or as near one as the rate allows), so that a switch that long after
// one on a sine peak falls on a peak too.
uint32_t BlocksToAPeak(const Settings& s, uint32_t blocks) {
  uint32_t best = blocks;
  double bestError = 1.0;
  for (uint32_t b = blocks; b < 2 * blocks + 64; ++b) {
    const double cycles = double(b) * s.block * s.frequency / s.rate;
    const double error = std::abs(cycles - std::round(cycles));
    if (error < bestError - 1e-9) {
      best = b;
      bestError = error;
    }
    if (error < 1e-9) break;
  }
  return best;
}

using Factory = std::unique_ptr<Processor> (*)(void*);

struct Meter {
  const Settings& s;
  Factory make;
  void* context;

  uint32_t SettleBlocks() const {
    return static_cast<uint32_t>(std::ceil(s.settleSeconds * s.rate / s.block));
  }
  uint32_t TailBlocks() const {
    return static_cast<uint32_t>(std::ceil((s.windowMs + 300.0) * s.rate / 1000.0 / s.block));
  }
  std::vector<std::vector<double>> HighPassed(const std::vector<std::vector<float>>& record) const {
    std::vector<std::vector<double>> high;
    for (const auto& r : record) high.push_back(HighPass(kHighPassHz, s.rate).Filter(r));
    return high;
  }

  // A control from `from` to `to`: at once, or over `steps` blocks.
  Figure Move(uint32_t steps, bool glide) const {
    auto p = make(context);
    const uint32_t e = SettleBlocks();
    Plan plan;
    plan.controls.push_back({0, s.from});
    for (uint32_t k = 0; k < steps; ++k) {
      const double part = double(k + 1) / steps;
      plan.controls.push_back({e + k, s.geometric ? s.from * std::pow(s.to / s.from, part)
                                                  : s.from + (s.to - s.from) * part});
    }
    plan.blocks = e + steps + TailBlocks();
    const std::size_t at = std::size_t(e) * s.block;
    const auto record = Record(*p, s, plan, at);
    const auto high = HighPassed(record);
    const std::size_t lag = p->Latency(), end = record[0].size();
    std::vector<Figure> all;
    for (std::size_t c = 0; c < record.size(); ++c) {
      all.push_back(Measure(s, record[c], high[c], at + lag, at + lag + (steps - 1) * s.block,
                            end - Frames{s.rate}(100.0), end, glide));
    }
    return Worst(all);
  }

  // Off at one sine peak, on again at another: both switches.
  std::pair<Figure, Figure> Bypass() const {
    auto p = make(context);
    const uint32_t e = SettleBlocks();
    const uint32_t hold =
        BlocksToAPeak(s, static_cast<uint32_t>(std::ceil(s.holdSeconds * s.rate / s.block)));
    Plan plan;
    plan.enables = {{0, true}, {e, false}, {e + hold, true}};
    plan.blocks = e + hold + TailBlocks();
    const std::size_t off = std::size_t(e) * s.block, on = std::size_t(e + hold) * s.block;
    const auto record = Record(*p, s, plan, off);
    const auto high = HighPassed(record);
    const std::size_t lag = p->Latency(), end = record[0].size();
    const Frames ms{s.rate};
    std::vector<Figure> offs, ons;
    for (std::size_t c = 0; c < record.size(); ++c) {
      offs.push_back(Measure(s, record[c], high[c], off + lag, off + lag,
                             on + lag - ms(kMarginMs) - ms(100.0), on + lag - ms(kMarginMs),
                             false));
      ons.push_back(
          Measure(s, record[c], high[c], on + lag, on + lag, end - ms(100.0), end, false));
    }
    return {Worst(offs), Worst(ons)};
  }
};

std::unique_ptr<Processor> MakeLv2(void* context) {
  auto* c = static_cast<std::pair<LilvWorld*, const Settings*>*>(context);
  LilvNode* uri = lilv_new_uri(c->first, c->second->uri.c_str());
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(c->first), uri);
  lilv_node_free(uri);
  if (plugin == nullptr) Fail("<" + c->second->uri + "> is not in LV2_PATH");
  return std::make_unique<Lv2Processor>(c->first, plugin, *c->second);
}

int MeasurePlugin(const Settings& s) {
  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  std::pair<LilvWorld*, const Settings*> context{world, &s};
  const Meter meter{s, MakeLv2, &context};
  std::printf("# <%s> at %g Hz, blocks of %u, a %g Hz sine at %g dBFS peak\n", s.uri.c_str(),
              s.rate, s.block, s.frequency, s.levelDb);
  for (const auto& [symbol, value] : s.fixed) std::printf("# %s = %g\n", symbol.c_str(), value);
  if (s.control.empty() && (s.jump || s.drag)) {
    std::printf("# no --control: no jump, no drag\n");
  } else if (s.jump || s.drag) {
    std::printf("# %s moves from %g to %g\n", s.control.c_str(), s.from, s.to);
    if (s.jump) {
      const Figure f = meter.Move(1, true);
      Print("jump_burst", f.burstDb, "dB");
      Print("jump_floor", f.floorDb, "dB");
      Print("jump_glide", f.glideMs, "ms");
    }
    if (s.drag) {
      const Figure f = meter.Move(s.dragSteps, false);
      std::printf("# the drag: %u %ssteps, one a block\n", s.dragSteps,
                  s.geometric ? "geometric " : "");
      Print("drag_burst", f.burstDb, "dB");
      Print("drag_floor", f.floorDb, "dB");
    }
  }
  if (s.bypass) {
    const auto [off, on] = meter.Bypass();
    std::printf("# enable %s: on %g, off %g\n",
                s.enable.empty() ? "(lv2:enabled)" : s.enable.c_str(), s.enableOn, s.enableOff);
    Print("bypass_off_burst", off.burstDb, "dB");
    Print("bypass_off_floor", off.floorDb, "dB");
    Print("bypass_on_burst", on.burstDb, "dB");
    Print("bypass_on_floor", on.floorDb, "dB");
  }
  lilv_world_free(world);
  return 0;
}

// The meter on a gain it knows, through the same runs, filter and windows as
// a plug-in: plain steps (0 -> +12 dB at once and in 19 blocks, and off and
// on across 6 dB), and the jump as a straight 15 ms ramp.
int SelfTest(Settings s) {
  s.control = "gain";
  s.from = 0.0;
  s.to = 12.0;
  std::printf("# self-test at %g Hz, blocks of %u, a %g Hz sine at %g dBFS peak, 0 -> +12 dB\n",
              s.rate, s.block, s.frequency, s.levelDb);
  struct Gain {
    uint32_t rampFrames;
    double db;
  };
  const Factory synthetic = [](void* c) -> std::unique_ptr<Processor> {
    const Gain& g = *static_cast<Gain*>(c);
    return std::make_unique<SyntheticGain>(g.rampFrames, g.db);
  };
  Gain step{0, 0.0};
  const Meter steps{s, synthetic, &step};
  Figure f = steps.Move(1, true);
  Print("step_jump_burst", f.burstDb, "dB");
  Print("step_jump_floor", f.floorDb, "dB");
  Print("step_jump_glide", f.glideMs, "ms");
  Print("step_drag_burst", steps.Move(s.dragSteps, false).burstDb, "dB");
  Gain louder{0, 6.0};
  const auto [off, on] = Meter{s, synthetic, &louder}.Bypass();
  Print("step_bypass_off_burst", off.burstDb, "dB");
  Print("step_bypass_on_burst", on.burstDb, "dB");
  Gain ramp{static_cast<uint32_t>(std::lround(15.0 * s.rate / 1000.0)), 0.0};
  f = Meter{s, synthetic, &ramp}.Move(1, true);
  Print("ramp_jump_burst", f.burstDb, "dB");
  Print("ramp_jump_floor", f.floorDb, "dB");
  Print("ramp_jump_glide", f.glideMs, "ms");
  return 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: burst_meter [OPTIONS] URI [SYMBOL=VALUE...]\n"
               "       burst_meter --self-test [--rate HZ] [--block N] [--level DB]\n"
               "  --rate HZ            sample rate (48000)\n"
               "  --block N            frames per run() (256)\n"
               "  --level DB           the sine's peak in dBFS (-30)\n"
               "  --frequency HZ       the sine (1000)\n"
               "  --settle S           seconds before the first event (3)\n"
               "  --window MS          the window after an event's last change (100)\n"
               "  --control SYMBOL     the control that jumps and drags\n"
               "  --from A --to B      its values before and after\n"
               "  --steps N            blocks the drag takes (19)\n"
               "  --geometric          the drag's steps as equal ratios (a gain taken as a\n"
               "                       factor, as a knob in dB moves it)\n"
               "  --hold S             seconds switched off (0.3, to the next sine peak)\n"
               "  --enable SYMBOL      the enable port (default: the one designated lv2:enabled)\n"
               "  --enable-values ON:OFF  its values (1:0)\n"
               "  --events LIST        of jump, drag, bypass (all)\n"
               "  SYMBOL=VALUE         a control for every event (the moving one's for the\n"
               "                       bypass only)\n"
               "Figures: the output high-passed at 5 kHz, its peak around the event\n"
               "relative to the sine's peak at the output, in dB; the floor is the same over\n"
               "steady state before; the glide is the jump's 10-90 %% time.\n");
}

double Number(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) Fail(std::string("not a number: ") + text);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings s;
    bool selfTest = false;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> const char* {
        if (i + 1 >= argc) Fail(a + " needs a value");
        return argv[++i];
      };
      if (a == "--self-test") {
        selfTest = true;
      } else if (a == "--rate") {
        s.rate = Number(value());
      } else if (a == "--block") {
        s.block = static_cast<uint32_t>(Number(value()));
      } else if (a == "--level") {
        s.levelDb = Number(value());
      } else if (a == "--frequency") {
        s.frequency = Number(value());
      } else if (a == "--settle") {
        s.settleSeconds = Number(value());
      } else if (a == "--window") {
        s.windowMs = Number(value());
      } else if (a == "--control") {
        s.control = value();
      } else if (a == "--from") {
        s.from = Number(value());
      } else if (a == "--to") {
        s.to = Number(value());
      } else if (a == "--steps") {
        s.dragSteps = static_cast<uint32_t>(Number(value()));
      } else if (a == "--geometric") {
        s.geometric = true;
      } else if (a == "--hold") {
        s.holdSeconds = Number(value());
      } else if (a == "--enable") {
        s.enable = value();
      } else if (a == "--enable-values") {
        const std::string v = value();
        const auto colon = v.find(':');
        if (colon == std::string::npos) Fail("--enable-values wants ON:OFF");
        s.enableOn = static_cast<float>(Number(v.substr(0, colon).c_str()));
        s.enableOff = static_cast<float>(Number(v.substr(colon + 1).c_str()));
      } else if (a == "--events") {
        std::string v(1, ',');
        v.append(value()).push_back(',');
        s.jump = v.find(",jump,") != std::string::npos;
        s.drag = v.find(",drag,") != std::string::npos;
        s.bypass = v.find(",bypass,") != std::string::npos;
      } else if (a == "--help" || a == "-h") {
        Usage();
        return 0;
      } else if (a.rfind("--", 0) == 0) {
        Fail("unknown option " + a);
      } else if (s.uri.empty()) {
        s.uri = a;
      } else {
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0) Fail("not SYMBOL=VALUE: " + a);
        s.fixed.push_back({a.substr(0, eq), static_cast<float>(Number(a.substr(eq + 1).c_str()))});
      }
    }
    if (!(s.rate >= 8000.0) || s.block == 0 || s.dragSteps == 0 || !(s.frequency > 0.0) ||
        !(s.frequency * 4 <= kHighPassHz) || !(s.rate > 2 * kHighPassHz)) {
      Fail("the rate, block, steps or frequency is out of range");
    }
    if (s.geometric && !(s.from > 0.0 && s.to > 0.0)) Fail("--geometric wants positive values");
    if (selfTest) return SelfTest(s);
    if (s.uri.empty()) {
      Usage();
      return 2;
    }
    return MeasurePlugin(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "burst_meter: %s\n", e.what());
    return 1;
  }
}

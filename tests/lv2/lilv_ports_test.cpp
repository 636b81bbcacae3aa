// The bundle as a host sees it, read through Debian's lilv (the library that
// most Linux hosts read plug-ins with), against the kit's table of controls:
// every port's index, symbol, name, range, default, unit, enumeration, group
// and designation, what a host needs to trust the plug-in, and the presets.
// LV2_PATH names the directory that holds the bundle.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "lv2/ports.h"

namespace orvo::lv2 {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in Variant's own namespace;
// inside the unnamed namespace below it would be passed over.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.uri; }

namespace {

constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kPg = "http://lv2plug.in/ns/ext/port-groups#";
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";
constexpr const char* kPset = "http://lv2plug.in/ns/ext/presets#";
constexpr const char* kRdfs = "http://www.w3.org/2000/01/rdf-schema#";

// Owns the lilv world together with the URI nodes made for queries. The destructor frees the nodes
// first, because they belong to the world.
class World {
 public:
  World() : world_(lilv_world_new()) { lilv_world_load_all(world_); }
  ~World() {
    for (LilvNode* n : nodes_) lilv_node_free(n);
    lilv_world_free(world_);
  }
  LilvWorld* get() const { return world_; }
  // A URI node that lives as long as the world.
  const LilvNode* Uri(const std::string& uri) {
    // Each call adds a node, even for a URI asked for before. The vector holds pointers, so its
    // growth does not disturb nodes already handed out.
    return nodes_.emplace_back(lilv_new_uri(world_, uri.c_str()));
  }

 private:
  LilvWorld* world_;
  std::vector<LilvNode*> nodes_;
};

// The one value of a property, as a string ("" if none).
std::string Value(World& w, const LilvPlugin* plugin, const LilvPort* port,
                  const std::string& property) {
  // Several values give "" just as none does, so a comparison with a non-empty string also catches
  // a property stated twice. The text is copied out before the nodes that hold it are freed.
  LilvNodes* values = lilv_port_get_value(plugin, port, w.Uri(property));
  std::string text;
  if (values != nullptr && lilv_nodes_size(values) == 1) {
    const LilvNode* v = lilv_nodes_get_first(values);
    text = lilv_node_is_uri(v) ? lilv_node_as_uri(v) : lilv_node_as_string(v);
  }
  lilv_nodes_free(values);
  return text;
}

// GoogleTest builds a new fixture for every test and variant, so each starts with a freshly loaded
// world, and preset data loaded by one test is not there in the next.
class LilvPorts : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w_.get()),
                                      w_.Uri(GetParam().uri));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use plugin_
    // without checking it. The world owns the plug-in, and nothing here frees it.
    ASSERT_NE(plugin_, nullptr) << GetParam().uri << " is not in LV2_PATH";
  }
  // An index beyond the last port gives null, which is why the tests assert on the result before
  // they use it.
  const LilvPort* Port(uint32_t index) { return lilv_plugin_get_port_by_index(plugin_, index); }
  bool Is(const LilvPort* port, const std::string& uri) {
    return lilv_port_is_a(plugin_, port, w_.Uri(uri));
  }
  bool HasProperty(const LilvPort* port, const std::string& uri) {
    return lilv_port_has_property(plugin_, port, w_.Uri(uri));
  }

  World w_;
  const LilvPlugin* plugin_ = nullptr;
};

TEST_P(LilvPorts, PluginIsWhatAHostNeedsToTrust) {
  const Variant& v = GetParam();
  LilvNode* name = lilv_plugin_get_name(plugin_);
  EXPECT_STREQ(lilv_node_as_string(name), v.name);
  lilv_node_free(name);
  EXPECT_TRUE(lilv_plugin_verify(plugin_));
  EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin_))),
               (std::string(kLv2) + "CompressorPlugin").c_str());
  // A plug-in has a feature whether it lists it as required or optional. With the empty required
  // list demanded next, the two checks together say that hardRTCapable is optional and that any
  // host can load the plug-in.
  EXPECT_TRUE(lilv_plugin_has_feature(plugin_, w_.Uri(std::string(kLv2) + "hardRTCapable")));
  LilvNodes* required = lilv_plugin_get_required_features(plugin_);
  EXPECT_EQ(lilv_nodes_size(required), 0u);
  lilv_nodes_free(required);
  EXPECT_FALSE(lilv_plugin_has_latency(plugin_));
  EXPECT_EQ(lilv_plugin_get_num_ports(plugin_), PortCount(v.channels));
  // The binary is the bundle's own, beside the deliverables it loads.
  const std::string binary = lilv_node_as_uri(lilv_plugin_get_library_uri(plugin_));
  const std::string bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin_));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the binary's URI begins with the bundle's. Anything else gives npos.
  EXPECT_EQ(binary.rfind(bundle, 0), 0u) << binary;
}

// A control's place in the table is its port index: table[0] is port 0, and so on. Inserting or
// reordering entries therefore renumbers the ports, and the bundle's description has to follow.
TEST_P(LilvPorts, ControlPortsAreTheTable) {
  const auto table = kit::ControlTable();
  for (uint32_t i = 0; i < table.size(); ++i) {
    const kit::ControlDescriptor& c = table[i];
    SCOPED_TRACE(c.symbol);
    const LilvPort* port = Port(i);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(Is(port, std::string(kLv2) + "InputPort"));
    EXPECT_TRUE(Is(port, std::string(kLv2) + "ControlPort"));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, port)), c.symbol);
    LilvNode* name = lilv_port_get_name(plugin_, port);
    EXPECT_STREQ(lilv_node_as_string(name), c.name);
    lilv_node_free(name);

    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin_, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    // Port values are floats: what the table says, as a float.
    EXPECT_EQ(lilv_node_as_float(def), static_cast<float>(c.Default()));
    EXPECT_EQ(lilv_node_as_float(min), static_cast<float>(c.minimum));
    EXPECT_EQ(lilv_node_as_float(max), static_cast<float>(c.maximum));
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);

    const std::string unit = c.unit;
    if (unit == ":1") {
      // A unit of its own: its symbol is what a host shows.
      LilvNodes* units = lilv_port_get_value(plugin_, port, w_.Uri(std::string(kUnits) + "unit"));
      ASSERT_EQ(lilv_nodes_size(units), 1u);
      // The port's unit property leads to a node that describes the unit, not to text, so a second
      // query fetches the symbol from that node. The count is asserted first because an empty set
      // has no first node to ask about.
      LilvNode* symbol = lilv_world_get(w_.get(), lilv_nodes_get_first(units),
                                        w_.Uri(std::string(kUnits) + "symbol"), nullptr);
      ASSERT_NE(symbol, nullptr);
      EXPECT_STREQ(lilv_node_as_string(symbol), ":1");
      lilv_node_free(symbol);
      lilv_nodes_free(units);
    } else {
      // The table's "dB" must appear in the bundle as the units vocabulary's "db", and so on. `at`
      // throws for a unit that is not listed, so a new unit in the table fails here until it gets
      // an entry. An empty unit expects Value to find none.
      const std::map<std::string, std::string> lv2Units = {
          {"dB", "db"}, {"%", "pc"}, {"×", "coef"}};
      EXPECT_EQ(Value(w_, plugin_, port, std::string(kUnits) + "unit"),
                unit.empty() ? "" : std::string(kUnits) + lv2Units.at(unit));
    }
    // Every number has a unit.
    EXPECT_TRUE(c.kind != kit::ControlKind::kNumber || !unit.empty()) << c.symbol;
    // These three compare in both directions, so a property too many fails like one too few. A
    // toggle must be toggled and integer, a choice enumeration and integer, and a number none of
    // them.
    EXPECT_EQ(HasProperty(port, std::string(kLv2) + "toggled"),
              c.kind == kit::ControlKind::kToggle);
    EXPECT_EQ(HasProperty(port, std::string(kLv2) + "enumeration"),
              c.kind == kit::ControlKind::kChoice);
    EXPECT_EQ(HasProperty(port, std::string(kLv2) + "integer"),
              c.kind != kit::ControlKind::kNumber);

    // lilv promises no order for scale points, so they are sorted by value in a map. A choice's
    // value is its position in the table: three choices must appear as 0, 1 and 2 with their
    // labels. A control without choices expects an empty map, so stray points fail too.
    std::map<int, std::string> points;
    LilvScalePoints* scale = lilv_port_get_scale_points(plugin_, port);
    LILV_FOREACH (scale_points, it, scale) {
      const LilvScalePoint* p = lilv_scale_points_get(scale, it);
      points[lilv_node_as_int(lilv_scale_point_get_value(p))] =
          lilv_node_as_string(lilv_scale_point_get_label(p));
    }
    lilv_scale_points_free(scale);
    std::map<int, std::string> expected;
    for (std::size_t k = 0; k < c.choices.size(); ++k) expected[int(k)] = c.choices[k].label;
    EXPECT_EQ(points, expected);
  }
  // The plug-in's enable is the table's designated control.
  const LilvPort* enabled = lilv_plugin_get_port_by_designation(
      plugin_, w_.Uri(std::string(kLv2) + "InputPort"), w_.Uri(std::string(kLv2) + "enabled"));
  // Fatal, because the next line reads the port's symbol.
  ASSERT_NE(enabled, nullptr);
  EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, enabled)),
               kit::FindControl("bypass")->symbol);
}

TEST_P(LilvPorts, MetersAndAudioPortsInTheirGroups) {
  const Variant& v = GetParam();
  for (int m = 0; m < kMeterCount; ++m) {
    const LilvPort* port = Port(MeterPort(m));
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(Is(port, std::string(kLv2) + "OutputPort"));
    EXPECT_TRUE(Is(port, std::string(kLv2) + "ControlPort"));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, port)), kMeters[m].symbol);
    EXPECT_EQ(Value(w_, plugin_, port, std::string(kUnits) + "unit"), std::string(kUnits) + "db");
  }
  // The group URIs are built from the variant's own URI, so each variant has its own pair. The
  // same two strings are then expected as the plug-in's main groups, as the group of each audio
  // port, and as subjects with a group class.
  const std::string in = std::string(v.uri) + "#in", out = std::string(v.uri) + "#out";
  for (const auto& [property, group] : {std::pair{"mainInput", in}, {"mainOutput", out}}) {
    LilvNode* main = lilv_world_get(w_.get(), lilv_plugin_get_uri(plugin_),
                                    w_.Uri(std::string(kPg) + property), nullptr);
    ASSERT_NE(main, nullptr) << property;
    EXPECT_EQ(lilv_node_as_uri(main), group);
    lilv_node_free(main);
  }
  const char* const mono[] = {"center"};
  const char* const stereo[] = {"left", "right"};
  for (int c = 0; c < v.channels; ++c) {
    // One channel is the centre; any other count takes its names from the stereo list, which has
    // two entries, so a variant with more than two channels would need more names here.
    const std::string designation = std::string(kPg) + (v.channels == 1 ? mono[c] : stereo[c]);
    for (bool input : {true, false}) {
      const LilvPort* port = Port(input ? AudioInPort(c) : AudioOutPort(c, v.channels));
      ASSERT_NE(port, nullptr);
      EXPECT_TRUE(Is(port, std::string(kLv2) + "AudioPort"));
      EXPECT_TRUE(Is(port, std::string(kLv2) + (input ? "InputPort" : "OutputPort")));
      EXPECT_EQ(Value(w_, plugin_, port, std::string(kPg) + "group"), input ? in : out);
      EXPECT_EQ(Value(w_, plugin_, port, std::string(kLv2) + "designation"), designation);
    }
  }
  const std::string groupClass =
      std::string(kPg) + (v.channels == 1 ? "MonoGroup" : "StereoGroup");
  for (const std::string& group : {in, out}) {
    // Asks whether the world holds this exact statement, that the group is of the class that fits
    // the channel count. The ports only point at a group and do not say what kind it is.
    EXPECT_TRUE(lilv_world_ask(w_.get(), w_.Uri(group),
                               w_.Uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                               w_.Uri(groupClass)))
        << group;
  }
}

TEST_P(LilvPorts, PresetsAreTheNamedSettings) {
  LilvNodes* presets = lilv_plugin_get_related(plugin_, w_.Uri(std::string(kPset) + "Preset"));
  std::map<std::string, std::map<std::string, double>> found;
  LILV_FOREACH (nodes, it, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, it);
    // Loading the world reads only what the bundle's manifest says of a preset; its settings are
    // in a file the manifest refers to. This call reads that file, and without it the port values
    // below would not be found.
    lilv_world_load_resource(w_.get(), preset);
    LilvNode* label =
        lilv_world_get(w_.get(), preset, w_.Uri(std::string(kRdfs) + "label"), nullptr);
    ASSERT_NE(label, nullptr);
    // Keyed by label, so two presets with the same label would merge into one entry.
    auto& values = found[lilv_node_as_string(label)];
    lilv_node_free(label);
    // Each port of a preset is a node of its own that carries a symbol and a value, so both are
    // looked up on that node and not on the preset.
    LilvNodes* ports = lilv_world_find_nodes(w_.get(), preset,
                                             w_.Uri(std::string(kLv2) + "port"), nullptr);
    LILV_FOREACH (nodes, p, ports) {
      const LilvNode* port = lilv_nodes_get(ports, p);
      LilvNode* symbol =
          lilv_world_get(w_.get(), port, w_.Uri(std::string(kLv2) + "symbol"), nullptr);
      LilvNode* value =
          lilv_world_get(w_.get(), port, w_.Uri(std::string(kPset) + "value"), nullptr);
      ASSERT_TRUE(symbol && value);
      // The float is widened to double here, and the expected value is narrowed to float before it
      // is stored, so both sides carry the same rounding: 0.1 becomes about 0.10000000149 on each,
      // and exact comparison works.
      values[lilv_node_as_string(symbol)] = lilv_node_as_float(value);
      lilv_node_free(symbol);
      lilv_node_free(value);
    }
    lilv_nodes_free(ports);
  }
  lilv_nodes_free(presets);

  std::map<std::string, std::map<std::string, double>> expected;
  for (const kit::NamedSetting& s : kit::NamedSettings()) {
    // Applying a setting gives a complete set of controls, so a preset has to state every control
    // but the enable, including those left at their defaults. A missing or extra port makes the
    // maps differ.
    const kit::Controls controls = s.Apply();
    for (const kit::ControlDescriptor& c : kit::ControlTable()) {
      // A preset holds the sound, never whether the plug-in is enabled.
      if (std::string(c.symbol) == "enabled") continue;
      expected[s.label][c.symbol] = static_cast<float>(c.get(controls));
    }
  }
  EXPECT_EQ(found, expected);
}

// Every test runs once per variant. The symbol becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores, which a URI is not.
INSTANTIATE_TEST_SUITE_P(Bundle, LilvPorts, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.symbol);
                         });

}  // namespace
}  // namespace orvo::lv2

// orvo-lv2-turtle: writes the bundle's description from the kit's table of
// controls and the plug-ins' port layout, at build time, so that the ports a
// host reads are the ports the code serves.
//
//   orvo-lv2-turtle DIR BINARY [--ui]
//                                writes DIR/manifest.ttl, orvo.ttl, presets.ttl;
//                                with --ui, the plug-ins' face too (ui.ttl,
//                                binaries orvo_ui_SYMBOL with BINARY's suffix)
//   orvo-lv2-turtle --list       prints each plug-in's control ports, one per
//                                line: URI index symbol minimum maximum default
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "kit/control_table.h"
#include "lv2/ports.h"

namespace orvo::lv2 {
namespace {

using kit::ControlDescriptor;
using kit::ControlKind;

// Turtle prefixes hold only within one document, so each of the three generated files starts with
// this block.
constexpr const char* kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// Escapes the quote and the backslash, the two characters that would end or alter a short Turtle
// literal. A line break is passed through as it is, and such a literal may not hold one, so the
// text must be a single line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A Turtle number: a decimal point or an exponent makes it a decimal or a
// double, as the ranges are; integral values stay integers.
std::string Number(double value) { return kit::ShortestNumber(value); }

// The table's units as LV2's: decibels, percent and a factor are its own; a
// ratio it lacks, so it is described here.
std::string Unit(const char* unit) {
  const std::string u = unit;
  const char* const head = " ;\n        units:unit ";
  if (u == "dB") return std::string(head) + "units:db";
  if (u == "%") return std::string(head) + "units:pc";
  if (u == "×") return std::string(head) + "units:coef";
  if (u == ":1") {
    return std::string(head) +
           "[ a units:Unit ; rdfs:label \"ratio\" ; units:symbol \":1\" ; "
           "units:render \"%.2f:1\" ]";
  }
  return "";
}

// Manifest and Presets both name a preset through this, so the subject a host finds in the
// manifest is the one described in presets.ttl. The variant's symbol keeps the mono and stereo
// versions of a setting apart.
std::string PresetUri(const Variant& v, const kit::NamedSetting& s) {
  return std::string("urn:orvo:lv2:preset:") + v.symbol + ":" + s.symbol;
}

// For the mono variant and "in" this gives urn:orvo:lv2:mono#in. Plugin defines the groups under
// these names and AudioPort refers to them, so both must pass the same word.
std::string GroupUri(const Variant& v, const char* which) {
  return std::string(v.uri) + "#" + which;
}

// What every control port says: direction, index, names, range and unit.
std::string ControlPortHead(const char* direction, uint32_t index, const char* symbol,
                            const char* name, double def, double minimum, double maximum,
                            const char* unit) {
  std::ostringstream s;
  s << "    a " << direction << ", lv2:ControlPort ;\n"
    << "        lv2:index " << index << " ;\n"
    << "        lv2:symbol " << Quoted(symbol) << " ;\n"
    << "        lv2:name " << Quoted(name) << " ;\n"
    << "        lv2:default " << Number(def) << " ;\n"
    << "        lv2:minimum " << Number(minimum) << " ;\n"
    << "        lv2:maximum " << Number(maximum) << Unit(unit);
  // The last statement is left without a terminator, so that a caller can either add more
  // properties, starting with " ;", or close the port's bracket.
  return s.str();
}

std::string ControlPort(uint32_t index, const ControlDescriptor& c) {
  std::ostringstream s;
  s << ControlPortHead("lv2:InputPort", index, c.symbol, c.name, c.Default(), c.minimum,
                       c.maximum, c.unit)
    << " ;\n        rdfs:comment " << Quoted(c.help);
  // The kind decides only which extra properties follow the common ones; a plain number needs
  // none.
  switch (c.kind) {
    case ControlKind::kNumber: break;
    case ControlKind::kToggle:
      s << " ;\n        lv2:portProperty lv2:toggled, lv2:integer";
      break;
    case ControlKind::kChoice:
      s << " ;\n        lv2:portProperty lv2:enumeration, lv2:integer";
      // The value announced for a label is its position in choices, so the third label stands for
      // 2. Reordering the choices changes what a number already stored by a host selects.
      for (std::size_t i = 0; i < c.choices.size(); ++i) {
        s << " ;\n        lv2:scalePoint [ rdfs:label " << Quoted(c.choices[i].label)
          << " ; rdf:value " << i << " ]";
      }
      break;
  }
  // Written without quotes, so it must already be a Turtle term, and any prefix it uses must be
  // declared in kPrefixes.
  if (c.designation != nullptr) s << " ;\n        lv2:designation " << c.designation;
  return s.str();
}

// The minimum is passed twice, as default and as lower bound, so a peak meter starts at -120 and
// gain reduction at 0.
std::string MeterPortText(uint32_t index, const Meter& m) {
  return ControlPortHead("lv2:OutputPort", index, m.symbol, m.name, m.minimum, m.minimum,
                         m.maximum, m.unit);
}

std::string AudioPort(const Variant& v, bool input, int channel, uint32_t index) {
  // Both arrays hold two entries and are indexed by channel whenever a variant is not mono, so a
  // variant can have at most two channels here.
  static const char* const kStereo[] = {"l", "r"};
  static const char* const kStereoNames[] = {"left", "right"};
  // This word serves as the symbol's stem and as the group's name, so it has to match the "in" and
  // "out" that Plugin defines. The second stereo input becomes symbol in_r, name "In right",
  // designation pg:right.
  const std::string direction = input ? "in" : "out";
  const std::string symbol = v.channels == 1 ? direction : direction + "_" + kStereo[channel];
  const std::string name = std::string(input ? "In" : "Out") +
                           (v.channels == 1 ? "" : std::string(" ") + kStereoNames[channel]);
  std::ostringstream s;
  s << "    a lv2:AudioPort, " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
    << "        lv2:index " << index << " ;\n"
    << "        lv2:symbol " << Quoted(symbol) << " ;\n"
    << "        lv2:name " << Quoted(name) << " ;\n"
    << "        pg:group <" << GroupUri(v, direction.c_str()) << "> ;\n"
    << "        lv2:designation "
    << (v.channels == 1 ? "pg:center" : channel == 0 ? "pg:left" : "pg:right");
  return s.str();
}

std::string Plugin(const Variant& v) {
  std::ostringstream s;
  const char* group = v.channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup";
  // The groups are subjects of their own, completed with a full stop before the plug-in's
  // description opens; the ports and the main input and output then refer to them by URI.
  s << "<" << GroupUri(v, "in") << ">\n    a pg:InputGroup, " << group << " ;\n"
    << "    lv2:symbol \"in\" ;\n    rdfs:label \"Input\" .\n\n";
  s << "<" << GroupUri(v, "out") << ">\n    a pg:OutputGroup, " << group << " ;\n"
    << "    lv2:symbol \"out\" ;\n    rdfs:label \"Output\" ;\n"
    << "    pg:source <" << GroupUri(v, "in") << "> .\n\n";
  s << "<" << v.uri << ">\n"
    << "    a lv2:Plugin, lv2:CompressorPlugin ;\n"
    << "    doap:name " << Quoted(v.name) << " ;\n"
    << "    rdfs:comment \"An optical-cell compressor with the colour of its amplifier "
       "stages.\" ;\n"
    << "    lv2:minorVersion 1 ;\n    lv2:microVersion 0 ;\n"
    << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
    << "    pg:mainInput <" << GroupUri(v, "in") << "> ;\n"
    << "    pg:mainOutput <" << GroupUri(v, "out") << "> ;\n"
    << "    lv2:port [\n";
  // Empty for the first port, then the text that closes one port's bracket and opens the next. It
  // carries over into the meter and audio loops, making one list of all ports; only the control
  // loop sets it, so the table must not be empty.
  std::string sep = "";
  const auto table = kit::ControlTable();
  for (uint32_t i = 0; i < table.size(); ++i) {
    s << sep << ControlPort(i, table[i]);
    sep = "\n    ] , [\n";
  }
  // The indices come from the same functions the plug-in uses to connect ports. With N controls, a
  // stereo plug-in has meters at N to N+2, inputs at N+3 and N+4, and outputs at N+5 and N+6.
  for (int m = 0; m < kMeterCount; ++m) s << sep << MeterPortText(MeterPort(m), kMeters[m]);
  for (int c = 0; c < v.channels; ++c) s << sep << AudioPort(v, true, c, AudioInPort(c));
  for (int c = 0; c < v.channels; ++c) {
    s << sep << AudioPort(v, false, c, AudioOutPort(c, v.channels));
  }
  s << "\n    ] .\n\n";
  return s.str();
}

// The face: DPF's UI code over dpf/ui.cpp (lv2/ui.cmake), one binary per
// plug-in URI, beside the plug-in's.
constexpr const char* kUiPrefixes =
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

std::string UiUri(const Variant& v) { return std::string(v.uri) + "#ui"; }

std::string UiBinary(const Variant& v, const std::string& binary) {
  const std::size_t dot = binary.rfind('.');
  return std::string("orvo_ui_") + v.symbol + (dot == std::string::npos ? "" : binary.substr(dot));
}

// What DPF's LV2 UI asks of a host: the URID map, and its idle callback
// run (it draws and reads its window's events there); a parent window to
// embed in, or the options and ui:showInterface to open a window of its
// own. The meters are output ports the host must pass on, or the face
// shows none.
std::string Ui() {
  std::ostringstream s;
  s << kPrefixes << kUiPrefixes;
  for (const Variant& v : kVariants) {
    s << "<" << UiUri(v) << ">\n    a ui:X11UI ;\n"
      << "    lv2:requiredFeature urid:map, ui:idleInterface ;\n"
      << "    lv2:optionalFeature ui:parent, opts:options, ui:touch, ui:portMap ;\n"
      << "    lv2:extensionData ui:idleInterface, ui:showInterface, opts:interface ;\n"
      << "    opts:supportedOption param:sampleRate ;\n    ui:portNotification ";
    for (int m = 0; m < kMeterCount; ++m) {
      s << (m > 0 ? " , " : "") << "[\n        ui:plugin <" << v.uri << "> ;\n        lv2:symbol "
        << Quoted(kMeters[m].symbol) << " ;\n        ui:portIndex " << MeterPort(m)
        << " ;\n        ui:protocol ui:floatProtocol\n    ]";
    }
    s << " .\n\n";
  }
  return s.str();
}

std::string Manifest(const std::string& binary, bool ui) {
  std::ostringstream s;
  s << kPrefixes;
  if (ui) s << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n\n";
  for (const Variant& v : kVariants) {
    s << "<" << v.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n"
      << "    rdfs:seeAlso <orvo.ttl> .\n\n";
  }
  // The face is part of each plug-in's data (a host that reads the plug-in
  // reads its UI's needs with it) and a resource of its own.
  for (const Variant& v : kVariants) {
    if (!ui) break;
    s << "<" << v.uri << ">\n    ui:ui <" << UiUri(v) << "> ;\n    rdfs:seeAlso <ui.ttl> .\n\n"
      << "<" << UiUri(v) << ">\n    a ui:X11UI ;\n    lv2:binary <" << UiBinary(v, binary)
      << "> ;\n    rdfs:seeAlso <ui.ttl> .\n\n";
  }
  for (const Variant& v : kVariants) {
    for (const kit::NamedSetting& setting : kit::NamedSettings()) {
      s << "<" << PresetUri(v, setting) << ">\n    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << v.uri << "> ;\n"
        << "    rdfs:seeAlso <presets.ttl> .\n\n";
    }
  }
  return s.str();
}

// Every control's value, not only those that differ: loading a preset sets
// the whole sound. The enable is not part of a sound: a preset loaded into a
// bypassed plug-in leaves it bypassed.
std::string Presets() {
  std::ostringstream s;
  s << kPrefixes;
  for (const Variant& v : kVariants) {
    for (const kit::NamedSetting& setting : kit::NamedSettings()) {
      const kit::Controls controls = setting.Apply();
      s << "<" << PresetUri(v, setting) << ">\n    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << v.uri << "> ;\n"
        << "    rdfs:label " << Quoted(setting.label) << " ;\n    lv2:port ";
      std::string sep;
      for (const ControlDescriptor& c : kit::ControlTable()) {
        if (c.designation != nullptr) continue;
        s << sep << "[\n        lv2:symbol " << Quoted(c.symbol) << " ;\n        pset:value "
          << Number(c.get(controls)) << "\n    ]";
        sep = " , ";
      }
      s << " .\n\n";
    }
  }
  return s.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes what is still buffered, so a full disk may show only here. The test comes
  // afterwards and also catches a failed open, since the stream keeps its error state.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void List() {
  for (const Variant& v : kVariants) {
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
      // The strings made by Number are temporaries, but they live until printf has returned, so
      // their c_str pointers stay valid for the call.
      std::printf("%s %u %s %s %s %s\n", v.uri, i, table[i].symbol,
                  Number(table[i].minimum).c_str(), Number(table[i].maximum).c_str(),
                  Number(table[i].Default()).c_str());
    }
    // Meters are listed after the controls, as in the port order, with the minimum repeated as the
    // default; audio ports are not listed.
    for (int m = 0; m < kMeterCount; ++m) {
      std::printf("%s %u %s %s %s %s\n", v.uri, MeterPort(m), kMeters[m].symbol,
                  Number(kMeters[m].minimum).c_str(), Number(kMeters[m].maximum).c_str(),
                  Number(kMeters[m].minimum).c_str());
    }
  }
}

}  // namespace
}  // namespace orvo::lv2

int main(int argc, char** argv) {
  using namespace orvo::lv2;
  try {
    if (argc == 2 && std::string(argv[1]) == "--list") {
      List();
      return 0;
    }
    const bool ui = argc == 4 && std::string(argv[3]) == "--ui";
    if (argc != 3 && !ui) {
      std::fprintf(stderr, "usage: orvo-lv2-turtle DIR BINARY [--ui] | --list\n");
      return 2;
    }
    const std::string dir = argv[1];
    Write(dir + "/manifest.ttl", Manifest(argv[2], ui));
    if (ui) Write(dir + "/ui.ttl", Ui());
    std::string plugins = kPrefixes;
    for (const Variant& v : kVariants) plugins += Plugin(v);
    Write(dir + "/orvo.ttl", plugins);
    Write(dir + "/presets.ttl", Presets());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvo-lv2-turtle: %s\n", e.what());
    return 1;
  }
}

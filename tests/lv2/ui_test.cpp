// The LV2 plug-ins' face as an LV2 host shows it (tests/lv2/ui_host.h:
// found through lilv, embedded in an X window of ours, under the virtual X
// server tests/dpf/ui_test.sh starts), in both bundles. The same face is the
// CLAP plug-ins' (tests/dpf/ui_test.cpp holds it to the core), so what the
// 64-bit LV2 one draws for any port values is held to what the CLAP one
// draws for the same controls, pixel for pixel: that is what shows every
// port reaching its own widget, the enable the right way round. The i386
// build has no CLAP plug-in of its word size to load beside it (the tree
// that builds it has no ORVO_CLAP_DIR), and runs the rest; nor could the
// x87 face be held to the 64-bit one pixel for pixel, whose antialiased
// edges x87's rounding moves here and there. The meter is held
// to the LV2 plug-in's own reading; a user's edits to the ports they belong
// to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dpf/ui_layout.h"
#include "kit/control_table.h"
#include "lv2/ports.h"
#include "tests/dpf/ui_picture.h"
#include "tests/lv2/plugin_host.h"
#include "tests/lv2/ui_host.h"
#ifdef ORVO_CLAP_DIR
#include "tests/dpf/clap_gui_host.h"
#include "tests/dpf/clap_host.h"
#endif

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace test = orvo::test;
namespace ui = orvo::dpf::ui;

// What the CLAP loader runs at, so that the faces are fed alike.
constexpr double kRate = 48000;
constexpr uint32_t kBlock = 480;
#ifdef ORVO_CLAP_DIR
static_assert(kRate == test::kRate && kBlock == test::kMaxFrames);
#endif

struct Variant {
  lv2::Variant lv2;
};
const Variant kVariants[] = {{lv2::kVariants[0]}, {lv2::kVariants[1]}};
std::string VariantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.lv2.symbol; }
void PrintTo(const Variant& v, std::ostream* os) { *os << v.lv2.uri; }

using test::Differing;
using test::ExpectDrawn;
using test::ExpectedBarEnd;
using test::ReductionBarEnd;

void Xdotool(const test::Lv2UiHost& host, const std::string& commands) {
  std::string line = "xdotool";
  for (std::size_t at = 0, next; at < commands.size(); at = next + 1) {
    next = commands.find(' ', at);
    if (next == std::string::npos) next = commands.size();
    const std::string word = commands.substr(at, next - at);
    line += " " + word;
    if (word == "mousemove") line += " --window " + std::to_string(host.window());
  }
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

std::string At(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

class LV2UiTest : public ::testing::TestWithParam<Variant> {
 protected:
  LV2UiTest() : description(world.Ui(GetParam().lv2.uri)) {}

  uint32_t Port(const char* symbol) {
    const auto it = description.ports.find(symbol);
    EXPECT_NE(it, description.ports.end()) << symbol;
    return it == description.ports.end() ? 0 : it->second;
  }

  // The UI opened at `scale`, told every control port's value (the
  // table's defaults) and the meters' at rest, as a host does once it has
  // made the UI.
  void Open(test::Lv2UiHost& host) {
    ASSERT_TRUE(host.Open());
    for (const kit::ControlDescriptor& c : kit::ControlTable()) {
      host.PortEvent(Port(c.symbol), static_cast<float>(c.Default()));
    }
    for (const lv2::Meter& m : lv2::kMeters) host.PortEvent(Port(m.symbol), static_cast<float>(m.minimum));
    host.Pump(400);
  }

  test::Lv2World world;
  test::UiDescription description;
};

// What the bundle says of the UI is what a host of ours can give it, and the
// meters are the ports it asks to be sent.
TEST_P(LV2UiTest, TheBundleDescribesAnX11UiWithItsNeedsAndTheMetersItShows) {
  EXPECT_TRUE(description.x11);
  EXPECT_EQ(description.uri, std::string(GetParam().lv2.uri) + "#ui");
  EXPECT_EQ(description.binary, description.bundle + "orvo_ui_" + GetParam().lv2.symbol + ".so");
  for (const std::string& f : description.required) EXPECT_TRUE(test::Lv2UiHost::Offers(f)) << f;
  EXPECT_FALSE(description.required.empty());
  for (const char* ext : {LV2_UI__idleInterface, LV2_UI__showInterface}) {
    EXPECT_NE(std::find(description.extensionData.begin(), description.extensionData.end(), ext),
              description.extensionData.end())
        << ext;
  }
  std::set<uint32_t> meters;
  for (const lv2::Meter& m : lv2::kMeters) meters.insert(Port(m.symbol));
  EXPECT_EQ(std::set<uint32_t>(description.notified.begin(), description.notified.end()), meters);
  EXPECT_EQ(description.notified.size(), meters.size());

  // The binary holds this URI's UI, and one for no other plug-in: DPF's UI
  // code refuses any other.
  const char* other = GetParam().lv2.channels == 1 ? lv2::kVariants[1].uri : lv2::kVariants[0].uri;
  test::Lv2UiHost wrong(description, other);
  EXPECT_FALSE(wrong.Open()) << "made for " << other;
}

#ifdef ORVO_CLAP_DIR
// The CLAP plug-in of the same variant, its UI opened by the CLAP UI host.
struct ClapFace {
  explicit ClapFace(const test::Variant& v)
      : plugin(test::ClapDir() + "/" + v.file, v.channels, kRate, kBlock, gui.host()) {
    gui.Attach(plugin.plugin_);
    gui.Open(1, 0, ui::kHeight + 40);
    Settle();
  }
  ~ClapFace() { gui.Close(); }
  // A block of silence, which takes `events` and tells the UI.
  void Settle(test::Events* events = nullptr) {
    test::Events none;
    std::vector<float> in[2], out[2];
    float* ins[2];
    float* outs[2];
    for (int c = 0; c < plugin.channels(); ++c) {
      in[c].assign(kBlock, 0.0f);
      out[c].assign(kBlock, 0.0f);
      ins[c] = in[c].data();
      outs[c] = out[c].data();
    }
    plugin.Process(ins, outs, kBlock, events != nullptr ? *events : none);
    gui.Pump(400);
  }
  test::GuiHost gui;
  test::ClapPlugin plugin;
};

// At the defaults, and with controls of every kind moved one after the
// other, the LV2 face shows what the CLAP face shows for the same controls.
TEST_P(LV2UiTest, EachPortsValueIsShownAsTheClapFaceShowsItsControl) {
  test::Lv2UiHost host(description, GetParam().lv2.uri);
  ASSERT_NO_FATAL_FAILURE(Open(host));
  ASSERT_EQ(host.width(), ui::kWidth);
  ASSERT_EQ(host.height(), ui::kHeight);
  ClapFace clap(test::kVariants[GetParam().lv2.channels - 1]);
  test::Picture before = host.Shot();
  ExpectDrawn(before);
  EXPECT_EQ(Differing(before, clap.gui.Shot()), 0) << "at the defaults";

  struct Setting {
    const char* symbol;
    double value;
  };
  // A number, a choice, a toggle, and the enable (the CLAP bypass is the
  // enable turned over).
  for (const Setting& s : {Setting{"ratio", 20}, Setting{"detector", 2}, Setting{"limit_bass", 1},
                           Setting{"output_gain", -9}, Setting{"enabled", 0}, Setting{"enabled", 1}}) {
    host.PortEvent(Port(s.symbol), static_cast<float>(s.value));
    host.Pump(400);
    test::Events events;
    const auto index = static_cast<clap_id>(kit::FindControl(s.symbol) - kit::ControlTable().data());
    events.Set(index, std::string_view(s.symbol) == "enabled" ? 1 - s.value : s.value);
    clap.Settle(&events);
    const test::Picture now = host.Shot();
    EXPECT_GT(Differing(before, now), 50) << s.symbol << " = " << s.value << " not shown";
    EXPECT_EQ(Differing(now, clap.gui.Shot()), 0) << s.symbol << " = " << s.value;
    before = now;
  }
}

#endif

// The plug-in's own meter readings, passed on as a host does, put the
// reduction bar where they say.
TEST_P(LV2UiTest, TheReductionBarIsWhereThePluginsMeterReads) {
  test::Lv2UiHost host(description, GetParam().lv2.uri);
  ASSERT_NO_FATAL_FAILURE(Open(host));
  const test::Picture rest = host.Shot();
  EXPECT_EQ(ReductionBarEnd(rest), -1) << "a reduction shown at rest";

  lv2::PluginHost plugin(GetParam().lv2, kRate, kBlock);
  ASSERT_NE(plugin.handle, nullptr);
  const double amplitude = std::pow(10.0, -6.0 / 20);
  for (uint32_t b = 0; b < 200; ++b) {
    for (int c = 0; c < GetParam().lv2.channels; ++c) {
      for (uint32_t i = 0; i < kBlock; ++i) {
        plugin.in[c][i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * 1000 * (b * kBlock + i) / kRate + c));
      }
    }
    plugin.Run(kBlock);
    for (uint32_t port : description.notified) host.PortEvent(port, plugin.meters[port - lv2::MeterPort(0)]);
    if (b % 10 == 0) host.Pump(10);
  }
  host.Pump(400);
  const test::Picture busy = host.Shot();
  ExpectDrawn(busy);
  const double reduction = plugin.meters[lv2::kGainReduction];
  EXPECT_GT(reduction, 3) << "a -6 dBFS sine is well over the default threshold";
  EXPECT_NEAR(ReductionBarEnd(busy), ExpectedBarEnd(reduction), 3) << reduction << " dB";
  EXPECT_GT(Differing(rest, busy), 500) << "the meters did not move";
}

// A knob dragged, and the bypass clicked twice: each is written to its own
// port, as a float in range, the drag a touch the host can record.
TEST_P(LV2UiTest, AUsersEditsAreWrittenToTheirPorts) {
  test::Lv2UiHost host(description, GetParam().lv2.uri);
  ASSERT_NO_FATAL_FAILURE(Open(host));
  const kit::ControlDescriptor& reduction = *kit::FindControl("peak_reduction");
  const ui::Box& knob = ui::FindPlacement("peak_reduction")->box;
  std::string drag = "mousemove " + At(knob.CentreX(), knob.CentreY()) + " mousedown 1";
  for (int i = 1; i <= 4; ++i) drag += " sleep 0.02 mousemove " + At(knob.CentreX(), knob.CentreY() - 80 * i / 4);
  ASSERT_NO_FATAL_FAILURE(Xdotool(host, drag + " mouseup 1"));
  host.Pump(300);
  ASSERT_FALSE(host.writes.empty()) << "nothing written";
  for (const test::PortWrite& w : host.writes) {
    EXPECT_EQ(w.port, Port("peak_reduction"));
    EXPECT_EQ(w.format, 0u);
    EXPECT_EQ(w.size, sizeof(float));
    EXPECT_GE(w.value, reduction.minimum);
    EXPECT_LE(w.value, reduction.maximum);
  }
  EXPECT_GT(host.writes.back().value, reduction.Default() + 10) << "dragged up by 80 pixels";
  ASSERT_GE(host.touches.size(), 2u);
  EXPECT_EQ(host.touches.front().port, Port("peak_reduction"));
  EXPECT_TRUE(host.touches.front().grabbed);
  EXPECT_EQ(host.touches.back().port, Port("peak_reduction"));
  EXPECT_FALSE(host.touches.back().grabbed);

  // The bypass button: the enable port switched off, then on. A host sends
  // the port's new value back, as it would.
  const ui::Box& bypass = ui::FindPlacement("enabled")->box;
  for (float expected : {0.0f, 1.0f}) {
    host.writes.clear();
    ASSERT_NO_FATAL_FAILURE(Xdotool(host, "mousemove " + At(bypass.CentreX(), bypass.CentreY()) + " click 1"));
    host.Pump(300);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, Port("enabled"));
    EXPECT_EQ(host.writes[0].value, expected);
    host.PortEvent(Port("enabled"), expected);
    host.Pump(100);
  }
}

// At a host's scale of 1.5 (the ui:scaleFactor option) the face opens half
// as large again, drawn to that size.
TEST_P(LV2UiTest, OpensAtTheHostsScale) {
  test::Lv2UiHost host(description, GetParam().lv2.uri, 1.5);
  ASSERT_NO_FATAL_FAILURE(Open(host));
  EXPECT_EQ(host.width(), ui::kWidth * 3 / 2);
  EXPECT_EQ(host.height(), ui::kHeight * 3 / 2);
  ExpectDrawn(host.Shot());
}

INSTANTIATE_TEST_SUITE_P(Variants, LV2UiTest, ::testing::ValuesIn(kVariants), VariantName);

}  // namespace

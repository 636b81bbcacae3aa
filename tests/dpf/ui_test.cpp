// The CLAP plug-ins' UI as a host shows it: opened through CLAP's gui
// extension in an X window of ours (tests/dpf/clap_gui_host.h), under the
// virtual X server tests/dpf/ui_test.sh starts, with audio processed as a
// host's audio thread does. What is drawn is read back from the screen:
// the face is drawn at rest and differs with a sine compressing; the
// gain-reduction bar ends where the meter's reading puts it; a knob dragged
// by synthetic mouse input (xdotool) moves the parameter the core runs
// with; and the UI opened and closed over and over while audio runs leaves
// the output bit for bit the plug-in core's.
//
// With ORVO_UI_SHOTS set to a directory, the pictures are written there as
// PNG files (the README's are made so).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dpf/ui_layout.h"
#include "kit/control_table.h"
#include "kit/plugin_core.h"
#include "kit/processor.h"
#include "lv2/ports.h"
#include "tests/dpf/clap_audio_thread.h"
#include "tests/dpf/clap_gui_host.h"
#include "tests/dpf/ui_picture.h"
#include "tests/dpf/clap_host.h"

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace test = orvo::test;
namespace ui = orvo::dpf::ui;

constexpr uint32_t kBlock = test::kMaxFrames;

uint32_t ControlIndex(std::string_view symbol) {
  return static_cast<uint32_t>(kit::FindControl(symbol) - kit::ControlTable().data());
}
uint32_t MeterId(int meter) { return static_cast<uint32_t>(kit::kControlCount + meter); }

using test::AudioThread;
using test::Sine;

// A plug-in made with our UI host as its host.
struct Instance {
  explicit Instance(const test::Variant& v)
      : plugin(test::ClapDir() + "/" + v.file, v.channels, test::kRate, kBlock, gui.host()) {
    gui.Attach(plugin.plugin_);
  }
  test::GuiHost gui;
  test::ClapPlugin plugin;
};

// How many of the picture's pixels differ from another's.
using test::Differing;
using test::ExpectDrawn;
using test::ExpectedBarEnd;
using test::ReductionBarEnd;

void Keep(const test::Picture& p, const char* name) {
  const char* dir = std::getenv("ORVO_UI_SHOTS");
  if (dir == nullptr || *dir == 0) return;
  EXPECT_TRUE(test::WritePng(p, std::string(dir) + "/" + name));
}

// Every control of the table has a place on the face, inside the window,
// and no two places overlap.
TEST(UiLayout, EveryControlHasAPlaceOfItsOwn) {
  const auto overlap = [](const ui::Box& a, const ui::Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  for (const kit::ControlDescriptor& c : kit::ControlTable()) {
    const ui::Placement* p = ui::FindPlacement(c.symbol);
    ASSERT_NE(p, nullptr) << c.symbol;
    EXPECT_GE(p->box.x, 0) << c.symbol;
    EXPECT_GE(p->box.y, 0) << c.symbol;
    EXPECT_LE(p->box.x + p->box.w, ui::kWidth) << c.symbol;
    EXPECT_LE(p->box.y + p->box.h, ui::kHeight) << c.symbol;
    for (const ui::Box& meter : {ui::kInputMeter, ui::kReductionMeter, ui::kOutputMeter}) {
      EXPECT_FALSE(overlap(p->box, meter)) << c.symbol;
    }
    for (const kit::ControlDescriptor& d : kit::ControlTable()) {
      if (&c != &d) {
        EXPECT_FALSE(overlap(p->box, ui::FindPlacement(d.symbol)->box)) << c.symbol << ", " << d.symbol;
      }
    }
  }
  EXPECT_EQ(std::size(ui::kPlacements), kit::kControlCount) << "a place for a control the table does not have";
}

class UiTest : public ::testing::TestWithParam<test::Variant> {};

TEST_P(UiTest, DrawnAtRestAndWithASineTheMeterWhereItsReadingIs) {
  Instance s(GetParam());
  s.gui.Open();
  ASSERT_EQ(s.gui.width(), ui::kWidth);
  ASSERT_EQ(s.gui.height(), ui::kHeight);
  EXPECT_GT(s.gui.timerCount(), 0u) << "the UI asked for no timer, so it cannot run";
  s.gui.Pump(400);
  const test::Picture rest = s.gui.Shot();
  ExpectDrawn(rest);
  EXPECT_EQ(ReductionBarEnd(rest, 1), -1) << "a reduction shown at rest";

  // Two seconds of the sine; then the audio stops and the last block's
  // readings stand, for the meters to settle on.
  {
    AudioThread audio(s.plugin, 200);
    while (audio.blocks() < 200) s.gui.Pump(20);
    ASSERT_FALSE(audio.failed());
  }
  s.gui.Pump(400);
  const test::Picture busy = s.gui.Shot();
  ExpectDrawn(busy);
  EXPECT_GT(Differing(rest, busy), 500) << "the meters did not move";
  const double reduction = s.plugin.Value(MeterId(lv2::kGainReduction));
  EXPECT_GT(reduction, 3) << "the sine is well over the default threshold";
  EXPECT_NEAR(ReductionBarEnd(busy, 1), ExpectedBarEnd(reduction, 1), 3) << reduction << " dB";
  if (GetParam().channels == 1) {
    Keep(rest, "ui-at-rest.png");
    Keep(busy, "ui-compressing.png");
  }

  // Made larger by the host, the face is drawn to the new size.
  ASSERT_TRUE(s.gui.Resize(ui::kWidth * 3 / 2, ui::kHeight * 3 / 2));
  s.gui.Pump(400);
  const test::Picture large = s.gui.Shot();
  ASSERT_EQ(large.width, ui::kWidth * 3 / 2);
  ExpectDrawn(large);
  EXPECT_NEAR(ReductionBarEnd(large, 1.5), ExpectedBarEnd(reduction, 1.5), 3);
  s.gui.Close();
}

// After the sine, in silence, the cell lets go at its own pace, and the bar
// goes with the reading: no hold keeps it where the reduction was deepest.
TEST_P(UiTest, TheReductionBarFollowsTheCellsRelease) {
  Instance s(GetParam());
  s.gui.Open();
  // In real time: a block every 10 ms, a second of the sine, then silence.
  AudioThread audio(s.plugin, 400, std::chrono::microseconds(10000), 100);
  while (audio.blocks() < 100) s.gui.Pump(10);
  const double deepest = s.plugin.Value(MeterId(lv2::kGainReduction));
  while (audio.blocks() < 130) s.gui.Pump(10);
  const double before = s.plugin.Value(MeterId(lv2::kGainReduction));
  const test::Picture p = s.gui.Shot();
  const double after = s.plugin.Value(MeterId(lv2::kGainReduction));
  EXPECT_FALSE(audio.failed());
  EXPECT_GT(deepest, 3);
  ASSERT_LT(before, deepest - 1) << "the cell has let go of some of it";
  EXPECT_GT(after, 0.5) << "but not all: the release is slow";
  // The bar shows the reading of a frame or two ago, smoothed by 25 ms: no
  // deeper than a little before the picture, no shallower than after it.
  const double end = ReductionBarEnd(p, 1);
  EXPECT_LE(end, ExpectedBarEnd(std::min(deepest, before + 1.0), 1) + 2);
  EXPECT_GE(end, ExpectedBarEnd(after, 1) - 2);
  audio.Stop();
  s.gui.Close();
}

// xdotool's commands, on our window, run to the end ("type" takes the rest
// of the line as its text).
void Xdotool(const test::GuiHost& gui, const std::string& commands) {
  std::string line = "xdotool";
  const std::string window = std::to_string(gui.window());
  // Every move is in our window's coordinates.
  for (std::size_t at = 0, next; at < commands.size(); at = next + 1) {
    next = commands.find(' ', at);
    if (next == std::string::npos) next = commands.size();
    const std::string word = commands.substr(at, next - at);
    line += " " + word;
    if (word == "mousemove") line += " --window " + window;
  }
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

std::string At(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}

// Drags from the centre of a knob's box up by `up` pixels, in steps.
std::string Drag(const ui::Box& knob, int up) {
  std::string s = "mousemove " + At(knob.CentreX(), knob.CentreY()) + " mousedown 1";
  for (int i = 1; i <= 4; ++i) s += " sleep 0.02 mousemove " + At(knob.CentreX(), knob.CentreY() - up * i / 4);
  return s + " mouseup 1";
}

// A block of silence, which hands the plug-in what the UI has sent.
void Flush(test::ClapPlugin& plugin) {
  std::vector<float> in[2], out[2];
  for (int c = 0; c < plugin.channels(); ++c) {
    in[c].assign(kBlock, 0.0f);
    out[c].assign(kBlock, 0.0f);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  test::Events events;
  plugin.Process(ins, outs, kBlock, events);
}

// What the plug-in tells the host of a parameter in a block: gestures and
// values.
struct Sent {
  uint16_t type;
  double value;
};
struct SentFor {
  clap_id id;
  std::vector<Sent> sent;
};
void Record(test::Events& events, SentFor& to) {
  events.out = {&to, [](const clap_output_events_t* list, const clap_event_header_t* e) {
                  auto* r = static_cast<SentFor*>(list->ctx);
                  if (e->type == CLAP_EVENT_PARAM_VALUE) {
                    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                    if (v->param_id == r->id) r->sent.push_back({e->type, v->value});
                  } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
                    const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
                    if (g->param_id == r->id) r->sent.push_back({e->type, NAN});
                  }
                  return true;
                }};
}

// The host's value of every control at its default (the bypass the enable
// turned over).
double HostDefault(uint32_t i) {
  const double d = kit::ControlTable()[i].Default();
  return i == ControlIndex("enabled") ? 1 - d : static_cast<float>(d);
}

TEST_P(UiTest, AKnobDraggedMovesTheControlTheCoreRunsWith) {
  Instance s(GetParam());
  const int channels = GetParam().channels;
  s.gui.Open();
  s.gui.Pump(300);
  const uint32_t reduction = ControlIndex("peak_reduction");
  const ui::Box& knob = ui::FindPlacement("peak_reduction")->box;
  // Pressed on the dial, dragged up in steps, let go.
  ASSERT_NO_FATAL_FAILURE(Xdotool(s.gui, Drag(knob, 80)));
  s.gui.Pump(300);

  // The next block takes the edit; the core is given what the plug-in
  // reports it holds, and from there both run the same.
  kit::PluginCore core(kit::PickDeliverableForThisProcess(), test::ClapDir(), channels, test::kRate);
  std::vector<float> in[2], out[2], expected[2];
  test::Events events;
  SentFor sent{reduction, {}};
  Record(events, sent);
  for (uint32_t b = 0; b < 50; ++b) {
    for (int c = 0; c < channels; ++c) {
      in[c].resize(kBlock);
      out[c].assign(kBlock, NAN);
      expected[c].assign(kBlock, NAN);
      for (uint32_t i = 0; i < kBlock; ++i) in[c][i] = Sine(uint64_t{b} * kBlock + i, c);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    ASSERT_NO_FATAL_FAILURE(s.plugin.Process(ins, outs, kBlock, events));
    if (b == 0) {
      const double moved = s.plugin.Value(reduction);
      EXPECT_GT(moved, HostDefault(reduction) + 10) << "dragged up by 80 pixels";
      EXPECT_LE(moved, kit::ControlTable()[reduction].maximum);
      for (uint32_t i = 0; i < kit::kControlCount; ++i) {
        if (i != reduction) {
          EXPECT_EQ(s.plugin.Value(i), HostDefault(i)) << kit::ControlTable()[i].symbol;
        }
      }
      // A gesture the host can record as one edit, ending on that value.
      ASSERT_GE(sent.sent.size(), 3u);
      EXPECT_EQ(sent.sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
      EXPECT_EQ(sent.sent.back().type, CLAP_EVENT_PARAM_GESTURE_END);
      EXPECT_EQ(sent.sent[sent.sent.size() - 2].value, moved);
      core.SetControl(reduction, moved);
    }
    kit::HostBuffers buffers;
    for (int c = 0; c < channels; ++c) {
      buffers.in[c] = in[c].data();
      buffers.out[c] = expected[c].data();
    }
    core.Process(buffers, kBlock);
    for (int c = 0; c < channels; ++c) {
      ASSERT_EQ(std::memcmp(out[c].data(), expected[c].data(), kBlock * sizeof(float)), 0)
          << "block " << b << ", channel " << c;
    }
  }
  s.gui.Close();
}

// A value typed into a knob's value text; a double-click back to the
// default; Shift for a fine drag.
TEST_P(UiTest, TypedValuesDoubleClicksAndFineDrags) {
  Instance s(GetParam());
  s.gui.Open();
  s.gui.Pump(300);
  const auto pump = [&] {
    s.gui.Pump(250);
    Flush(s.plugin);
  };
  const uint32_t ratio = ControlIndex("ratio");
  const ui::Box& ratioKnob = ui::FindPlacement("ratio")->box;
  const double valueY = ratioKnob.y + ratioKnob.h - ui::kKnobValueHeight / 2;
  const auto type = [&](const std::string& text, const char* keys) {
    Xdotool(s.gui, "mousemove " + At(ratioKnob.CentreX(), valueY) +
                       " click 1 sleep 0.1 key BackSpace BackSpace BackSpace type " + text);
    Xdotool(s.gui, keys);
    pump();
  };
  ASSERT_NO_FATAL_FAILURE(type("6.5", "key Return"));
  EXPECT_EQ(s.plugin.Value(ratio), 6.5);
  // What cannot be a ratio is not taken, and Escape leaves it.
  ASSERT_NO_FATAL_FAILURE(type("99", "key Return key Escape"));
  EXPECT_EQ(s.plugin.Value(ratio), 6.5);
  ASSERT_NO_FATAL_FAILURE(type("3", "key Escape"));
  EXPECT_EQ(s.plugin.Value(ratio), 6.5);

  const uint32_t gain = ControlIndex("output_gain");
  const ui::Box& gainKnob = ui::FindPlacement("output_gain")->box;
  ASSERT_NO_FATAL_FAILURE(Xdotool(s.gui, Drag(gainKnob, 40)));
  pump();
  const double coarse = s.plugin.Value(gain) - HostDefault(gain);
  EXPECT_GT(coarse, 0);
  ASSERT_NO_FATAL_FAILURE(Xdotool(s.gui, "mousemove " + At(gainKnob.CentreX(), gainKnob.CentreY()) +
                                             " click --repeat 2 --delay 60 1"));
  pump();
  EXPECT_EQ(s.plugin.Value(gain), HostDefault(gain));
  // Not so soon after the double-click as to make a third click of it.
  ASSERT_NO_FATAL_FAILURE(Xdotool(s.gui, "sleep 0.5 keydown shift " + Drag(gainKnob, 40) + " keyup shift"));
  pump();
  const double fine = s.plugin.Value(gain) - HostDefault(gain);
  EXPECT_GT(fine, 0);
  EXPECT_NEAR(coarse / fine, 10, 2) << coarse << " dB coarse, " << fine << " dB fine";
  s.gui.Close();
}

TEST_P(UiTest, OpenedAndClosedFiftyTimesWhileAudioRunsTheOutputIsTheCores) {
  Instance s(GetParam());
  const int channels = GetParam().channels;
  constexpr uint32_t kMostBlocks = 12000;
  AudioThread audio(s.plugin, kMostBlocks, std::chrono::microseconds(1000));
  for (int i = 0; i < 50; ++i) {
    s.gui.Open();
    EXPECT_GT(s.gui.timerCount(), 0u);
    s.gui.Pump(i % 10 == 0 ? 100 : 20);
    s.gui.Close();
    EXPECT_EQ(s.gui.timerCount(), 0u) << "a timer left behind";
  }
  const uint32_t blocks = audio.blocks();
  audio.Stop();
  ASSERT_LT(blocks, kMostBlocks) << "the audio ran out before the UI was done";
  ASSERT_GT(blocks, 100u);
  test::ExpectTheCoresOutput(audio, channels);
}

// Two instances' UIs open at once, side by side: each drawn, each showing
// its own plug-in's meters.
TEST_P(UiTest, TwoInstancesAtOnceEachShowsItsOwn) {
  Instance a(GetParam()), b(GetParam());
  a.gui.Open(1, 0, 0);
  b.gui.Open(1, 0, ui::kHeight + 20);
  {
    AudioThread audio(a.plugin, 100);
    while (audio.blocks() < 100) {
      a.gui.Pump(10);
      b.gui.Pump(10);
    }
  }
  for (int i = 0; i < 20; ++i) {
    a.gui.Pump(10);
    b.gui.Pump(10);
  }
  const test::Picture pa = a.gui.Shot(), pb = b.gui.Shot();
  ExpectDrawn(pa);
  ExpectDrawn(pb);
  const double reduction = a.plugin.Value(MeterId(lv2::kGainReduction));
  EXPECT_GT(reduction, 1);
  EXPECT_NEAR(ReductionBarEnd(pa, 1), ExpectedBarEnd(reduction, 1), 3);
  EXPECT_EQ(ReductionBarEnd(pb, 1), -1) << "the other instance's reduction shown";
  a.gui.Close();
  b.gui.Close();
}

// At a host's scale of 1.5 the face opens half as large again, drawn to
// that size, and is never made smaller than three quarters of it.
TEST_P(UiTest, OpensAtTheHostsScaleAndKeepsAMinimumSize) {
  Instance s(GetParam());
  s.gui.Open(1.5);
  s.gui.Pump(300);
  EXPECT_EQ(s.gui.width(), ui::kWidth * 3 / 2);
  EXPECT_EQ(s.gui.height(), ui::kHeight * 3 / 2);
  const test::Picture p = s.gui.Shot();
  ExpectDrawn(p);
  EXPECT_EQ(ReductionBarEnd(p, 1.5), -1);
  ASSERT_TRUE(s.gui.Resize(100, 50));
  EXPECT_GE(s.gui.width(), ui::kWidth * 1.5 * ui::kMinimumShare - 1);
  EXPECT_GE(s.gui.height(), ui::kHeight * 1.5 * ui::kMinimumShare - 1);
  s.gui.Close();
}

INSTANTIATE_TEST_SUITE_P(Variants, UiTest, ::testing::ValuesIn(test::kVariants), test::VariantName);

}  // namespace

// The VST3 plug-ins' editor as a host shows it: the edit controller's view
// embedded in an X window of ours (tests/dpf/vst3_gui_host.h), under the
// virtual X server tests/dpf/ui_test.sh starts, its timers on our run loop.
// Opened and closed over and over while a host's audio thread runs, it is
// drawn every time, leaves no timer and no message behind, and the output
// stays bit for bit the plug-in core's; a parameter a host sets through the
// controller (and hands the processor) shows on the face where its knob is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "dpf/ui_layout.h"
#include "kit/control_table.h"
#include "tests/dpf/clap_audio_thread.h"
#include "tests/dpf/ui_picture.h"
#include "tests/dpf/vst3_gui_host.h"
#include "tests/dpf/vst3_host.h"

namespace {

namespace kit = orvo::kit;
namespace test = orvo::test;
namespace ui = orvo::dpf::ui;
namespace vst3 = orvo::test::vst3;

// The parameter ID of a control: the table's, after DPF's program parameter.
v3_param_id ParameterId(std::string_view symbol) {
  return static_cast<v3_param_id>(kit::FindControl(symbol) - kit::ControlTable().data()) + 1;
}

// How many pixels of the box differ between two pictures.
int DifferingIn(const test::Picture& a, const test::Picture& b, const ui::Box& box) {
  int n = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y) {
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x) n += a.At(x, y) != b.At(x, y);
  }
  return n;
}

class Vst3Editor : public ::testing::TestWithParam<vst3::Variant> {};

TEST_P(Vst3Editor, OpenedAndClosedTenTimesWhileAudioRunsTheOutputIsTheCores) {
  const vst3::Variant& v = GetParam();
  vst3::Vst3Plugin plugin(v);
  vst3::EditorHost editor;
  test::AudioThread audio = vst3::Vst3AudioThread(plugin, v, 6000, std::chrono::microseconds(1000));
  test::OpenedAndClosedTenTimes(audio, [&](int ms) {
    ASSERT_NO_FATAL_FAILURE(vst3::ExpectOpened(editor, plugin));
    EXPECT_GT(editor.timerCount(), 0u) << "the editor asked the run loop for no timer, so it cannot run";
    editor.Pump(ms);
    test::ExpectDrawn(editor.Shot());
    vst3::ExpectClosedLeavingNothing(editor);
  });
  vst3::ExpectTalkedAndEditedNothing(plugin);
}

// As a host applies an edit of its own (automation, a generic editor): the
// controller is set, and the processor handed the value in its next block;
// the editor shows it on the knob, and shows the old face again once the
// value is set back.
TEST_P(Vst3Editor, AParameterSetThroughTheControllerShowsOnItsKnob) {
  const vst3::Variant& v = GetParam();
  vst3::Vst3Plugin plugin(v);
  vst3::EditorHost editor;
  std::vector<float> in[2], out[2];
  for (int c = 0; c < v.channels; ++c) {
    in[c].assign(vst3::kMaxFrames, 0.0f);
    out[c].assign(vst3::kMaxFrames, 0.0f);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  vst3::ParameterChanges changes;
  const auto set = [&](v3_param_id id, double normalised) {
    ASSERT_EQ(plugin.SetNormalised(id, normalised), V3_OK);
    changes.Set(id, normalised);
    ASSERT_EQ(plugin.Run(ins, outs, vst3::kMaxFrames, changes), V3_OK);
  };
  ASSERT_EQ(plugin.Run(ins, outs, vst3::kMaxFrames, changes), V3_OK);
  ASSERT_NO_FATAL_FAILURE(vst3::ExpectOpened(editor, plugin));
  editor.Pump(300);
  const test::Picture before = editor.Shot();
  test::ExpectDrawn(before);

  const v3_param_id id = ParameterId("peak_reduction");
  const double initial = plugin.Normalised(id);
  ASSERT_NO_FATAL_FAILURE(set(id, initial < 0.5 ? 0.9 : 0.1));
  editor.Pump(300);
  const test::Picture moved = editor.Shot();
  test::ExpectDrawn(moved);
  const ui::Box& knob = ui::FindPlacement("peak_reduction")->box;
  const int inKnob = DifferingIn(before, moved, knob);
  EXPECT_GT(inKnob, 50) << "the knob did not move";
  EXPECT_EQ(test::Differing(before, moved), inKnob) << "the face changed away from the knob";

  ASSERT_NO_FATAL_FAILURE(set(id, initial));
  editor.Pump(300);
  EXPECT_EQ(test::Differing(before, editor.Shot()), 0) << "the knob not back where it was";
  vst3::ExpectClosedLeavingNothing(editor);
}

INSTANTIATE_TEST_SUITE_P(Variants, Vst3Editor, ::testing::ValuesIn(vst3::kVariants),
                         vst3::VariantName<::testing::TestParamInfo<vst3::Variant>>);

}  // namespace

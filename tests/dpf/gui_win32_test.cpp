// The Windows plug-ins' UI as a Windows host shows it, under wine: the CLAP
// plug-ins through CLAP's gui extension, and the VST3 plug-ins' editor
// created by the edit controller through our loader (tests/dpf/vst3_gui_host.h),
// each embedded in a Win32 window of ours (tests/dpf/win32_gui_host.h),
// opened at its size, left to run on its own timer and closed, over and over
// while a host's audio thread runs, with the output bit for bit the plug-in
// core's; what the UI draws read back from its GL drawable (wine shows a
// child window's GL nowhere else) and held to the Linux tests' checks
// (tests/dpf/picture_checks.h).
#include <gtest/gtest.h>

#include <clap/ext/gui.h>
#include <clap/ext/params.h>

#include <chrono>
#include <cstring>
#include <string>

#include "dpf/ui_layout.h"
#include "kit/control_table.h"
#include "lv2/ports.h"
#include "tests/dpf/clap_audio_thread.h"
#include "tests/dpf/clap_host.h"
#include "tests/dpf/picture_checks.h"
#include "tests/dpf/vst3_gui_host.h"
#include "tests/dpf/vst3_host.h"
#include "tests/dpf/win32_gui_host.h"

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace test = orvo::test;
namespace ui = orvo::dpf::ui;
namespace vst3 = orvo::test::vst3;

// The UI's window is in ours, alone, shown, with a client area of the size
// it gave.
void ExpectEmbedded(const test::HostWindow& window, long width, long height) {
  ASSERT_EQ(window.ChildCount(), 1);
  EXPECT_TRUE(IsWindowVisible(window.Child()));
  const SIZE size = test::ClientSize(window.Child());
  EXPECT_EQ(size.cx, width);
  EXPECT_EQ(size.cy, height);
}

// What the UI embedded in our window has drawn.
test::Picture Shot(const test::HostWindow& window, long width, long height) {
  return test::GlPicture(window.Child(), static_cast<int>(width), static_cast<int>(height));
}

// Closed, the UI left no window behind, in ours or anywhere in the process
// (top-level and message-only windows), beside the `windows` there were
// before it opened.
void ExpectNoWindowLeft(const test::HostWindow& window, int windows) {
  EXPECT_EQ(window.ChildCount(), 0) << "the UI's window left behind in ours";
  EXPECT_EQ(test::WindowsOfThisProcess(), windows) << "a window of the UI's left behind";
}

// What a CLAP host offers a plug-in with a UI: resizes asked for, and the
// UI's edits. No timer support: DPF's UI on Windows runs on its own.
struct ClapGuiHost {
  static const void* Extension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    return nullptr;
  }
  static const clap_host_gui_t kGui;
  static const clap_host_params_t kParams;
  clap_host_t host = {
      CLAP_VERSION, this, "orvo gui_win32_test", "orvo", "", "1", Extension,
      [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {},
  };
};
// The window is made to the size the UI has when it is embedded, and not
// resized after.
const clap_host_gui_t ClapGuiHost::kGui = {
    [](const clap_host_t*) {},
    [](const clap_host_t*, uint32_t, uint32_t) { return false; },
    [](const clap_host_t*) { return true; },
    [](const clap_host_t*) { return true; },
    [](const clap_host_t*, bool) {},
};
const clap_host_params_t ClapGuiHost::kParams = {
    [](const clap_host_t*, clap_param_rescan_flags) {},
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t*) {},
};

struct ClapInstance {
  explicit ClapInstance(const test::Variant& v)
      : plugin(test::ClapDir() + "/" + v.file, v.channels, test::kRate, test::kAudioBlock, &host.host),
        gui(static_cast<const clap_plugin_gui_t*>(plugin.plugin_->get_extension(plugin.plugin_, CLAP_EXT_GUI))) {}
  const clap_plugin_t* p() const { return plugin.plugin_; }

  ClapGuiHost host;
  test::ClapPlugin plugin;
  const clap_plugin_gui_t* gui;
};

// The UI open in a window of ours, as a host opens it: created for Win32
// embedding at a scale of 1, its size asked, our window fitted to that size,
// the UI given it as its parent and shown; hidden and destroyed at the end.
// Our window outlives the UIs it holds: under a virtual X server wine takes
// two seconds to destroy a top-level window.
class OpenClapUi {
 public:
  OpenClapUi(const ClapInstance& s, test::HostWindow& window) : s_(s), window_(window) {
    if (!s.gui->create(s.p(), CLAP_WINDOW_API_WIN32, false)) throw std::runtime_error("gui create");
    s.gui->set_scale(s.p(), 1);
    if (!s.gui->get_size(s.p(), &width, &height)) throw std::runtime_error("gui get_size");
    window.SetClientSize(static_cast<int>(width), static_cast<int>(height));
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window.hwnd();
    if (!s.gui->set_parent(s.p(), &parent)) throw std::runtime_error("gui set_parent");
    if (!s.gui->show(s.p())) throw std::runtime_error("gui show");
  }
  ~OpenClapUi() { Close(); }

  // Hidden and destroyed, and what it leaves to go done.
  void Close() {
    if (open_) {
      s_.gui->hide(s_.p());
      s_.gui->destroy(s_.p());
      open_ = false;
    }
    test::PumpMessages(10);
  }

  uint32_t width = 0, height = 0;

 private:
  const ClapInstance& s_;
  test::HostWindow& window_;
  bool open_ = true;
};

class ClapGuiWin32 : public ::testing::TestWithParam<test::Variant> {};

TEST_P(ClapGuiWin32, OffersWin32EmbeddingAlone) {
  ClapInstance s(GetParam());
  ASSERT_NE(s.gui, nullptr) << "no gui extension";
  EXPECT_TRUE(s.gui->is_api_supported(s.p(), CLAP_WINDOW_API_WIN32, false));
  EXPECT_FALSE(s.gui->is_api_supported(s.p(), CLAP_WINDOW_API_X11, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(s.gui->get_preferred_api(s.p(), &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
  EXPECT_FALSE(floating);
}

// Ten times opened, left to run a while, and closed, while the host's audio
// thread runs throughout: every time the UI's window is in ours, shown, of
// the size it gave (its own at a scale of 1), and gone after; the audio is
// the core's all along.
TEST_P(ClapGuiWin32, OpenedAndClosedTenTimesWhileAudioRunsTheOutputIsTheCores) {
  ClapInstance s(GetParam());
  ASSERT_NE(s.gui, nullptr);
  test::HostWindow window(100, 100);
  const int windows = test::WindowsOfThisProcess();
  test::AudioThread audio(s.plugin, 6000, std::chrono::microseconds(1000));
  test::OpenedAndClosedTenTimes(audio, [&](int ms) {
    OpenClapUi open(s, window);
    test::PumpMessages(ms);
    EXPECT_EQ(open.width, static_cast<uint32_t>(ui::kWidth));
    EXPECT_EQ(open.height, static_cast<uint32_t>(ui::kHeight));
    ASSERT_NO_FATAL_FAILURE(ExpectEmbedded(window, open.width, open.height));
    test::ExpectDrawn(Shot(window, open.width, open.height));
    // Embedded, the UI leaves hiding its window to the host: a hide stops
    // its timer and a show starts it again.
    EXPECT_TRUE(s.gui->hide(s.p()));
    test::PumpMessages(20);
    EXPECT_TRUE(s.gui->show(s.p()));
    test::PumpMessages(20);
    open.Close();
    ExpectNoWindowLeft(window, windows);
  });
}

// As on Linux (tests/dpf/ui_test.cpp): the face drawn at rest, with no
// reduction shown; after two seconds of the sine, drawn again and different,
// the reduction bar ending within 3 pixels of where the meter's reading puts
// it.
TEST_P(ClapGuiWin32, DrawnAtRestAndWithASineTheMeterWhereItsReadingIs) {
  ClapInstance s(GetParam());
  ASSERT_NE(s.gui, nullptr);
  test::HostWindow window(100, 100);
  OpenClapUi open(s, window);
  test::PumpMessages(400);
  ASSERT_NO_FATAL_FAILURE(ExpectEmbedded(window, open.width, open.height));
  const test::Picture rest = Shot(window, open.width, open.height);
  test::ExpectDrawn(rest);
  EXPECT_EQ(test::ReductionBarEnd(rest), -1) << "a reduction shown at rest";

  // The sine's last block's readings stand once the audio stops, for the
  // meters to settle on.
  {
    test::AudioThread audio(s.plugin, 200);
    while (audio.blocks() < 200) test::PumpMessages(20);
    ASSERT_FALSE(audio.failed());
  }
  test::PumpMessages(400);
  const test::Picture busy = Shot(window, open.width, open.height);
  test::ExpectDrawn(busy);
  EXPECT_GT(test::Differing(rest, busy), 500) << "the meters did not move";
  const double reduction = s.plugin.Value(static_cast<clap_id>(kit::kControlCount + lv2::kGainReduction));
  EXPECT_GT(reduction, 3) << "the sine is well over the default threshold";
  EXPECT_NEAR(test::ReductionBarEnd(busy), test::ExpectedBarEnd(reduction), 3) << reduction << " dB";
}

INSTANTIATE_TEST_SUITE_P(Variants, ClapGuiWin32, ::testing::ValuesIn(test::kVariants), test::VariantName);

class Vst3EditorWin32 : public ::testing::TestWithParam<vst3::Variant> {};

// The editor embeds in an HWND, and in nothing of another platform's.
TEST_P(Vst3EditorWin32, OffersHwndEmbeddingAlone) {
  vst3::Vst3Plugin plugin(GetParam());
  v3_plugin_view** view = plugin.CreateView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND), V3_OK);
  EXPECT_NE(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
}

// As the CLAP UI above, the editor opened through the controller, attached
// to our window and run a while, then removed and released, ten times while
// the audio runs: every time its window is in ours, shown, of its own size,
// and gone after, with nothing of its own left (no message or attribute
// list, no window, the view released); the audio is the core's all along.
TEST_P(Vst3EditorWin32, OpenedAndClosedTenTimesWhileAudioRunsTheOutputIsTheCores) {
  const vst3::Variant& v = GetParam();
  vst3::Vst3Plugin plugin(v);
  vst3::EditorHost editor;
  const int windows = test::WindowsOfThisProcess();
  test::AudioThread audio = vst3::Vst3AudioThread(plugin, v, 6000, std::chrono::microseconds(1000));
  test::OpenedAndClosedTenTimes(audio, [&](int ms) {
    ASSERT_NO_FATAL_FAILURE(vst3::ExpectOpened(editor, plugin));
    editor.Pump(ms);
    ASSERT_NO_FATAL_FAILURE(ExpectEmbedded(editor.window(), editor.width(), editor.height()));
    test::ExpectDrawn(Shot(editor.window(), editor.width(), editor.height()));
    vst3::ExpectClosedLeavingNothing(editor);
    ExpectNoWindowLeft(editor.window(), windows);
  });
  vst3::ExpectTalkedAndEditedNothing(plugin);
}

INSTANTIATE_TEST_SUITE_P(Variants, Vst3EditorWin32, ::testing::ValuesIn(vst3::kVariants),
                         vst3::VariantName<::testing::TestParamInfo<vst3::Variant>>);

}  // namespace

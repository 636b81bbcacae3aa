// A host for the VST3 plug-ins' editor, over the project's loader
// (vst3_host.h): the editor's view created by the edit controller, given a
// frame of ours (IPlugFrame: resizes it asks for) and embedded in a window
// of ours as a host embeds it. Only the platform section below knows the
// operating system:
// - on Linux the window is an X11 one on the display of $DISPLAY
//   ("X11EmbedWindowID"), the frame also offers the run loop DPF's editor
//   runs on there (its timers and file-descriptor handlers, run by Pump()),
//   and what is on screen is read back as a picture;
// - on Windows (and under wine) it is a top-level Win32 window of ours
//   ("HWND", tests/dpf/win32_gui_host.h), which outlives the editors it
//   holds; a Windows host has no run loop to offer, and DPF's editor runs
//   on timers of its own window, which the thread's messages pumped drive.
#pragma once

#include <travesty/view.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dpf/ui_layout.h"
#include "tests/dpf/clap_audio_thread.h"
#include "tests/dpf/vst3_host.h"

// ---- The platform: the window the editor is embedded in.
#ifdef _WIN32
#include "tests/dpf/win32_gui_host.h"

namespace orvo::test::vst3_platform {
inline constexpr const char* kViewPlatform = V3_VIEW_PLATFORM_TYPE_HWND;
inline constexpr bool kRunLoop = false;

class EditorWindow {
 public:
  // Our window's client area fitted to the editor, as a host fits it.
  void Open(int width, int height, int, int) { window_.SetClientSize(width, height); }
  void Resize(int width, int height) { window_.SetClientSize(width, height); }
  void Close() { PumpMessages(10); }
  void* Parent() const { return window_.hwnd(); }
  // The thread's messages, each dispatched.
  void Dispatch() { DispatchMessages(GetTickCount64() + 10); }
  const HostWindow& window() const { return window_; }

 private:
  HostWindow window_{100, 100};
};

// No handler is ever registered: there is no run loop to register it with.
inline bool Readable(int) { return false; }
}  // namespace orvo::test::vst3_platform
#else
#include <X11/Xlib.h>
#include <poll.h>

#include "tests/dpf/ui_picture.h"
#include "tests/dpf/x11_host_window.h"

namespace orvo::test::vst3_platform {
inline constexpr const char* kViewPlatform = V3_VIEW_PLATFORM_TYPE_X11;
inline constexpr bool kRunLoop = true;

// A new X window for each editor, mapped before the view is attached to it.
class EditorWindow {
 public:
  EditorWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display (is $DISPLAY set?)");
  }
  ~EditorWindow() {
    if (window_ != 0) Close();
    XCloseDisplay(display_);
  }
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  void Open(int width, int height, int x, int y) { window_ = MapHostWindow(display_, x, y, width, height); }
  void Resize(int width, int height) {
    if (window_ != 0) XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  void Close() {
    DestroyHostWindow(display_, window_);
    window_ = 0;
  }
  void* Parent() const { return reinterpret_cast<void*>(window_); }
  void Dispatch() { DrainEvents(display_); }
  Picture Shot(int width, int height) { return WindowPicture(display_, window_, width, height); }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

inline bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}
}  // namespace orvo::test::vst3_platform
#endif
// ---- End of the platform.

namespace orvo::test::vst3 {

class EditorHost {
 public:
  EditorHost() = default;
  ~EditorHost() {
    if (view_ != nullptr) Close();
  }
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  // The plug-in's editor in a new window of ours at (x, y), of the size the
  // view asks for, as a host opens it; each step's failure is thrown.
  void Open(Vst3Plugin& plugin, int x = 0, int y = 0) {
    view_ = plugin.CreateView("editor");
    if (view_ == nullptr) throw std::runtime_error("create_view gave no editor");
    if (View()->is_platform_type_supported(view_, vst3_platform::kViewPlatform) != V3_OK) {
      throw std::runtime_error(std::string(vst3_platform::kViewPlatform) + " embedding not supported");
    }
    if (View()->set_frame(view_, frame_.Handle()) != V3_OK) throw std::runtime_error("set_frame");
    v3_view_rect rect{};
    if (View()->get_size(view_, &rect) != V3_OK) throw std::runtime_error("get_size before attached");
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    if (width_ <= 0 || height_ <= 0) throw std::runtime_error("an empty editor");
    window_.Open(width_, height_, x, y);
    if (View()->attached(view_, window_.Parent(), vst3_platform::kViewPlatform) != V3_OK) {
      throw std::runtime_error("attached");
    }
    if (View()->get_size(view_, &rect) != V3_OK) throw std::runtime_error("get_size");
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
  }

  // Removed from our window and released, as a host closes it: what the
  // view's last release returned (0 when it is gone).
  uint32_t Close() {
    removed_ = View()->removed(view_);
    View()->set_frame(view_, nullptr);
    const uint32_t left = v3_cpp_obj_unref(view_);
    view_ = nullptr;
    window_.Close();
    return left;
  }

  // For `ms`, the run loop's timers run as they fall due, its handlers as
  // their descriptors are readable, and our window's events dispatched.
  void Pump(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      // A handler or timer may unregister itself or another as it runs.
      for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (now < timers_[i].due) continue;
        timers_[i].due = now + std::chrono::milliseconds(timers_[i].period);
        v3_timer_handler** t = timers_[i].handler;
        v3_cpp_obj(t)->on_timer(t);
      }
      for (std::size_t i = 0; i < handlers_.size(); ++i) {
        if (!vst3_platform::Readable(handlers_[i].fd)) continue;
        v3_event_handler** h = handlers_[i].handler;
        v3_cpp_obj(h)->on_fd_is_set(h, handlers_[i].fd);
      }
      window_.Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

#ifndef _WIN32
  // What our window shows now, the editor in it.
  Picture Shot() { return window_.Shot(width_, height_); }
#else
  // Our window, the editor's in it while attached.
  const HostWindow& window() const { return window_.window(); }
#endif

  v3_plugin_view** view() const { return view_; }
  v3_result removed() const { return removed_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int resizeRequests() const { return resizeRequests_; }
  std::size_t timerCount() const { return timers_.size(); }
  std::size_t handlerCount() const { return handlers_.size(); }

 private:
  v3_plugin_view* View() const { return v3_cpp_obj(view_); }

  // The frame, which is also where the view finds the run loop.
  struct Frame {
    const v3_plugin_frame_cpp* vtbl;
    EditorHost* host;
    v3_plugin_frame** Handle() { return reinterpret_cast<v3_plugin_frame**>(this); }
  };
  struct RunLoop {
    const v3_run_loop_cpp* vtbl;
    EditorHost* host;
  };
  struct Timer {
    v3_timer_handler** handler;
    uint64_t period;
    std::chrono::steady_clock::time_point due;
  };
  struct Handler {
    v3_event_handler** handler;
    int fd;
  };

  static v3_result V3_API FrameQuery(void* self, const v3_tuid iid, void** obj) {
    Frame* frame = static_cast<Frame*>(self);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) {
      *obj = self;
      return V3_OK;
    }
    if (vst3_platform::kRunLoop && v3_tuid_match(iid, v3_run_loop_iid)) {
      *obj = &frame->host->loop_;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  // Our window takes the size asked for, and the view is told it has it.
  static v3_result V3_API ResizeView(void* self, v3_plugin_view** view, v3_view_rect* rect) {
    EditorHost* host = static_cast<Frame*>(self)->host;
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) return V3_INVALID_ARG;
    ++host->resizeRequests_;
    host->width_ = rect->right - rect->left;
    host->height_ = rect->bottom - rect->top;
    host->window_.Resize(host->width_, host->height_);
    return v3_cpp_obj(view)->on_size(view, rect);
  }
  static v3_result V3_API LoopQuery(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_run_loop_iid)) {
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static EditorHost* Of(void* loop) { return static_cast<RunLoop*>(loop)->host; }
  // A registered handler or timer is held until it is unregistered.
  static v3_result V3_API AddHandler(void* self, v3_event_handler** handler, int fd) {
    if (handler == nullptr || fd < 0) return V3_INVALID_ARG;
    v3_cpp_obj_ref(handler);
    Of(self)->handlers_.push_back({handler, fd});
    return V3_OK;
  }
  static v3_result V3_API RemoveHandler(void* self, v3_event_handler** handler) {
    std::vector<Handler>& list = Of(self)->handlers_;
    bool found = false;
    for (std::size_t i = 0; i < list.size();) {
      if (list[i].handler != handler) {
        ++i;
        continue;
      }
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      v3_cpp_obj_unref(handler);
      found = true;
    }
    return found ? V3_OK : V3_INVALID_ARG;
  }
  static v3_result V3_API AddTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
    if (handler == nullptr) return V3_INVALID_ARG;
    v3_cpp_obj_ref(handler);
    Of(self)->timers_.push_back({handler, ms, std::chrono::steady_clock::now()});
    return V3_OK;
  }
  static v3_result V3_API RemoveTimer(void* self, v3_timer_handler** handler) {
    std::vector<Timer>& list = Of(self)->timers_;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].handler != handler) continue;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      v3_cpp_obj_unref(handler);
      return V3_OK;
    }
    return V3_INVALID_ARG;
  }

  static const v3_plugin_frame_cpp kFrameVtbl;
  static const v3_run_loop_cpp kLoopVtbl;

  vst3_platform::EditorWindow window_;
  v3_plugin_view** view_ = nullptr;
  v3_result removed_ = V3_OK;
  int width_ = 0, height_ = 0;
  int resizeRequests_ = 0;
  Frame frame_{&kFrameVtbl, this};
  RunLoop loop_{&kLoopVtbl, this};
  std::vector<Timer> timers_;
  std::vector<Handler> handlers_;
};

inline const v3_plugin_frame_cpp EditorHost::kFrameVtbl{{FrameQuery, vst3_detail::NoRef, vst3_detail::NoRef},
                                                        {ResizeView}};
inline const v3_run_loop_cpp EditorHost::kLoopVtbl{{LoopQuery, vst3_detail::NoRef, vst3_detail::NoRef},
                                                   {AddHandler, RemoveHandler, AddTimer, RemoveTimer}};

// A UI test's audio thread through the plug-in: the host's sine in blocks,
// with no parameter changes; the core it is held to loads the deliverables
// from the plug-in's own folder.
inline AudioThread Vst3AudioThread(Vst3Plugin& plugin, const Variant& v, uint32_t maxBlocks,
                                   std::chrono::microseconds pace) {
  auto changes = std::make_shared<ParameterChanges>();
  return AudioThread(
      v.channels, BinaryDir(v),
      [&plugin, changes](float* const* in, float* const* out) {
        return plugin.Run(in, out, orvo::test::kAudioBlock, *changes) == V3_OK;
      },
      maxBlocks, pace);
}

// The editor opened as a host opens it, at the face's own size at a scale
// of 1, or the test failed with the step.
inline void ExpectOpened(EditorHost& editor, Vst3Plugin& plugin) {
  try {
    editor.Open(plugin);
  } catch (const std::exception& e) {
    FAIL() << "opening the editor: " << e.what();
  }
  EXPECT_EQ(editor.width(), orvo::dpf::ui::kWidth);
  EXPECT_EQ(editor.height(), orvo::dpf::ui::kHeight);
}

// Removed and released as a host closes it, leaving nothing of the
// plug-in's behind: the view gone with its last release, nothing on our run
// loop, no message or attribute list of its asking alive.
inline void ExpectClosedLeavingNothing(EditorHost& editor) {
  EXPECT_EQ(editor.Close(), 0u) << "the view outlived its last release";
  EXPECT_EQ(editor.removed(), V3_OK);
  EXPECT_EQ(editor.timerCount(), 0u) << "a timer left behind";
  EXPECT_EQ(editor.handlerCount(), 0u) << "a handler left behind";
  EXPECT_EQ(Message::alive, 0) << "a message never released";
  EXPECT_EQ(AttributeList::alive, 0) << "an attribute list never released";
}

// After editors came and went on their own: the controller and the editor
// talked through our messages, and nothing was edited.
inline void ExpectTalkedAndEditedNothing(const Vst3Plugin& plugin) {
  EXPECT_GT(plugin.host().messages, 10);
  EXPECT_EQ(plugin.handler.edits, 0);
}

}  // namespace orvo::test::vst3

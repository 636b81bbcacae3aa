// A host for the VST3 plug-ins' editor, over the project's loader
// (vst3_host.h): the editor's view created by the edit controller, given a
// frame of ours (IPlugFrame: resizes it asks for) that also offers the run
// loop DPF's editor on Linux runs on (its timers and file-descriptor
// handlers, run by Pump()), and embedded in an X11 window of ours
// ("X11EmbedWindowID") on the display of $DISPLAY. What is on screen is read
// back as a picture. Linux only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <travesty/view.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/dpf/ui_picture.h"
#include "tests/dpf/vst3_host.h"

namespace orvo::test::vst3 {

class EditorHost {
 public:
  EditorHost() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display (is $DISPLAY set?)");
  }
  ~EditorHost() {
    if (view_ != nullptr) Close();
    XCloseDisplay(display_);
  }
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  // The plug-in's editor in a new window of ours at (x, y), of the size the
  // view asks for, as a host opens it; each step's failure is thrown.
  void Open(Vst3Plugin& plugin, int x = 0, int y = 0) {
    view_ = plugin.CreateView("editor");
    if (view_ == nullptr) throw std::runtime_error("create_view gave no editor");
    if (View()->is_platform_type_supported(view_, V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
      throw std::runtime_error("X11 embedding not supported");
    }
    if (View()->set_frame(view_, frame_.Handle()) != V3_OK) throw std::runtime_error("set_frame");
    v3_view_rect rect{};
    if (View()->get_size(view_, &rect) != V3_OK) throw std::runtime_error("get_size before attached");
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    if (width_ <= 0 || height_ <= 0) throw std::runtime_error("an empty editor");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_), 0, 0, 0);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    for (XEvent e;;) {
      XNextEvent(display_, &e);
      if (e.type == MapNotify && e.xmap.window == window_) break;
    }
    if (View()->attached(view_, reinterpret_cast<void*>(window_), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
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
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
    return left;
  }

  // For `ms`, the run loop's timers run as they fall due, its handlers as
  // their descriptors are readable, and our window's events are read.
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
        pollfd p{handlers_[i].fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) continue;
        v3_event_handler** h = handlers_[i].handler;
        v3_cpp_obj(h)->on_fd_is_set(h, handlers_[i].fd);
      }
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // What our window shows now, the editor in it.
  Picture Shot() { return WindowPicture(display_, window_, width_, height_); }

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
    if (v3_tuid_match(iid, v3_run_loop_iid)) {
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
    if (host->window_ != 0) {
      XResizeWindow(host->display_, host->window_, static_cast<unsigned>(host->width_),
                    static_cast<unsigned>(host->height_));
    }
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

  Display* display_ = nullptr;
  Window window_ = 0;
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

}  // namespace orvo::test::vst3

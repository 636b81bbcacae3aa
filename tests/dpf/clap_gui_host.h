// A host for the CLAP plug-ins' UI, over the project's loader
// (clap_host.h): the CLAP host extensions a UI needs (gui: resizes asked
// for; timer support: DPF's UI runs on the host's timers) and an X11
// window of ours the UI is embedded in (CLAP_WINDOW_API_X11), on the
// display of $DISPLAY. The UI is opened and closed as a host does, its
// timers and our window's events run by Pump(), and what is on screen read
// back as a picture. Linux only: a UI host on Windows would embed in an
// HWND instead.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/dpf/ui_picture.h"
#include "tests/dpf/x11_host_window.h"

namespace orvo::test {

class GuiHost {
 public:
  GuiHost() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display (is $DISPLAY set?)");
    host_.host_data = this;
  }
  ~GuiHost() {
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  GuiHost(const GuiHost&) = delete;
  GuiHost& operator=(const GuiHost&) = delete;

  // What the plug-in is to be created with.
  const clap_host_t* host() const { return &host_; }
  // The plug-in, once created: its timers are run and its UI opened.
  void Attach(const clap_plugin_t* plugin) { plugin_ = plugin; }

  // The UI embedded in a new window of ours at the host's `scale`, at (x,
  // y) on the screen; its size is what the plug-in asks for.
  void Open(double scale = 1, int x = 0, int y = 0) {
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    timer_ = static_cast<const clap_plugin_timer_support_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    if (gui_ == nullptr || timer_ == nullptr) throw std::runtime_error("no gui or timer-support extension");
    if (!gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false) ||
        !gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) {
      throw std::runtime_error("gui create");
    }
    gui_->set_scale(plugin_, scale);
    uint32_t w = 0, h = 0;
    if (!gui_->get_size(plugin_, &w, &h) || w == 0 || h == 0) throw std::runtime_error("gui get_size");
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    window_ = MapHostWindow(display_, x, y, width_, height_);
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window_;
    if (!gui_->set_parent(plugin_, &parent) || !gui_->show(plugin_)) throw std::runtime_error("gui set_parent/show");
  }

  void Close() {
    gui_->hide(plugin_);
    gui_->destroy(plugin_);
    DestroyHostWindow(display_, window_);
    window_ = 0;
  }

  // As the host's own window is resized: the UI told of the new size.
  bool Resize(uint32_t w, uint32_t h) {
    if (!gui_->can_resize(plugin_) || !gui_->adjust_size(plugin_, &w, &h)) return false;
    XResizeWindow(display_, window_, w, h);
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    return gui_->set_size(plugin_, w, h);
  }

  // For `ms`, the plug-in's timers run as they fall due and our window's
  // events are read.
  void Pump(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (now < timers_[i].due) continue;
        timers_[i].due = now + std::chrono::milliseconds(timers_[i].period);
        timer_->on_timer(plugin_, timers_[i].id);
      }
      DrainEvents(display_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // What our window shows now, the UI in it.
  Picture Shot() { return WindowPicture(display_, window_, width_, height_); }

  unsigned long window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int resizeRequests() const { return resizeRequests_; }
  std::size_t timerCount() const { return timers_.size(); }

 private:
  struct Timer {
    clap_id id;
    uint32_t period;
    std::chrono::steady_clock::time_point due;
  };
  static GuiHost* Self(const clap_host_t* h) { return static_cast<GuiHost*>(h->host_data); }

  static const void* Extension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimers;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    return nullptr;
  }

  static const clap_host_gui_t kGui;
  static const clap_host_timer_support_t kTimers;
  static const clap_host_params_t kParams;

  clap_host_t host_ = {
      CLAP_VERSION, nullptr, "orvo ui_test", "orvo", "", "1", Extension,
      [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {},
  };
  Display* display_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_gui_t* gui_ = nullptr;
  const clap_plugin_timer_support_t* timer_ = nullptr;
  Window window_ = 0;
  int width_ = 0, height_ = 0;
  int resizeRequests_ = 0;
  std::vector<Timer> timers_;
  clap_id nextTimer_ = 1;
};

inline const clap_host_gui_t GuiHost::kGui = {
    [](const clap_host_t*) {},
    [](const clap_host_t* h, uint32_t w, uint32_t height) {
      GuiHost* self = Self(h);
      ++self->resizeRequests_;
      if (self->window_ != 0) XResizeWindow(self->display_, self->window_, w, height);
      self->width_ = static_cast<int>(w);
      self->height_ = static_cast<int>(height);
      return true;
    },
    [](const clap_host_t*) { return true; },
    [](const clap_host_t*) { return true; },
    [](const clap_host_t*, bool) {},
};
inline const clap_host_timer_support_t GuiHost::kTimers = {
    [](const clap_host_t* h, uint32_t period, clap_id* id) {
      GuiHost* self = Self(h);
      *id = self->nextTimer_++;
      self->timers_.push_back({*id, period, std::chrono::steady_clock::now()});
      return true;
    },
    [](const clap_host_t* h, clap_id id) {
      std::vector<Timer>& timers = Self(h)->timers_;
      for (std::size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].id == id) {
          timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
          return true;
        }
      }
      return false;
    },
};
// The plug-in's edits reach the audio thread with its next process().
inline const clap_host_params_t GuiHost::kParams = {
    [](const clap_host_t*, clap_param_rescan_flags) {},
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t*) {},
};

}  // namespace orvo::test

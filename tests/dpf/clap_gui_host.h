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
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvo::test {

// What a window shows, 0xRRGGBB a pixel, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// As a PNG (8-bit RGB, one deflated stream): true if written.
inline bool WritePng(const Picture& p, const std::string& path) {
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(p.height) * (1 + 3 * p.width));
  for (int y = 0; y < p.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y);
      raw.push_back(static_cast<unsigned char>(c >> 16));
      raw.push_back(static_cast<unsigned char>(c >> 8));
      raw.push_back(static_cast<unsigned char>(c));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> deflated(size);
  if (compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  deflated.resize(size);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const auto be32 = [](uint32_t v, unsigned char* out) {
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
  };
  const auto chunk = [&](const char* type, const unsigned char* data, std::size_t n) {
    unsigned char head[8];
    be32(static_cast<uint32_t>(n), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
    unsigned char tail[4];
    be32(static_cast<uint32_t>(crc), tail);
    std::fwrite(head, 1, 8, f);
    if (n > 0) std::fwrite(data, 1, n, f);
    std::fwrite(tail, 1, 4, f);
  };
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(kSignature, 1, 8, f);
  unsigned char header[13] = {};
  be32(static_cast<uint32_t>(p.width), header);
  be32(static_cast<uint32_t>(p.height), header + 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  chunk("IHDR", header, sizeof header);
  chunk("IDAT", deflated.data(), deflated.size());
  chunk("IEND", nullptr, 0);
  return std::fclose(f) == 0;
}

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
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, 0);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    for (XEvent e;;) {
      XNextEvent(display_, &e);
      if (e.type == MapNotify && e.xmap.window == window_) break;
    }
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window_;
    if (!gui_->set_parent(plugin_, &parent) || !gui_->show(plugin_)) throw std::runtime_error("gui set_parent/show");
  }

  void Close() {
    gui_->hide(plugin_);
    gui_->destroy(plugin_);
    XDestroyWindow(display_, window_);
    XSync(display_, False);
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
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // What our window shows now, the UI in it.
  Picture Shot() {
    XSync(display_, False);
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage");
    Picture p;
    p.width = width_;
    p.height = height_;
    p.pixels.resize(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        p.pixels[static_cast<std::size_t>(y) * width_ + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return p;
  }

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

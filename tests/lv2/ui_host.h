// A host for the LV2 plug-ins' face, as an LV2 host shows an X11 UI: the
// plug-in's UI found through lilv (LV2_PATH) with its binary, its needs and
// the output ports it wants sent, the binary loaded and its lv2ui_descriptor
// instantiated embedded in an X window of ours (ui:parent) on $DISPLAY,
// with the features it may ask for: the URID map and unmap, options (the
// rate and the host's scale), ui:touch, ui:portMap and the idle interface,
// which Pump() runs. What the UI writes to a port, and its touches, are
// recorded; what it draws is read back as a picture. Port events are the
// host's to send, as a host passes on what the plug-in's ports hold.
#pragma once

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/dpf/ui_picture.h"
#include "tests/dpf/x11_host_window.h"

namespace orvo::test {

// One write of the UI's to a port: a float (format 0), or anything else.
struct PortWrite {
  uint32_t port;
  uint32_t size;
  uint32_t format;
  float value;  // NAN if not a float
};
struct Touch {
  uint32_t port;
  bool grabbed;
};

// What the bundle says of a plug-in's UI, read as a host reads it.
struct UiDescription {
  std::string uri;
  std::string binary;  // a path
  std::string bundle;  // a path, with its '/'
  bool x11 = false;
  std::vector<std::string> required, optional, extensionData;
  std::vector<uint32_t> notified;  // the port indexes of ui:portNotification
  std::map<std::string, uint32_t> ports;  // every port's index by its symbol
};

class Lv2World {
 public:
  Lv2World() : world_(lilv_world_new()) { lilv_world_load_all(world_); }
  ~Lv2World() { lilv_world_free(world_); }
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  // The one UI of the plug-in; throws if it has none or more.
  UiDescription Ui(const char* pluginUri) {
    LilvNode* uri = lilv_new_uri(world_, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) throw std::runtime_error(std::string("no plug-in ") + pluginUri);
    UiDescription d;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
      d.ports[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
    }
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    if (uis == nullptr || lilv_uis_size(uis) != 1) {
      if (uis != nullptr) lilv_uis_free(uis);
      throw std::runtime_error(std::string("not one UI for ") + pluginUri);
    }
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    const LilvNode* uiUri = lilv_ui_get_uri(ui);
    d.uri = lilv_node_as_uri(uiUri);
    d.binary = Path(lilv_ui_get_binary_uri(ui));
    d.bundle = Path(lilv_ui_get_bundle_uri(ui));
    LilvNode* x11 = lilv_new_uri(world_, LV2_UI__X11UI);
    d.x11 = lilv_ui_is_a(ui, x11);
    lilv_node_free(x11);
    lilv_world_load_resource(world_, uiUri);
    d.required = Values(uiUri, LV2_CORE__requiredFeature);
    d.optional = Values(uiUri, LV2_CORE__optionalFeature);
    d.extensionData = Values(uiUri, LV2_CORE__extensionData);
    LilvNode* notification = lilv_new_uri(world_, LV2_UI__portNotification);
    LilvNode* symbol = lilv_new_uri(world_, LV2_CORE__symbol);
    LilvNode* index = lilv_new_uri(world_, LV2_UI_PREFIX "portIndex");
    LilvNodes* notes = lilv_world_find_nodes(world_, uiUri, notification, nullptr);
    LILV_FOREACH(nodes, i, notes) {
      const LilvNode* note = lilv_nodes_get(notes, i);
      LilvNode* s = lilv_world_get(world_, note, symbol, nullptr);
      LilvNode* n = lilv_world_get(world_, note, index, nullptr);
      // A notification names its port by symbol or index; ours by both,
      // which must agree.
      if (s == nullptr || n == nullptr || d.ports.count(lilv_node_as_string(s)) == 0 ||
          d.ports[lilv_node_as_string(s)] != static_cast<uint32_t>(lilv_node_as_int(n))) {
        throw std::runtime_error("a port notification naming no port, or two");
      }
      d.notified.push_back(static_cast<uint32_t>(lilv_node_as_int(n)));
      lilv_node_free(s);
      lilv_node_free(n);
    }
    lilv_nodes_free(notes);
    lilv_node_free(notification);
    lilv_node_free(symbol);
    lilv_node_free(index);
    lilv_uis_free(uis);
    return d;
  }

 private:
  static std::string Path(const LilvNode* uri) {
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    std::string p = path;
    lilv_free(path);
    return p;
  }
  std::vector<std::string> Values(const LilvNode* subject, const char* predicate) {
    LilvNode* p = lilv_new_uri(world_, predicate);
    LilvNodes* nodes = lilv_world_find_nodes(world_, subject, p, nullptr);
    std::vector<std::string> out;
    LILV_FOREACH(nodes, i, nodes) out.push_back(lilv_node_as_uri(lilv_nodes_get(nodes, i)));
    lilv_nodes_free(nodes);
    lilv_node_free(p);
    return out;
  }
  LilvWorld* world_;
};

class Lv2UiHost {
 public:
  // The features a host of ours gives; a UI that requires another cannot
  // be shown.
  static bool Offers(const std::string& feature) {
    for (const char* f : {LV2_URID__map, LV2_URID__unmap, LV2_UI__parent, LV2_OPTIONS__options, LV2_UI__touch,
                          LV2_UI__portMap, LV2_UI__idleInterface}) {
      if (feature == f) return true;
    }
    return false;
  }

  Lv2UiHost(const UiDescription& ui, const char* pluginUri, double scale = 1) : ui_(ui), scale_(scale) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("no X display (is $DISPLAY set?)");
    library_ = dlopen(ui.binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i) {
      if (ui.uri == entry(i)->URI) descriptor_ = entry(i);
    }
    if (descriptor_ == nullptr) throw std::runtime_error("the binary has no UI of the URI " + ui.uri);
    pluginUri_ = pluginUri;
  }
  ~Lv2UiHost() {
    if (handle_ != nullptr) Close();
    if (library_ != nullptr) dlclose(library_);
    XCloseDisplay(display_);
  }
  Lv2UiHost(const Lv2UiHost&) = delete;
  Lv2UiHost& operator=(const Lv2UiHost&) = delete;

  const LV2UI_Descriptor* descriptor() const { return descriptor_; }

  // A window of ours at (x, y), the UI instantiated in it and our window
  // made the size of the UI's; false if the UI would not be made.
  bool Open(int x = 0, int y = 0) {
    window_ = MapHostWindow(display_, x, y, 64, 64);
    rate_ = 48000;
    scaleFactor_ = static_cast<float>(scale_);
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_PARAMETERS__sampleRate), sizeof(float), Map(LV2_ATOM__Float),
                   &rate_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_UI__scaleFactor), sizeof(float), Map(LV2_ATOM__Float),
                   &scaleFactor_};
    options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    features_ = {
        {LV2_URID__map, &map_},
        {LV2_URID__unmap, &unmap_},
        {LV2_UI__parent, reinterpret_cast<void*>(window_)},
        {LV2_OPTIONS__options, options_},
        {LV2_UI__touch, &touch_},
        {LV2_UI__portMap, &portMap_},
        {LV2_UI__idleInterface, nullptr},
    };
    std::vector<const LV2_Feature*> list;
    for (const LV2_Feature& f : features_) list.push_back(&f);
    list.push_back(nullptr);
    LV2UI_Widget widget = nullptr;
    handle_ = descriptor_->instantiate(descriptor_, pluginUri_.c_str(), ui_.bundle.c_str(), &Write, this, &widget,
                                       list.data());
    if (handle_ == nullptr) {
      XDestroyWindow(display_, window_);
      window_ = 0;
      return false;
    }
    child_ = reinterpret_cast<Window>(widget);
    idle_ = static_cast<const LV2UI_Idle_Interface*>(
        descriptor_->extension_data != nullptr ? descriptor_->extension_data(LV2_UI__idleInterface) : nullptr);
    if (idle_ == nullptr) throw std::runtime_error("the UI has no idle interface");
    // As an embedding host does, our window takes the size of the UI's.
    XSync(display_, False);
    Window root;
    int cx, cy;
    unsigned w = 0, h = 0, border, depth;
    if (child_ == 0 || !XGetGeometry(display_, child_, &root, &cx, &cy, &w, &h, &border, &depth)) {
      throw std::runtime_error("the UI gave no window");
    }
    // and follows it when the UI sizes itself again.
    XSelectInput(display_, child_, StructureNotifyMask);
    Fit(static_cast<int>(w), static_cast<int>(h));
    return true;
  }

  void Close() {
    descriptor_->cleanup(handle_);
    handle_ = nullptr;
    DestroyHostWindow(display_, window_);
    window_ = 0;
  }

  // A control port's value, as a host passes it on.
  void PortEvent(uint32_t port, float value) { descriptor_->port_event(handle_, port, sizeof value, 0, &value); }

  // For `ms`, the UI's idle run every 10 ms and our window's events read;
  // false if the UI asked to be closed.
  bool Pump(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    bool open = true;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      if (idle_->idle(handle_) != 0) open = false;
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ConfigureNotify && e.xconfigure.window == child_ &&
            (e.xconfigure.width != width_ || e.xconfigure.height != height_)) {
          Fit(e.xconfigure.width, e.xconfigure.height);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return open;
  }

  // What our window shows now, the UI in it.
  Picture Shot() { return WindowPicture(display_, window_, width_, height_); }

  unsigned long window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<PortWrite> writes;
  std::vector<Touch> touches;

 private:
  static void Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    float value = NAN;
    if (format == 0 && size == sizeof(float)) std::memcpy(&value, buffer, sizeof value);
    static_cast<Lv2UiHost*>(controller)->writes.push_back({port, size, format, value});
  }

  void Fit(int w, int h) {
    width_ = w;
    height_ = h;
    XResizeWindow(display_, window_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(display_, False);
  }

  LV2_URID Map(const char* uri) {
    auto [it, added] = urids_.emplace(uri, static_cast<LV2_URID>(urids_.size() + 1));
    if (added) uris_.push_back(it->first);
    return it->second;
  }

  const UiDescription ui_;
  double scale_;
  std::string pluginUri_;
  Display* display_ = nullptr;
  void* library_ = nullptr;
  const LV2UI_Descriptor* descriptor_ = nullptr;
  LV2UI_Handle handle_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  Window window_ = 0, child_ = 0;
  int width_ = 0, height_ = 0;
  float rate_ = 0, scaleFactor_ = 0;

  std::map<std::string, LV2_URID> urids_;
  std::vector<std::string> uris_;  // by URID - 1
  LV2_URID_Map map_{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2UiHost*>(h)->Map(uri); }};
  LV2_URID_Unmap unmap_{this, [](LV2_URID_Unmap_Handle h, LV2_URID urid) -> const char* {
                          auto* self = static_cast<Lv2UiHost*>(h);
                          return urid >= 1 && urid <= self->uris_.size() ? self->uris_[urid - 1].c_str() : nullptr;
                        }};
  LV2UI_Touch touch_{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                       static_cast<Lv2UiHost*>(h)->touches.push_back({port, grabbed});
                     }};
  LV2UI_Port_Map portMap_{this, [](LV2UI_Feature_Handle h, const char* symbol) {
                            const auto& ports = static_cast<Lv2UiHost*>(h)->ui_.ports;
                            const auto it = ports.find(symbol);
                            return it == ports.end() ? LV2UI_INVALID_PORT_INDEX : it->second;
                          }};
  LV2_Options_Option options_[3];
  std::vector<LV2_Feature> features_;
};

}  // namespace orvo::test

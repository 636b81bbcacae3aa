// A loader of our own for the VST3 plug-ins, over the VST3 C headers DPF
// ships ("travesty"): the module opened and entered, its one audio-module
// class created and initialised with a host application of ours, its audio
// processor and edit controller (one object in DPF's plug-ins: ours give the
// UI direct access) set up at kRate for blocks of up to kMaxFrames, the main
// buses active, and processing. Parameters travel as a host sends them:
// normalised, one point at the start of the block, through parameter-change
// lists of ours; what the plug-in writes back (its meters) is kept as the
// last value per ID. State is the component's and the controller's, over
// memory streams of ours. The programs are DPF's program-change parameter (it
// offers no unit information): its steps are the programs, its value strings
// their names. The controller's editor is created here; what it is shown in,
// and the run loop it asks its frame for, are tests/dpf/vst3_gui_host.h's.
// The messages DPF's controller and editor pass each other are of our host
// application's making.
//
// The bundles are in ORVO_VST3_DIR (the environment's, else the build's):
// NAME.vst3/Contents/<arch>/NAME.<so|vst3>, <arch> the one this loader is
// built for. Only the platform section below knows the operating system, so
// the same tests build with mingw-w64 and run under wine.
//
// Run() allocates nothing, locks nothing and calls nothing but process().
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/message.h>
#include <travesty/view.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef ORVO_VST3_DIR
#error "define ORVO_VST3_DIR"
#endif

// ---- The platform: the bundle's architecture and the module's entry (the
// module itself is opened by tests/dpf/plugin_module.h).
#include "tests/dpf/plugin_module.h"

namespace orvo::test::vst3_platform {
#if defined(_WIN64)
inline constexpr const char* kArchitecture = "x86_64-win";
inline constexpr const char* kSuffix = ".vst3";
#elif defined(_WIN32)
inline constexpr const char* kArchitecture = "x86-win";
inline constexpr const char* kSuffix = ".vst3";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr const char* kArchitecture = "x86_64-linux";
inline constexpr const char* kSuffix = ".so";
#else
#error "no VST3 bundle architecture for this build"
#endif

#ifdef _WIN32
// The module's entry and exit on Windows take nothing.
inline bool Enter(const PluginModule& module) {
  auto* entry = reinterpret_cast<bool (*)()>(module.Symbol("InitDll"));
  return entry != nullptr && entry();
}
inline void Leave(const PluginModule& module) {
  if (auto* exit = reinterpret_cast<bool (*)()>(module.Symbol("ExitDll"))) exit();
}
#else
// The module's entry on Linux is handed the module's handle.
inline bool Enter(const PluginModule& module) {
  auto* entry = reinterpret_cast<bool (*)(void*)>(module.Symbol("ModuleEntry"));
  return entry != nullptr && entry(module.Handle());
}
inline void Leave(const PluginModule& module) {
  if (auto* exit = reinterpret_cast<bool (*)()>(module.Symbol("ModuleExit"))) exit();
}
#endif
}  // namespace orvo::test::vst3_platform
// ---- End of the platform.

namespace orvo::test::vst3 {

constexpr double kRate = 48000;
constexpr int32_t kMaxFrames = 480;

// The two plug-ins, a bundle each.
struct Variant {
  const char* name;
  int channels;
};
inline void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }
inline constexpr Variant kVariants[] = {{"orvo_mono", 1}, {"orvo_stereo", 2}};
template <typename Info>
std::string VariantName(const Info& info) {
  return info.param.channels == 1 ? "mono" : "stereo";
}

inline std::string Vst3Dir() {
  const char* dir = std::getenv("ORVO_VST3_DIR");
  return dir != nullptr && *dir != 0 ? dir : ORVO_VST3_DIR;
}
// The directory in the bundle with the binary (and what it loads beside it).
inline std::string BinaryDir(const Variant& v) {
  return Vst3Dir() + "/" + v.name + ".vst3/Contents/" + vst3_platform::kArchitecture;
}
inline std::string BinaryPath(const Variant& v) {
  return BinaryDir(v) + "/" + v.name + vst3_platform::kSuffix;
}

// VST3's strings are UTF-16; ours UTF-8.
inline std::string Utf8(const int16_t* s, std::size_t size = 128) {
  std::string out;
  for (std::size_t i = 0; i < size && s[i] != 0; ++i) {
    uint32_t c = static_cast<uint16_t>(s[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < size) {
      const uint32_t low = static_cast<uint16_t>(s[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace vst3_detail {

inline bool Is(const v3_tuid iid, const v3_tuid a) { return v3_tuid_match(iid, a); }

// Objects of ours live as long as the plug-in that sees them: references
// are not counted.
inline uint32_t V3_API NoRef(void*) { return 1; }

template <const v3_tuid& kIid>
v3_result V3_API QueryOne(void* self, const v3_tuid iid, void** obj) {
  if (Is(iid, v3_funknown_iid) || Is(iid, kIid)) {
    *obj = self;
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

inline void Copy(int16_t* to, const char* from) {
  std::size_t i = 0;
  for (; from[i] != 0 && i < 127; ++i) to[i] = static_cast<int16_t>(static_cast<unsigned char>(from[i]));
  to[i] = 0;
}

}  // namespace vst3_detail

// The values a message carries, by name: what a host's attribute list is.
// Made by the host application on the plug-in's asking, counted, and gone
// with the last reference.
class AttributeList {
 public:
  struct Vtbl : v3_funknown {
    v3_attribute_list list;
  };
  AttributeList();
  ~AttributeList() { --alive; }
  v3_attribute_list** Handle() { return reinterpret_cast<v3_attribute_list**>(this); }
  uint32_t Ref() { return ++refs_; }
  uint32_t Unref() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  struct Value {
    int64_t i = 0;
    double f = 0;
    std::vector<uint8_t> bytes;  // a string's UTF-16 units, or binary data
    enum Kind { kInt, kFloat, kString, kBinary } kind = kInt;
  };
  static AttributeList* Self(void* self) { return static_cast<AttributeList*>(self); }
  static uint32_t V3_API RefOf(void* self) { return Self(self)->Ref(); }
  static uint32_t V3_API UnrefOf(void* self) { return Self(self)->Unref(); }
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_attribute_list_iid)) {
      Self(self)->Ref();
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  Value* Find(const char* id, Value::Kind kind) {
    auto it = values_.find(id != nullptr ? id : "");
    return it != values_.end() && it->second.kind == kind ? &it->second : nullptr;
  }
  static v3_result V3_API SetInt(void* self, const char* id, int64_t v) {
    if (id == nullptr) return V3_INVALID_ARG;
    Self(self)->values_[id] = {v, 0, {}, Value::kInt};
    return V3_OK;
  }
  static v3_result V3_API GetInt(void* self, const char* id, int64_t* v) {
    const Value* value = Self(self)->Find(id, Value::kInt);
    if (value == nullptr) return V3_FALSE;
    *v = value->i;
    return V3_OK;
  }
  static v3_result V3_API SetFloat(void* self, const char* id, double v) {
    if (id == nullptr) return V3_INVALID_ARG;
    Self(self)->values_[id] = {0, v, {}, Value::kFloat};
    return V3_OK;
  }
  static v3_result V3_API GetFloat(void* self, const char* id, double* v) {
    const Value* value = Self(self)->Find(id, Value::kFloat);
    if (value == nullptr) return V3_FALSE;
    *v = value->f;
    return V3_OK;
  }
  // Strings are kept with their terminating zero.
  static v3_result V3_API SetString(void* self, const char* id, const int16_t* s) {
    if (id == nullptr || s == nullptr) return V3_INVALID_ARG;
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s);
    Self(self)->values_[id] = {0, 0, {bytes, bytes + (n + 1) * sizeof(int16_t)}, Value::kString};
    return V3_OK;
  }
  // `size` is in bytes; what does not fit is cut, and still ends in a zero.
  static v3_result V3_API GetString(void* self, const char* id, int16_t* s, uint32_t size) {
    const Value* value = Self(self)->Find(id, Value::kString);
    if (value == nullptr) return V3_FALSE;
    const std::size_t units = size / sizeof(int16_t);
    if (units == 0) return V3_INVALID_ARG;
    const std::size_t n = std::min(units, value->bytes.size() / sizeof(int16_t));
    std::memcpy(s, value->bytes.data(), n * sizeof(int16_t));
    s[n - 1] = 0;
    return V3_OK;
  }
  static v3_result V3_API SetBinary(void* self, const char* id, const void* data, uint32_t size) {
    if (id == nullptr || (data == nullptr && size > 0)) return V3_INVALID_ARG;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Self(self)->values_[id] = {0, 0, {bytes, bytes + size}, Value::kBinary};
    return V3_OK;
  }
  static v3_result V3_API GetBinary(void* self, const char* id, const void** data, uint32_t* size) {
    const Value* value = Self(self)->Find(id, Value::kBinary);
    if (value == nullptr) return V3_FALSE;
    *data = value->bytes.data();
    *size = static_cast<uint32_t>(value->bytes.size());
    return V3_OK;
  }

  static const Vtbl kVtbl;
  const Vtbl* vtbl_;
  std::atomic<uint32_t> refs_{1};
  std::map<std::string, Value> values_;

 public:
  // How many there are now, in every instance of this loader.
  static inline std::atomic<int> alive{0};
};
inline const AttributeList::Vtbl AttributeList::kVtbl{
    {Query, RefOf, UnrefOf},
    {SetInt, GetInt, SetFloat, GetFloat, SetString, GetString, SetBinary, GetBinary}};
inline AttributeList::AttributeList() : vtbl_(&kVtbl) { ++alive; }

// A message: an ID and an attribute list of its own, counted as the list is.
class Message {
 public:
  struct Vtbl : v3_funknown {
    v3_message message;
  };
  Message();
  ~Message() { --alive; }
  v3_message** Handle() { return reinterpret_cast<v3_message**>(this); }

 private:
  static Message* Self(void* self) { return static_cast<Message*>(self); }
  static uint32_t V3_API RefOf(void* self) { return ++Self(self)->refs_; }
  static uint32_t V3_API UnrefOf(void* self) {
    Message* m = Self(self);
    const uint32_t left = --m->refs_;
    if (left == 0) {
      m->attributes_->Unref();
      delete m;
    }
    return left;
  }
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
      RefOf(self);
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static const char* V3_API Id(void* self) { return Self(self)->id_.c_str(); }
  static void V3_API SetId(void* self, const char* id) { Self(self)->id_ = id != nullptr ? id : ""; }
  // The list stays the message's: the caller is not handed a reference.
  static v3_attribute_list** V3_API Attributes(void* self) { return Self(self)->attributes_->Handle(); }

  static const Vtbl kVtbl;
  const Vtbl* vtbl_;
  std::atomic<uint32_t> refs_{1};
  std::string id_;
  AttributeList* attributes_ = new AttributeList;

 public:
  static inline std::atomic<int> alive{0};
};
inline const Message::Vtbl Message::kVtbl{{Query, RefOf, UnrefOf}, {Id, SetId, Attributes}};
inline Message::Message() : vtbl_(&kVtbl) { ++alive; }

// What the plug-in is given as its host.
struct HostApplication {
  const v3_host_application_cpp* vtbl;
  // How many messages and attribute lists the plug-in has had made.
  std::atomic<int> messages{0};
  std::atomic<int> lists{0};

  HostApplication();
  static v3_result V3_API Name(void*, v3_str_128 name) {
    vst3_detail::Copy(name, "orvo vst3_test");
    return V3_OK;
  }
  // Messages and attribute lists, which DPF's controller and UI pass each
  // other through the connection points they hold of each other; nothing
  // else is made for the plug-in.
  static v3_result V3_API Create(void* self, v3_tuid cid, v3_tuid iid, void** obj) {
    auto* host = static_cast<HostApplication*>(self);
    if (v3_tuid_match(cid, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
      ++host->messages;
      *obj = (new Message)->Handle();
      return V3_OK;
    }
    if (v3_tuid_match(cid, v3_attribute_list_iid) && v3_tuid_match(iid, v3_attribute_list_iid)) {
      ++host->lists;
      *obj = (new AttributeList)->Handle();
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
};
inline const v3_host_application_cpp kHostApplicationVtbl{
    {vst3_detail::QueryOne<v3_host_application_iid>, vst3_detail::NoRef, vst3_detail::NoRef},
    {HostApplication::Name, HostApplication::Create}};
inline HostApplication::HostApplication() : vtbl(&kHostApplicationVtbl) {}

// The edit controller's line back to the host: what it asked for.
struct ComponentHandler {
  struct Vtbl : v3_funknown {
    v3_component_handler handler;
  };
  const Vtbl* vtbl;
  int32_t restartFlags = 0;  // every restart_component's, or'ed
  int edits = 0;             // perform_edit calls

  ComponentHandler();
  static ComponentHandler* Self(void* self) { return static_cast<ComponentHandler*>(self); }
  static v3_result V3_API Begin(void*, v3_param_id) { return V3_OK; }
  static v3_result V3_API Perform(void* self, v3_param_id, double) {
    ++Self(self)->edits;
    return V3_OK;
  }
  static v3_result V3_API End(void*, v3_param_id) { return V3_OK; }
  static v3_result V3_API Restart(void* self, int32_t flags) {
    Self(self)->restartFlags |= flags;
    return V3_OK;
  }
};
inline const ComponentHandler::Vtbl kComponentHandlerVtbl{
    {vst3_detail::QueryOne<v3_component_handler_iid>, vst3_detail::NoRef, vst3_detail::NoRef},
    {ComponentHandler::Begin, ComponentHandler::Perform, ComponentHandler::End, ComponentHandler::Restart}};
inline ComponentHandler::ComponentHandler() : vtbl(&kComponentHandlerVtbl) {}

// A stream over bytes in memory, as a host saves a plug-in's state into its
// project and reads it back.
struct MemoryStream {
  struct Vtbl : v3_funknown {
    v3_bstream stream;
  };
  const Vtbl* vtbl;
  std::vector<uint8_t> bytes;
  int64_t position = 0;

  MemoryStream();
  explicit MemoryStream(std::vector<uint8_t> b) : MemoryStream() { bytes = std::move(b); }
  v3_bstream** Handle() { return reinterpret_cast<v3_bstream**>(this); }

  static MemoryStream* Self(void* self) { return static_cast<MemoryStream*>(self); }
  static v3_result V3_API Read(void* self, void* buffer, int32_t n, int32_t* done) {
    MemoryStream& s = *Self(self);
    const int64_t left = static_cast<int64_t>(s.bytes.size()) - s.position;
    const int32_t count = n < 0 ? 0 : static_cast<int32_t>(left < n ? left : n);
    if (count > 0) std::memcpy(buffer, s.bytes.data() + s.position, static_cast<std::size_t>(count));
    s.position += count;
    if (done != nullptr) *done = count;
    return V3_OK;
  }
  static v3_result V3_API Write(void* self, void* buffer, int32_t n, int32_t* done) {
    MemoryStream& s = *Self(self);
    if (n < 0) return V3_INVALID_ARG;
    const auto end = static_cast<std::size_t>(s.position) + static_cast<std::size_t>(n);
    if (end > s.bytes.size()) s.bytes.resize(end);
    std::memcpy(s.bytes.data() + s.position, buffer, static_cast<std::size_t>(n));
    s.position += n;
    if (done != nullptr) *done = n;
    return V3_OK;
  }
  static v3_result V3_API Seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
    MemoryStream& s = *Self(self);
    const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? s.position : static_cast<int64_t>(s.bytes.size());
    if (base + pos < 0) return V3_INVALID_ARG;
    s.position = base + pos;
    if (result != nullptr) *result = s.position;
    return V3_OK;
  }
  static v3_result V3_API Tell(void* self, int64_t* pos) {
    *pos = Self(self)->position;
    return V3_OK;
  }
};
inline const MemoryStream::Vtbl kMemoryStreamVtbl{
    {vst3_detail::QueryOne<v3_bstream_iid>, vst3_detail::NoRef, vst3_detail::NoRef},
    {MemoryStream::Read, MemoryStream::Write, MemoryStream::Seek, MemoryStream::Tell}};
inline MemoryStream::MemoryStream() : vtbl(&kMemoryStreamVtbl) {}

// One parameter's points in a block.
struct ParameterQueue {
  static constexpr int32_t kPoints = 4;
  const v3_param_value_queue_cpp* vtbl;
  v3_param_id id = 0;
  int32_t count = 0;
  int32_t offsets[kPoints] = {};
  double values[kPoints] = {};

  ParameterQueue();
  static ParameterQueue* Self(void* self) { return static_cast<ParameterQueue*>(self); }
  static v3_param_id V3_API Id(void* self) { return Self(self)->id; }
  static int32_t V3_API Count(void* self) { return Self(self)->count; }
  static v3_result V3_API Point(void* self, int32_t i, int32_t* offset, double* value) {
    const ParameterQueue& q = *Self(self);
    if (i < 0 || i >= q.count) return V3_INVALID_ARG;
    *offset = q.offsets[i];
    *value = q.values[i];
    return V3_OK;
  }
  static v3_result V3_API Add(void* self, int32_t offset, double value, int32_t* index) {
    ParameterQueue& q = *Self(self);
    if (q.count == kPoints) return V3_NOMEM;
    q.offsets[q.count] = offset;
    q.values[q.count] = value;
    if (index != nullptr) *index = q.count;
    ++q.count;
    return V3_OK;
  }
};
inline const v3_param_value_queue_cpp kParameterQueueVtbl{
    {vst3_detail::QueryOne<v3_param_value_queue_iid>, vst3_detail::NoRef, vst3_detail::NoRef},
    {ParameterQueue::Id, ParameterQueue::Count, ParameterQueue::Point, ParameterQueue::Add}};
inline ParameterQueue::ParameterQueue() : vtbl(&kParameterQueueVtbl) {}

// A block's parameter changes, the host's to the plug-in or the plug-in's
// to the host; room for every parameter, so nothing is allocated in a block.
struct ParameterChanges {
  static constexpr int32_t kQueues = 64;
  const v3_param_changes_cpp* vtbl;
  int32_t count = 0;
  ParameterQueue queues[kQueues];

  ParameterChanges();
  v3_param_changes** Handle() { return reinterpret_cast<v3_param_changes**>(this); }

  // The parameter takes `normalised` at the block's start; a later Set in the
  // same block replaces it, as a host's last edit wins.
  void Set(v3_param_id id, double normalised) {
    ParameterQueue* q = Find(id);
    if (q == nullptr) q = New(id);
    if (q == nullptr) return;
    q->count = 1;
    q->offsets[0] = 0;
    q->values[0] = normalised;
  }
  void Clear() { count = 0; }
  ParameterQueue* Find(v3_param_id id) {
    for (int32_t i = 0; i < count; ++i) {
      if (queues[i].id == id) return &queues[i];
    }
    return nullptr;
  }

  static ParameterChanges* Self(void* self) { return static_cast<ParameterChanges*>(self); }
  static int32_t V3_API Count(void* self) { return Self(self)->count; }
  static v3_param_value_queue** V3_API Get(void* self, int32_t i) {
    ParameterChanges& c = *Self(self);
    if (i < 0 || i >= c.count) return nullptr;
    return reinterpret_cast<v3_param_value_queue**>(&c.queues[i]);
  }
  static v3_param_value_queue** V3_API Add(void* self, v3_param_id* id, int32_t* index) {
    ParameterChanges& c = *Self(self);
    ParameterQueue* q = c.Find(*id);
    if (q == nullptr) q = c.New(*id);
    if (q == nullptr) return nullptr;
    if (index != nullptr) *index = static_cast<int32_t>(q - c.queues);
    return reinterpret_cast<v3_param_value_queue**>(q);
  }

 private:
  ParameterQueue* New(v3_param_id id) {
    if (count == kQueues) return nullptr;
    ParameterQueue& q = queues[count++];
    q.id = id;
    q.count = 0;
    return &q;
  }
};
inline const v3_param_changes_cpp kParameterChangesVtbl{
    {vst3_detail::QueryOne<v3_param_changes_iid>, vst3_detail::NoRef, vst3_detail::NoRef},
    {ParameterChanges::Count, ParameterChanges::Get, ParameterChanges::Add}};
inline ParameterChanges::ParameterChanges() : vtbl(&kParameterChangesVtbl) {}

// The component's and the controller's state, as a host keeps them in a
// project.
struct Vst3State {
  std::vector<uint8_t> component;
  std::vector<uint8_t> controller;  // empty when the controller keeps none
};

class Vst3Plugin {
 public:
  // `channels` 0 takes the main bus's own, as a host does; `rate` and
  // `maxFrames` are the processing set up.
  Vst3Plugin(const std::string& binary, int channels, double rate = kRate, int32_t maxFrames = kMaxFrames)
      : channels_(channels), rate_(rate), maxFrames_(maxFrames) {
    try {
      Open(binary);
    } catch (...) {
      Close();
      throw;
    }
  }
  explicit Vst3Plugin(const Variant& v) : Vst3Plugin(BinaryPath(v), v.channels) {}
  Vst3Plugin(const Vst3Plugin&) = delete;
  Vst3Plugin& operator=(const Vst3Plugin&) = delete;
  ~Vst3Plugin() { Close(); }

  const std::string& className() const { return className_; }
  int channels() const { return channels_; }
  int classCount() const { return classCount_; }

  // Parameters, by index as the controller lists them and by ID.
  int32_t ParameterCount() const { return Controller()->get_parameter_count(controller_); }
  v3_param_info Info(int32_t index) const {
    v3_param_info info{};
    if (Controller()->get_parameter_info(controller_, index, &info) != V3_OK) {
      throw std::runtime_error("get_parameter_info " + std::to_string(index));
    }
    return info;
  }
  double ToNormalised(v3_param_id id, double plain) const {
    return Controller()->plain_parameter_to_normalised(controller_, id, plain);
  }
  double ToPlain(v3_param_id id, double normalised) const {
    return Controller()->normalised_parameter_to_plain(controller_, id, normalised);
  }
  double Normalised(v3_param_id id) const { return Controller()->get_parameter_normalised(controller_, id); }
  double Plain(v3_param_id id) const { return ToPlain(id, Normalised(id)); }
  std::string ValueString(v3_param_id id, double normalised) const {
    v3_str_128 text{};
    if (Controller()->get_parameter_string_for_value(controller_, id, normalised, text) != V3_OK) return "?";
    return Utf8(text);
  }
  // What a user's edit is before the host hands it to the processor.
  v3_result SetNormalised(v3_param_id id, double normalised) {
    return Controller()->set_parameter_normalised(controller_, id, normalised);
  }

  // One block, planar, with `changes` at its start; the plug-in's result.
  // The changes are cleared; what the plug-in wrote back is kept.
  v3_result Run(float* const* in, float* const* out, int32_t frames, ParameterChanges& changes) {
    v3_audio_bus_buffers input{};
    input.num_channels = channels_;
    input.channel_buffers_32 = const_cast<float**>(in);
    v3_audio_bus_buffers output{};
    output.num_channels = channels_;
    output.channel_buffers_32 = const_cast<float**>(out);
    v3_process_context context{};
    context.state = V3_PROCESS_CTX_CONT_TIME_VALID;
    context.sample_rate = rate_;
    context.continuous_time_in_samples = time_;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.input_params = changes.Handle();
    output_.Clear();
    data.output_params = output_.Handle();
    data.ctx = &context;
    const v3_result result = Processor()->process(processor_, &data);
    time_ += frames;
    changes.Clear();
    for (int32_t i = 0; i < output_.count; ++i) {
      const ParameterQueue& q = output_.queues[i];
      if (q.count > 0 && q.id < written_.size()) written_[q.id] = q.values[q.count - 1];
    }
    return result;
  }
  // The last value the plug-in wrote for an output parameter, normalised;
  // NaN if it has written none.
  double Written(v3_param_id id) const { return id < written_.size() ? written_[id] : NAN; }

  // State as a host saves it, and restores it into an instance: the
  // component's, then the controller's (told the component's first).
  Vst3State GetState() {
    MemoryStream component;
    if (const v3_result r = Component()->get_state(component_, component.Handle()); r != V3_OK) {
      throw std::runtime_error("component get_state: " + std::to_string(r));
    }
    MemoryStream controller;
    const v3_result r = Controller()->get_state(controller_, controller.Handle());
    if (r != V3_OK && r != static_cast<v3_result>(V3_NOT_IMPLEMENTED)) throw std::runtime_error("controller get_state: " + std::to_string(r));
    return {component.bytes, r == V3_OK ? controller.bytes : std::vector<uint8_t>{}};
  }
  void SetState(const Vst3State& state) {
    MemoryStream component(state.component);
    if (const v3_result r = Component()->set_state(component_, component.Handle()); r != V3_OK) {
      throw std::runtime_error("component set_state: " + std::to_string(r));
    }
    MemoryStream mirror(state.component);
    if (const v3_result r = Controller()->set_component_state(controller_, mirror.Handle()); r != V3_OK) {
      throw std::runtime_error("controller set_component_state: " + std::to_string(r));
    }
    if (state.controller.empty()) return;
    MemoryStream controller(state.controller);
    if (const v3_result r = Controller()->set_state(controller_, controller.Handle()); r != V3_OK) {
      throw std::runtime_error("controller set_state: " + std::to_string(r));
    }
  }

  // Programs: the steps of the program-change parameter.
  bool HasPrograms() const { return programId_ != kNoProgram; }
  v3_param_id ProgramParameter() const { return programId_; }
  int32_t ProgramCount() const { return HasPrograms() ? programSteps_ + 1 : 0; }
  double ProgramNormalised(int32_t k) const { return programSteps_ > 0 ? double(k) / programSteps_ : 0.0; }
  std::string ProgramName(int32_t k) const { return ValueString(programId_, ProgramNormalised(k)); }
  v3_result SelectProgram(int32_t k) { return SetNormalised(programId_, ProgramNormalised(k)); }

  // As a host does to stop and resume the plug-in's processing.
  v3_result SetActive(bool active) {
    if (!active) Processor()->set_processing(processor_, 0);
    const v3_result r = Component()->set_active(component_, active ? 1 : 0);
    if (active) Processor()->set_processing(processor_, 1);
    return r;
  }

  // The controller's view of `name` (the editor is "editor"), referenced
  // for the caller; null if it has none.
  v3_plugin_view** CreateView(const char* name) { return Controller()->create_view(controller_, name); }
  const HostApplication& host() const { return host_; }

  ComponentHandler handler;

 private:
  static constexpr v3_param_id kNoProgram = ~v3_param_id{0};

  v3_component* Component() const { return v3_cpp_obj(component_); }
  v3_audio_processor* Processor() const { return v3_cpp_obj(processor_); }
  v3_edit_controller* Controller() const { return v3_cpp_obj(controller_); }

  void Open(const std::string& binary) {
    module_ = std::make_unique<PluginModule>(binary);
    if (!vst3_platform::Enter(*module_)) throw std::runtime_error(binary + ": module entry failed");
    entered_ = true;
    using GetFactory = const void* (*)();
    auto* get = reinterpret_cast<GetFactory>(module_->Symbol("GetPluginFactory"));
    if (get == nullptr) throw std::runtime_error(binary + ": no GetPluginFactory");
    factory_ = static_cast<v3_plugin_factory**>(const_cast<void*>(get()));
    if (factory_ == nullptr) throw std::runtime_error("GetPluginFactory gave nothing");

    // A factory that knows hosts is told of this one.
    v3_plugin_factory_3** factory3 = nullptr;
    if (v3_cpp_obj_query_interface(factory_, v3_plugin_factory_3_iid, &factory3) == V3_OK && factory3 != nullptr) {
      v3_cpp_obj(factory3)->set_host_context(factory3, reinterpret_cast<v3_funknown**>(&host_));
      v3_cpp_obj_unref(factory3);
    }

    // The one audio module.
    v3_plugin_factory* f = v3_cpp_obj(factory_);
    classCount_ = f->num_classes(factory_);
    v3_tuid classId{};
    int modules = 0;
    for (int32_t i = 0; i < classCount_; ++i) {
      v3_class_info info{};
      if (f->get_class_info(factory_, i, &info) != V3_OK) continue;
      if (std::strncmp(info.category, "Audio Module Class", sizeof info.category) != 0) continue;
      ++modules;
      std::memcpy(classId, info.class_id, sizeof classId);
      std::size_t n = 0;
      while (n < sizeof info.name && info.name[n] != 0) ++n;
      className_.assign(info.name, n);
    }
    if (modules != 1) throw std::runtime_error(std::to_string(modules) + " audio-module classes");
    void* object = nullptr;
    if (f->create_instance(factory_, classId, v3_component_iid, &object) != V3_OK || object == nullptr) {
      throw std::runtime_error("create_instance");
    }
    component_ = static_cast<v3_component**>(object);
    if (v3_cpp_obj_initialize(component_, reinterpret_cast<v3_funknown**>(&host_)) != V3_OK) {
      throw std::runtime_error("component initialize");
    }
    initialized_ = true;
    if (v3_cpp_obj_query_interface(component_, v3_audio_processor_iid, &processor_) != V3_OK || processor_ == nullptr) {
      throw std::runtime_error("no audio processor");
    }
    // DPF's controller with direct access is the component's own; a
    // controller of a class of its own would need creating, initialising and
    // connecting.
    if (v3_cpp_obj_query_interface(component_, v3_edit_controller_iid, &controller_) != V3_OK ||
        controller_ == nullptr) {
      throw std::runtime_error("the edit controller is not the component's: not supported by this loader");
    }
    Controller()->set_component_handler(controller_, reinterpret_cast<v3_component_handler**>(&handler));

    // The main buses: one in, one out, of our channel count.
    v3_component* c = Component();
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
      if (c->get_bus_count(component_, V3_AUDIO, direction) != 1) throw std::runtime_error("not one audio bus");
      v3_bus_info bus{};
      if (c->get_bus_info(component_, V3_AUDIO, direction, 0, &bus) == V3_OK && channels_ == 0) {
        channels_ = bus.channel_count;
      }
      if (bus.channel_count != channels_ || channels_ < 1 || channels_ > 2) {
        throw std::runtime_error("the audio bus has " + std::to_string(bus.channel_count) + " channels");
      }
    }
    v3_speaker_arrangement arrangement = channels_ == 1 ? v3_speaker_arrangement{V3_SPEAKER_M}
                                                        : v3_speaker_arrangement{V3_SPEAKER_L | V3_SPEAKER_R};
    v3_speaker_arrangement ins[1] = {arrangement}, outs[1] = {arrangement};
    if (Processor()->set_bus_arrangements(processor_, ins, 1, outs, 1) != V3_OK) {
      throw std::runtime_error("set_bus_arrangements");
    }
    if (Processor()->can_process_sample_size(processor_, V3_SAMPLE_32) != V3_OK) throw std::runtime_error("32-bit");
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxFrames_, rate_};
    if (Processor()->setup_processing(processor_, &setup) != V3_OK) throw std::runtime_error("setup_processing");
    c->activate_bus(component_, V3_AUDIO, V3_INPUT, 0, 1);
    c->activate_bus(component_, V3_AUDIO, V3_OUTPUT, 0, 1);
    if (c->set_active(component_, 1) != V3_OK) throw std::runtime_error("set_active");
    active_ = true;
    if (Processor()->set_processing(processor_, 1) != V3_OK) throw std::runtime_error("set_processing");

    const int32_t count = ParameterCount();
    written_.assign(static_cast<std::size_t>(count > 0 ? count : 0), NAN);
    if (count > ParameterChanges::kQueues) throw std::runtime_error("more parameters than a block has room for");
    for (int32_t i = 0; i < count; ++i) {
      const v3_param_info info = Info(i);
      if (info.flags & V3_PARAM_PROGRAM_CHANGE) {
        programId_ = info.param_id;
        programSteps_ = info.step_count;
      }
    }
  }

  void Close() {
    if (active_) {
      Processor()->set_processing(processor_, 0);
      Component()->set_active(component_, 0);
    }
    if (controller_ != nullptr) {
      Controller()->set_component_handler(controller_, nullptr);
      v3_cpp_obj_unref(controller_);
    }
    if (processor_ != nullptr) v3_cpp_obj_unref(processor_);
    if (initialized_) v3_cpp_obj_terminate(component_);
    if (component_ != nullptr) v3_cpp_obj_unref(component_);
    if (factory_ != nullptr) v3_cpp_obj_unref(factory_);
    if (entered_) vst3_platform::Leave(*module_);
    module_.reset();
  }

  int channels_;
  double rate_;
  int32_t maxFrames_;
  std::unique_ptr<PluginModule> module_;
  bool entered_ = false;
  bool initialized_ = false;
  bool active_ = false;
  HostApplication host_;
  v3_plugin_factory** factory_ = nullptr;
  v3_component** component_ = nullptr;
  v3_audio_processor** processor_ = nullptr;
  v3_edit_controller** controller_ = nullptr;
  int classCount_ = 0;
  std::string className_;
  v3_param_id programId_ = kNoProgram;
  int32_t programSteps_ = 0;
  ParameterChanges output_;
  std::vector<double> written_;
  int64_t time_ = 0;
};

}  // namespace orvo::test::vst3

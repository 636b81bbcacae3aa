// A plug-in binary loaded as a host loads it, on Linux or Windows: by its
// UTF-8 path, bound at once, its entry points looked up by name.
#pragma once

#include <stdexcept>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvo::test {

class PluginModule {
 public:
  explicit PluginModule(const std::string& path) {
#ifdef _WIN32
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';  // what LoadLibraryW's path wants
    }
    handle_ = LoadLibraryW(wide.c_str());
    if (handle_ == nullptr) {
      throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
    }
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
#endif
  }
  ~PluginModule() {
#ifdef _WIN32
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
  }
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // What the platform's loader gave (a VST3 module's entry on Linux is
  // handed it).
  void* Handle() const { return reinterpret_cast<void*>(handle_); }

  // The entry point `name`, or null.
  void* Symbol(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
    return dlsym(handle_, name);
#endif
  }

 private:
#ifdef _WIN32
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

}  // namespace orvo::test

// Loads a deliverable by file name the way a host does and resolves OrvoProc.
#pragma once

#include <cstdint>
#include <string>

#include "include/orvo.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvo::test {

using OrvoProcFn = ::OrvoProcFn;

// A process loads the deliverables of its own word size; the reference is the
// one whose arithmetic the others are held to.
#if defined(__aarch64__)
inline const char* const kReference = "dsp_aarch64";
inline const char* const kDeliverables[] = {"dsp_aarch64"};
inline const char* const kGuardedDeliverables[] = {"dsp_aarch64"};
#elif defined(__x86_64__)
inline const char* const kReference = "dsp_x86_64";
inline const char* const kDeliverables[] = {"dsp_x86_64"};
inline const char* const kGuardedDeliverables[] = {"dsp_x86_64"};
#else
inline const char* const kReference = "dsp_pentium4";
inline const char* const kDeliverables[] = {"dsp_pentium4", "dsp_generic_multicore",
                                             "dsp_athlon4", "dsp_athlon", "dsp_generic"};
inline const char* const kGuardedDeliverables[] = {"dsp_pentium4", "dsp_generic_multicore",
                                                    "dsp_athlon4"};
#endif

// Where the Linux builds put the shared objects; the Windows test host sits
// beside the DLLs and loads them by bare file name.
#if !defined(_WIN32) && !defined(ORVO_LIBRARY_DIR)
#error "define ORVO_LIBRARY_DIR"
#endif

struct Library {
  std::string name;
  void* handle = nullptr;
  OrvoProcFn proc = nullptr;

  static std::string FileName(const std::string& deliverable) {
#if defined(_WIN32)
    return deliverable + ".dll";
#else
    return std::string(ORVO_LIBRARY_DIR) + "/" + deliverable + ".so";
#endif
  }

  static Library Load(const std::string& deliverable) {
    return LoadFile(deliverable, FileName(deliverable));
  }

  /// Any library with OrvoProc, from a file name or path of the platform's own.
  static Library LoadFile(const std::string& name, const std::string& file) {
    Library lib;
    lib.name = name;
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(file.c_str());
    lib.handle = reinterpret_cast<void*>(h);
    if (h) {
      lib.proc = reinterpret_cast<OrvoProcFn>(
          reinterpret_cast<void (*)()>(GetProcAddress(h, "OrvoProc")));
    }
#else
    lib.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle) lib.proc = reinterpret_cast<OrvoProcFn>(dlsym(lib.handle, "OrvoProc"));
#endif
    return lib;
  }
};

// The classes the deliverables fall into, by what a host can observe of them.
inline bool HasWholeRegisterGuard(const std::string& d) {
  return d == "dsp_pentium4" || d == "dsp_athlon4" || d == "dsp_x86_64" || d == "dsp_aarch64";
}
inline bool HasTwoBitGuard(const std::string& d) { return d == "dsp_generic_multicore"; }
inline bool HasNoGuard(const std::string& d) { return d == "dsp_athlon" || d == "dsp_generic"; }
// IEEE doubles and floats (SSE2 and SSE, or ARM's): the reference
// arithmetic, flush-to-zero included.
inline bool HasIeeeArithmetic(const std::string& d) {
  return d == "dsp_pentium4" || d == "dsp_generic_multicore" || d == "dsp_x86_64" ||
         d == "dsp_aarch64";
}

}  // namespace orvo::test

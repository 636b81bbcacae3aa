#include "render/dsp_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace orvo::render {

const std::vector<std::string>& DeliverableNames() {
  static const std::vector<std::string> names = {ORVO_DSP_PENTIUM4, ORVO_DSP_GENERIC_MULTICORE,
                                                 ORVO_DSP_ATHLON4, ORVO_DSP_ATHLON,
                                                 ORVO_DSP_GENERIC};
  return names;
}

DspLibrary::DspLibrary(const std::string& name, const std::string& directory) {
  path_ = (directory.empty() ? std::string(".") : directory) + "/" + name + ORVO_LIBRARY_SUFFIX;
  // RTLD_LOCAL: each deliverable is complete in itself and exports nothing
  // another should bind to.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load " + path_ + ": " + (why ? why : "unknown reason"));
  }
  dlerror();
  void* symbol = dlsym(handle_, "OrvoProc");
  const char* why = dlerror();
  if (symbol == nullptr || why != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(path_ + " has no OrvoProc: " + (why ? why : "null symbol"));
  }
  proc_ = reinterpret_cast<OrvoProcFn>(symbol);
}

DspLibrary::~DspLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace orvo::render

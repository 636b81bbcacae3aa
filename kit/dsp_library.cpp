/*
 * Finds a processing library on disk, loads it and resolves its OrvoProc entry point, which may be
 * called only while the DspLibrary that loaded it is alive.
 */
#include "kit/dsp_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <stdexcept>

namespace orvo::kit {

const std::vector<std::string>& DeliverableNames(WordSize wordSize) {
  static const std::vector<std::string> names32 = {ORVO_DSP_PENTIUM4, ORVO_DSP_GENERIC_MULTICORE,
                                                   ORVO_DSP_ATHLON4, ORVO_DSP_ATHLON,
                                                   ORVO_DSP_GENERIC};
  static const std::vector<std::string> names64 = {ORVO_DSP_X86_64};
  return wordSize == WordSize::k64Bit ? names64 : names32;
}

std::string DeliverablePath(const std::string& name, const std::string& directory) {
  return (directory.empty() ? std::string(".") : directory) + "/" + name + ORVO_LIBRARY_SUFFIX;
}

// Directories are tried in order and the first one holding a regular file of that name wins. The
// result is the directory, not the file's path, ready to pass to DspLibrary with the same name.
std::optional<std::string> FindDeliverable(const std::string& name,
                                           const std::vector<std::string>& directories) {
  for (const auto& directory : directories) {
    struct stat s;
    if (stat(DeliverablePath(name, directory).c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
      return directory;
    }
  }
  return std::nullopt;
}

DspLibrary::DspLibrary(const std::string& name, const std::string& directory) {
  path_ = DeliverablePath(name, directory);
  // RTLD_LOCAL: each deliverable is complete in itself and exports nothing
  // another should bind to.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load " + path_ + ": " + (why ? why : "unknown reason"));
  }
  // Clears any earlier error, so that the dlerror call after dlsym reports on that lookup alone.
  dlerror();
  void* symbol = dlsym(handle_, "OrvoProc");
  const char* why = dlerror();
  if (symbol == nullptr || why != nullptr) {
    // The destructor doesn't run when a constructor throws, so the handle has to be closed here.
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(path_ + " has no OrvoProc: " + (why ? why : "null symbol"));
  }
  proc_ = reinterpret_cast<OrvoProcFn>(symbol);
}

DspLibrary::~DspLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace orvo::kit

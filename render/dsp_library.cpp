/*
 * Finds a deliverable on disk and loads it as a shared library. Default directories are derived
 * from the running program's own location; the search returns the first directory holding a
 * regular file of the right name, and the same path rule then builds the name that is loaded. A
 * loaded library keeps its handle for its lifetime, so the function pointer it gives out must not
 * be used after it is destroyed.
 */
#include "render/dsp_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

// From the directory the build puts orvo-render in to the one it puts the
// deliverables in, worked out when the build is configured.
#ifndef ORVO_RENDER_TO_DELIVERABLES
#error "define ORVO_RENDER_TO_DELIVERABLES"
#endif

namespace orvo::render {

namespace {

namespace fs = std::filesystem;

// Without a trailing separator, so that the paths shown read plainly.
std::string Normal(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // A path ending in a separator has an empty filename, so "/a/b/" becomes "/a/b". The root has no
  // relative part and stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.string();
}

std::string ProgramDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    // readlink adds no terminator and cuts a long path without an error, so only the returned
    // length tells whether it fitted. The buffer grows from 256 to 512 and so on until there is
    // room to spare.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      throw std::runtime_error(std::string("cannot tell where this program is (/proc/self/exe: ") +
                               std::strerror(errno) + "); give the deliverables' directory " +
                               "with --lib-dir");
    }
    // A full buffer may be a cut-off path.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return fs::path(buffer).parent_path().string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// The lists are static, so the returned reference stays valid. Either word size may be asked for,
// not just this process's own.
const std::vector<std::string>& DeliverableNames(kit::WordSize wordSize) {
  static const std::vector<std::string> names32 = {ORVO_DSP_PENTIUM4, ORVO_DSP_GENERIC_MULTICORE,
                                                   ORVO_DSP_ATHLON4, ORVO_DSP_ATHLON,
                                                   ORVO_DSP_GENERIC};
  static const std::vector<std::string> names64 = {ORVO_DSP_X86_64};
  return wordSize == kit::WordSize::k64Bit ? names64 : names32;
}

std::vector<std::string> DefaultLibraryDirectories() {
  const fs::path program = ProgramDirectory();
  std::vector<std::string> directories = {Normal(program / ".." / "lib" / "orvo")};
  const std::string build = Normal(program / ORVO_RENDER_TO_DELIVERABLES);
  // Where both layouts lead to the same place it is listed once, which keeps it from being
  // searched twice.
  if (build != directories.front()) directories.push_back(build);
  return directories;
}

std::string DeliverablePath(const std::string& name, const std::string& directory) {
  return (directory.empty() ? std::string(".") : directory) + "/" + name + ORVO_LIBRARY_SUFFIX;
}

std::optional<std::string> FindDeliverable(const std::string& name,
                                           const std::vector<std::string>& directories) {
  for (const auto& directory : directories) {
    struct stat s;
    // stat follows symbolic links, so a link to a regular file counts, while a directory of that
    // name does not.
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
  // Clears any older error, so that what dlerror gives after dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle_, "OrvoProc");
  const char* why = dlerror();
  if (symbol == nullptr || why != nullptr) {
    // The destructor does not run when the constructor throws, so the library is closed here.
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

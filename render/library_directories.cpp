#include "render/library_directories.h"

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
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.string();
}

std::string ProgramDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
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

std::vector<std::string> DefaultLibraryDirectories() {
  const fs::path program = ProgramDirectory();
  std::vector<std::string> directories = {Normal(program / ".." / "lib" / "orvo")};
  const std::string build = Normal(program / ORVO_RENDER_TO_DELIVERABLES);
  if (build != directories.front()) directories.push_back(build);
  return directories;
}

}  // namespace orvo::render

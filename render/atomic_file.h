// A file that appears under its final name only once it is complete: it is
// written to a temporary in the same directory (so the rename cannot cross a
// file system) and renamed over the final name by Commit(). Until then every
// way out, an exception, a return or SIGINT/SIGTERM/SIGHUP, removes the
// temporary.
#pragma once

#include <string>

namespace orvo::render {

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& finalPath);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The temporary's descriptor, open for reading and writing.
  int fd() const { return fd_; }
  const std::string& tempPath() const { return tempPath_; }
  const std::string& finalPath() const { return finalPath_; }

  // Hands the descriptor to someone who closes it (libsndfile, a stream).
  void ReleaseDescriptor() { fd_ = -1; }

  // Flushes to disk, closes and renames; throws on failure (and the
  // temporary is then removed).
  void Commit();

 private:
  std::string finalPath_;
  std::string tempPath_;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};

// Writes bytes to a descriptor, all of them or throws.
void WriteAll(int fd, const void* data, std::size_t size, const std::string& what);

}  // namespace orvo::render

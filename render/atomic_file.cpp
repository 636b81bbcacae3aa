/*
 * Makes a temporary beside the target, lets the caller fill it through its descriptor, and on
 * Commit syncs, closes and renames it over the target. The destructor unlinks a temporary that was
 * not committed. A process-wide slot table, filled by the constructor and cleared by the
 * destructor, mirrors the registered paths for the signal handler, which has no access to the
 * objects.
 */
#include "render/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvo::render {
namespace {

// The renderer keeps at most a couple of temporaries at once (the audio and
// the plot). Their names live in fixed storage so that the signal handler
// can unlink them without allocating.
constexpr int kSlots = 4;
constexpr std::size_t kMaxPath = 4096;
char gPaths[kSlots][kMaxPath];
std::atomic<bool> gUsed[kSlots];

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i].load()) unlink(gPaths[i]);
  }
  // With the default action restored, the raised signal ends the process as that signal would
  // have.
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndDie;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// Returns -1 when the path does not fit or every slot is taken; the file still works, but a signal
// then leaves its temporary behind.
int Register(const std::string& path) {
  if (path.size() >= kMaxPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!gUsed[i].load()) {
      std::memcpy(gPaths[i], path.c_str(), path.size() + 1);
      // Set after the copy, so the handler cannot find a half-written path.
      gUsed[i].store(true);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) gUsed[slot].store(false);
}

std::string Errno() { return std::strerror(errno); }

}  // namespace

AtomicFile::AtomicFile(const std::string& finalPath) : finalPath_(finalPath) {
  InstallHandlersOnce();
  const auto slash = finalPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  if (base.empty()) throw std::runtime_error(finalPath + ": not a file name");
  // "out/a.wav" gives "out/.a.wav.tmp-XXXXXX"; mkstemp replaces the X's in place, hence the
  // writable copy.
  std::string pattern = dir + "." + base + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  // Block the cleanup signals between creating the file and registering it.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  fd_ = mkstemp(name.data());
  const int savedErrno = errno;
  if (fd_ >= 0) {
    tempPath_ = name.data();
    slot_ = Register(tempPath_);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd_ < 0) {
    errno = savedErrno;
    throw std::runtime_error(finalPath + ": cannot create a temporary file beside it: " +
                             Errno());
  }
  // mkstemp makes the file private; the result should get the permissions
  // any newly created file would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
  Unregister(slot_);
}

void AtomicFile::Commit() {
  if (fd_ >= 0) {
    // EINVAL means the descriptor does not support syncing, which is not a write failure.
    const bool synced = fsync(fd_) == 0 || errno == EINVAL;
    const bool closed = close(fd_) == 0;
    // Cleared before the throw, so the destructor does not close the number again.
    fd_ = -1;
    if (!synced || !closed) throw std::runtime_error(finalPath_ + ": cannot write: " + Errno());
  }
  if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    throw std::runtime_error(finalPath_ + ": cannot rename the finished file into place: " +
                             Errno());
  }
  committed_ = true;
}

void WriteAll(int fd, const void* data, std::size_t size, const std::string& what) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(what + ": cannot write: " + Errno());
    }
    // A write may take fewer bytes: 4 of 10 leaves 6 for the next pass.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace orvo::render

// Memory with an inaccessible page on both sides, so that a read or write one
// byte outside a block placed against either edge faults at once.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvo::test {

class GuardedPage {
 public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old;
    VirtualProtect(base_ + page_, page_, PAGE_READWRITE, &old);
#else
    page_ = size_t(sysconf(_SC_PAGESIZE));
    base_ = static_cast<unsigned char*>(
        mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE);
#endif
  }
  ~GuardedPage() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 3 * page_);
#endif
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  // A block of n bytes that starts right after the leading guard page.
  void* AtStart() const { return base_ + page_; }
  // A block of n bytes that ends right before the trailing guard page.
  void* AtEnd(size_t n) const { return base_ + 2 * page_ - n; }

 private:
  size_t page_ = 0;
  unsigned char* base_ = nullptr;
};

}  // namespace orvo::test
